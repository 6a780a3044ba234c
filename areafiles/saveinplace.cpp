// The in-place route of a save: where a new file could not be what the
// list file is (the user cannot give it the list's owner or group, or the
// list has other hard links, which a rename would leave behind with the
// old order), the records are written over the list's own, as careful
// editors save such files.
//
// The backup comes first and whole: a flushed copy of the loaded file
// takes the backup name (the older backup goes only then). A mark beside
// the list, flushed with the directory before the first record is
// written, names that copy; while it stands the list may hold parts of
// both orders, and a run that finds the mark of a dead save gives the
// list the backup's records again (recovery.cpp). Removing the mark makes
// the new list stay. A failure after the copy took the backup name leaves
// the backup the list as loaded (the older backup is gone), and the way
// back writes the loaded bytes over the list again; where even that
// fails, the mark stays for the next run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "areafiles/recovery.h"
#include "areafiles/savework.h"

namespace plintago {

bool openinplace(savework& w) {
  w.out = ownedfd(w.sys.open(w.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!w.out) failcall("opening for writing ", w.listshown);
  return true;
}

// The mark, made whole before it counts: it names the list's own file and
// the copy that is or becomes the backup, by device, inode and size. It
// has the list's group and mode bits, with read for the owner and the
// group, so that the list's owner and group can read it whoever saved.
static void makemark(savework& w, const struct stat& copy) {
  w.record(undo::mark);
  const std::string text = marktext({w.st.st_dev, w.st.st_ino, copy.st_dev, copy.st_ino, copy.st_size});
  ownedfd fd(w.sys.open(w.markpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) failcall("marking the save in place of ", w.listshown);
  w.marked = true;
  if (w.sys.fchown(fd.get(), static_cast<uid_t>(-1), w.st.st_gid) != 0 && errno != EPERM)
    failcall("setting the group of ", w.markshown);
  if (w.sys.fchmod(fd.get(), (w.st.st_mode & 0666) | 0440) != 0) failcall("setting the permissions of ", w.markshown);
  writeout(w, fd.get(), text.data(), text.size(), w.markshown);
  flushclose(w, fd, w.markshown);
}

bool placecopy(savework& w) {
  struct stat older;
  findolder(w.sys, w.sysbackup, w.backupshown, older);
  w.record(undo::name, &w.loadedname);
  ownedfd fd = createtemp(w, w.h.dir, w.l.backupname, w.loadedname, ".part");
  copyloaded(w, fd.get(), w.loadedname.shown());
  struct stat copy;
  if (w.sys.fstat(fd.get(), &copy) != 0) failcall("learning the attributes of ", w.loadedname.shown());
  flushclose(w, fd, w.loadedname.shown());
  if (!stillthere(w, w.target)) return false;
  makemark(w, copy);
  if (w.sys.rename(w.loadedname.path().c_str(), w.sysbackup.c_str()) != 0)
    failcall("replacing the backup ", w.backupshown);
  w.stage = savestage::backupplaced;
  w.loadedname.settle();
  // The backup and the mark are on the disk before the list changes.
  if (!flushdirectory(w.sys, w.h.dir)) failcall("flushing the directory of ", w.listshown);
  return true;
}

bool rewritelist(savework& w) {
  w.record(undo::records);
  w.stage = savestage::listplaced;
  writeorder(w, w.out.get(), w.listshown);
  // Only bytes the load read are cut: a list that grew meanwhile (another
  // program appended) is put back and the save refused, the appended
  // bytes kept behind the records.
  struct stat now;
  if (w.sys.fstat(w.out.get(), &now) != 0) failcall("learning the attributes of ", w.listshown);
  if (now.st_size != w.st.st_size) return false;
  const off_t whole = static_cast<off_t>(w.list.areas.size() * w.l.recsize);
  if (w.list.trailing() > 0 && w.sys.ftruncate(w.out.get(), whole) != 0) failcall("writing ", w.listshown);
  flushclose(w, w.out, w.listshown);
  if (w.sys.unlink(w.markpath.c_str()) != 0) failcall("removing the mark of the save in place of ", w.listshown);
  w.marked = false;
  w.stage = savestage::committed;
  return true;
}

bool putlistback(savework& w) {
  if (w.stage == savestage::listplaced) {
    w.out.reset();
    ownedfd fd(w.sys.open(w.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
    struct stat now;
    if (!fd || w.sys.fstat(fd.get(), &now) != 0) return false;
    // The records as loaded over the new ones; the trailing part too where
    // the save had cut it. Nothing is cut: what another program appended
    // stays behind them.
    const char* bytes = w.list.bytes.data();
    const std::size_t whole = w.list.areas.size() * w.l.recsize;
    const std::size_t size = now.st_size < w.st.st_size ? w.list.bytes.size() : whole;
    if (writeall(w.sys, fd.get(), bytes, size) != 0 || !flushfile(w.sys, fd.get()) || !fd.close(w.sys.close))
      return false;
    w.stage = savestage::backupplaced;
  }
  return true;
}

}  // namespace plintago
