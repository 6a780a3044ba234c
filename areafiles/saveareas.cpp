// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the list's present order, in one transaction.
//
// At every instant the list name holds a whole list, the one loaded or
// the new one, and the backup name the older backup or the list as
// loaded; the new list stands only beside the backup of the loaded one.
// An order equal to the list as loaded writes nothing at all (unchanged),
// so that the older backup stays. A save that fails leaves both names
// exactly as they were, the older backup included, and no name that it
// made:
//   1. the host directory is locked (flock, where the file system keeps
//      such locks), so that two saves never interleave; the list file is
//      read again, block by block into the list's bytes, and checked
//      against the list that was loaded (the same size to the byte, the
//      same name and group at each record); when it has changed since,
//      or leads to the backup's own file, nothing is written and the
//      save is refused. The route is chosen: in place where a new file
//      could not be what the loaded one is (below);
//   2. the new list is written with writev, straight from the list's
//      bytes, into a temporary file beside the file the list name stands
//      for (the end of its symbolic link, if it is one), with exactly the
//      loaded file's owner, group, extended attributes, access ACL (none
//      where it had none, whatever the directory's default ACL gives a
//      new file) and mode, and flushed to the disk;
//   3. the loaded file gets a second temporary name in the host
//      directory: a hard link, or where a link cannot be made (another
//      file system, no links, or a sticky directory in which the user
//      could not remove a second name of another user's file), a flushed
//      copy with the same attributes, written under a ".part" name until
//      it is whole;
//   4. that name takes the backup name by exchanging the two names
//      (renameat2 RENAME_EXCHANGE), so that the older backup stays under
//      the temporary name; where the file system cannot exchange, the
//      older backup is kept under a name of its own first (a link, or a
//      copy) and the loaded file's second name is renamed over it;
//   5. the new list replaces the list the same way: by an exchange, which
//      keeps the loaded file under the temporary name, else by a rename;
//   6. the loaded file is looked at once more: when another program wrote
//      to it during the save, every step is undone (the loaded file, as
//      that program left it, back under the list name, the older backup
//      back) and the save is refused, as for a list changed before it;
//   7. the older backup goes (a failure still undoes everything);
//   8. with generations on (h.keep above 0), the list as loaded, given a
//      temporary name in the history directory after step 2 (another
//      name of the loaded file, or a flushed copy), takes its own name
//      there, and the oldest generations beyond h.keep go (history.cpp);
//      then the loaded file's temporary name goes and the directories are
//      flushed, the history's last. A generation that cannot be made or
//      named is no failure of the save: the outcome says why none was
//      kept. A save that fails with both names as before, or is refused,
//      removes the temporary name, so it leaves no generation; a kill
//      leaves at most that name, which the next save removes.
// A failure up to step 7, memory running out included, is undone and
// returned as failed with both names as before. A failure after it, with
// the new list in place to stay, is returned as failed with asbefore
// false.
//
// That is the rename route. A list whose owner or group the user cannot
// give a new file, or which has another hard link than the backup, takes
// the in-place route instead (saveinplace.cpp): the backup a whole flushed
// copy of the loaded file, the mark beside the list, the records rewritten
// over the list's own, the mark removed. The next load puts right what a
// save that died left, of either route (recovery.cpp).
//
// Every name the save makes has an owner (ownedname) that registers it on
// the console's clean-up list before the file exists, so that a way out of
// the program puts it right too; every descriptor has one (ownedfd). The
// names, the placing and the way back are in savenames.cpp, the contents
// and attributes of the files in savefiles.cpp, the in-place route in
// saveinplace.cpp; savework.h holds the save's record. The calls go through the table sys (savesystem.h).
//
// Signals other than a program fault wait until the save is done, and a
// file size limit makes a write fail with EFBIG instead of ending the
// program (signalhold, console/fatal.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "areafiles/recovery.h"
#include "areafiles/saveareas.h"
#include "areafiles/savework.h"
#include "console/fatal.h"

namespace plintago {

static std::string basename(const std::string& sys) {
  std::size_t slash = sys.rfind('/');
  return slash == std::string::npos ? sys : sys.substr(slash + 1);
}

// The names of the save, the blocks it reads and writes through, and the
// steps of its end, all made while memory may still run out without harm.
savework::savework(const savesystem& calls, const host& onhost, arealist& saving)
    : sys(calls), h(onhost), list(saving), l(saving.layout()), tempname(calls), loadedname(calls),
      olderbackup(calls), generation(calls) {
  listshown = h.shown(l.listname);
  backupshown = h.shown(l.backupname);
  syslist = h.file(l.listname);
  sysbackup = h.file(l.backupname);
  newshown = "the new list for " + listshown;
  copyshown = "the copy of " + listshown + " for " + backupshown;
  oldershown = "the older backup " + backupshown + ", kept";
  markpath = (h.dir == "/" ? "" : h.dir) + "/" + savename(l.listname, getpid(), 0, ".mark");
  markshown = "the mark of a save in place beside " + listshown;
  removestep = "removing a temporary file beside " + listshown;
  flushstep = "flushing the directory of " + listshown;
  blockbytes = blockrecords(l) * l.recsize;
  block.reset(new char[blockbytes]);
  attrnames.reset(new char[attrroom + 1]);
  attrvalue.reset(new char[attrroom + 1]);
  attrhave.reset(new char[attrroom + 1]);
  iov.reset(new iovec[iovroom]);
}

// ---- Step 1: the lock and the check ----

// The lock on the host directory; another process that holds it for ten
// seconds fails the save with nothing written, and the words name it.
static void lockdirectory(savework& w) {
  pid_t holder = 0;
  if (lockhost(w.h, w.sys, w.lock, holder)) return;
  if (errno == EWOULDBLOCK) throw stepfailed{EWOULDBLOCK, "waiting for the lock of the directory of " + w.listshown,
                                             w.listshown, lockedwords(holder)};
  failcall(w.lock ? "locking the directory of " : "opening the directory of ", w.listshown);
}

// The areas are the list's own: each record of the file as loaded once,
// each showing what its record shows. Only a caller that broke the list
// could make this fail.
static bool arealistwhole(const arealist& list) {
  std::vector<bool> seen(list.areas.size() + 1);
  for (const arearec& a : list.areas) {
    if (a.recno < 1 || a.recno > list.areas.size() || seen[a.recno]) return false;
    seen[a.recno] = true;
    if (!recordshows(list.layout(), list.record(a.recno), a)) return false;
  }
  return true;
}

// Reads the open list file fd of status st through sys, block by block
// (block, of blockbytes), and compares it with list: "" when it still
// holds the list, else how it changed. When into is given, the file's
// bytes go into it (list.bytes, of the file's size, which the check of
// the size makes sure of first: each block's records are compared before
// the block overwrites them, with the same names and groups).
static std::string checkfile(const savesystem& sys, int fd, const struct stat& st, const arealist& list, char* block,
                             std::size_t blockbytes, const std::string& shown, filebytes* into) {
  if (!S_ISREG(st.st_mode)) return "it is no longer a regular file";
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  // The size first, to the byte: a list grown beyond the loaded one is
  // never read, and bytes added behind the last record (less than one)
  // would otherwise be kept in the backup only.
  std::string why = countchanged(list, size);
  if (why.empty()) why = trailingchanged(list, size);
  if (!why.empty()) return why;
  if (!arealistwhole(list)) return "its areas are not those of the list as loaded";
  for (std::size_t at = 0; at < size; at += blockbytes) {
    const std::size_t n = size - at < blockbytes ? size - at : blockbytes;
    long got = readupto(fd, block, n, static_cast<off_t>(at), sys.pread);
    if (got < 0) failcall("reading ", shown);
    if (static_cast<std::size_t>(got) < n) return "it was cut short while it was read";
    why = changedfrom(list, std::string_view(block, n), at);
    if (!why.empty()) return why;
    if (into) std::memcpy(into->data() + at, block, n);
  }
  return "";
}

// Whether this process can give a file of its own the owner and group of
// st: root can; anyone else only a file of their own, of their group or
// of one of their other groups.
static bool cangive(const struct stat& st) {
  const uid_t me = geteuid();
  if (me == 0) return true;
  if (st.st_uid != me) return false;
  if (st.st_gid == getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

// Opens the list file and checks it: "" when it holds the list that was
// loaded, which list.bytes then holds as the file holds it now; else how it
// changed. A list name that is a symbolic link stays one: the new list
// replaces the file it leads to, in that file's directory.
static std::string checklist(savework& w) {
  w.in = ownedfd(w.sys.open(w.syslist.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!w.in && errno == ENOENT) return "it is gone";
  if (!w.in) failcall("opening ", w.listshown);
  if (w.sys.fstat(w.in.get(), &w.st) != 0) failcall("learning the attributes of ", w.listshown);
  std::string why =
      checkfile(w.sys, w.in.get(), w.st, w.list, w.block.get(), w.blockbytes, w.listshown, &w.list.bytes);
  if (!why.empty()) return why;
  w.fdpath = "/proc/self/fd/" + std::to_string(w.in.get());
  struct stat named;
  if (w.sys.lstat(w.syslist.c_str(), &named) != 0) return "it is gone";
  w.target = w.syslist;
  if (S_ISLNK(named.st_mode)) {
    char* real = w.sys.realpath(w.syslist.c_str(), nullptr);
    if (!real) failcall("following the link ", w.listshown);
    w.target = real;
    std::free(real);
  }
  w.targetdir = sysdirof(w.target);
  struct stat bak;
  // A list that leads to the backup's own file would be the backup too:
  // the new order under both names, the loaded one under neither.
  if (S_ISLNK(named.st_mode) && w.sys.stat(w.sysbackup.c_str(), &bak) == 0 && sameinode(bak, w.st))
    return "it is a symbolic link to the file of " + w.backupshown + ", so the new order would be the backup too";
  // The list's other names (a backup that is one of them aside), and its
  // owner and group, stay only where its records are rewritten in place.
  nlink_t links = w.st.st_nlink;
  if (links > 1 && w.sys.lstat(w.sysbackup.c_str(), &bak) == 0 && sameinode(bak, w.st)) --links;
  w.inplace = links > 1 || !cangive(w.st);
  return "";
}

// ---- Step 2: the new list ----

// Made beside the file the list name stands for: in the host directory,
// or in the directory its symbolic link leads to; with the loaded file's
// owner, group, attributes and mode, exactly. False, with nothing made,
// where the owner or group cannot be given after all: the list is then
// rewritten in place.
static bool writenew(savework& w) {
  ownedfd out = createtemp(w, w.target == w.syslist, w.l.listname, w.tempname);
  if (!copyattributes(w, w.in.get(), w.st, out.get(), w.st.st_mode & 07777, w.listshown, w.tempname.shown())) {
    out.reset();
    w.tempname.putright();
    return false;
  }
  writeorder(w, out.get(), w.tempname.shown());
  flushclose(w, out, w.tempname.shown());
  return true;
}

// ---- Step 6: the look after ----

// The loaded file holds, byte for byte, what the check read from it, and
// no byte more. Reads it again block by block; allocates nothing. Its
// status is no help here: once the name is the new list's, a FUSE FAT
// shows the new file's size and times for the loaded file's descriptor
// too, while its reads still give the loaded file's bytes.
static bool unwritten(savework& w) {
  const std::size_t size = w.list.bytes.size();
  for (std::size_t at = 0; at < size; at += w.blockbytes) {
    const std::size_t n = size - at < w.blockbytes ? size - at : w.blockbytes;
    if (!readin(w, w.in.get(), w.block.get(), n, static_cast<off_t>(at), w.listshown) ||
        std::memcmp(w.block.get(), w.list.bytes.data() + at, n) != 0)
      return false;
  }
  return !readin(w, w.in.get(), w.block.get(), 1, static_cast<off_t>(size), w.listshown);
}

// ---- Step 7: the end ----

// A failure here, with the new list in place to stay: no way back.
static void finishfailed(saveoutcome& out, int err, std::string& step, const savework& w) {
  out.result = saveoutcome::failed;
  out.err = err;
  out.step.swap(step);
  out.file = w.listshown;
  out.asbefore = false;
  out.listnow = saveoutcome::newlist;
}

// A file system that cannot flush a directory refuses with EINVAL.
static bool syncdirectory(savework& w, const std::string& dir) {
  ownedfd fd(w.sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd) return false;
  while (w.sys.fsync(fd.get()) != 0) {
    if (errno == EINVAL) break;
    if (errno != EINTR) return false;
  }
  return true;
}

// The loaded file's temporary name goes (after an exchange it is a second
// name of the backup) and the directories are flushed.
static void finish(savework& w, saveoutcome& out) {
  if (w.tempname.held()) {
    if (w.sys.unlink(w.tempname.path().c_str()) != 0) {
      int err = errno;
      w.tempname.letgo();  // it stays, a second name of the backup
      return finishfailed(out, err, w.removestep, w);
    }
    w.tempname.settle();
  }
  w.in.reset();
  if (!syncdirectory(w, w.targetdir) || (w.targetdir != w.h.dir && !syncdirectory(w, w.h.dir))) {
    int err = errno;
    return finishfailed(out, err, w.flushstep, w);
  }
}

// ---- The steps in their order ----

// Another program changed the list during the save: everything the save
// did is undone and the save is refused for why.
static void refusesave(savework& w, saveoutcome& out, const char* why) {
  out.why = why;
  out.result = saveoutcome::refused;
  out.asbefore = rollback(w);
}

// The new list stays: the generation takes its name (step 8), then the
// end's flushes, the history's last.
static void endsave(savework& w, saveoutcome& out) {
  out.result = saveoutcome::saved;
  keepgeneration(w, out);
  finish(w, out);
  flushgeneration(w, out);
}

// The save of w: saved, refused (with why), or a failure thrown; out says
// which. The rename route, then the in-place route for a list whose
// owner, group or other links a new file would not keep.
static void runsteps(savework& w, saveoutcome& out) {
  lockdirectory(w);  // step 1: the lock, then the check
  out.why = checklist(w);
  out.trailing = w.list.trailing();
  if (!out.why.empty()) {
    out.result = saveoutcome::refused;
    return;
  }
  if (!w.inplace && !writenew(w)) w.inplace = true;  // step 2
  makegeneration(w);  // ... and the list as loaded under a temporary name in the history
  if (w.inplace) {
    out.inplace = true;
    openinplace(w);
    // Steps 3 and 4: the backup a copy, then the mark.
    if (!placecopy(w)) return refusesave(w, out, "another program replaced it during the save");
    rewritelist(w);  // step 5: from here on the new list stays
    return endsave(w, out);
  }
  // Steps 3 and 4.
  if (!placebackup(w)) return refusesave(w, out, "another program replaced it during the save");
  placelist(w);  // step 5
  // Step 6: another program that wrote to the loaded file meanwhile keeps
  // its work.
  if (!unwritten(w)) return refusesave(w, out, "another program wrote to it during the save");
  removeolder(w);  // step 7: from here on the new list stays
  endsave(w, out);
}

// The file a failed step concerned, as the messages show it: a temporary
// file by the file it was to become. Allocates nothing: the string is
// swapped out of w, which is not used again.
static std::string& realfile(savework& w, std::string& file) {
  if (file == w.newshown || file == w.markshown) return w.listshown;
  if (file == w.copyshown || file == w.oldershown) return w.backupshown;
  return file;
}

// What both names hold after a failure that could not leave them as they
// were: the new list (a step of the end failed), or in place the list as
// loaded beside its copy, or a list rewritten in part whose mark stays.
static saveoutcome::listkind listafter(const savework& w) {
  if (!w.inplace || w.finished) return saveoutcome::newlist;
  return w.rewriting ? saveoutcome::partlist : saveoutcome::loadedlist;
}

// What every outcome of a save of list tells.
static saveoutcome outcomeof(const host& h, const arealist& list) {
  saveoutcome out;
  out.sel = list.sel;
  out.moved = list.movedareas();
  out.total = list.areacount();
  out.trailing = list.trailing();
  out.backup = basename(h.file(list.layout().backupname));
  out.keep = h.keep;
  return out;
}

saveoutcome saveareas(host& h, arealist& list, const savesystem& sys) {
  saveoutcome out = outcomeof(h, list);
  if (out.moved == 0) return out;  // unchanged: nothing written
  signalhold hold;
  std::string oomstep, oomfile;
  try {
    oomfile = h.shown(list.layout().listname);
    oomstep = "saving " + oomfile;
    savework w(sys, h, list);
    // A failure is undone; memory that runs out is such a failure, and
    // the way back allocates nothing.
    try {
      runsteps(w, out);
    } catch (stepfailed& f) {
      out.result = saveoutcome::failed;
      out.err = f.err;
      out.step.swap(f.step);
      out.file.swap(realfile(w, f.file));
      out.why.swap(f.why);
      out.asbefore = rollback(w);
      out.listnow = out.asbefore ? saveoutcome::loadedlist : listafter(w);
    } catch (const std::bad_alloc&) {
      out.result = saveoutcome::failed;
      out.err = 203;
      out.step.swap(oomstep);
      out.file.swap(oomfile);
      out.asbefore = w.finished ? false : rollback(w);
      out.listnow = out.asbefore ? saveoutcome::loadedlist : listafter(w);
    }
    if (w.finished) h.openmode = list.areas.empty() ? readwrite : readonly;
  } catch (const std::bad_alloc&) {
    // Before the save began, or while its record was made: nothing written.
    out.result = saveoutcome::failed;
    out.err = 203;
    out.step.swap(oomstep);
    out.file.swap(oomfile);
    out.asbefore = true;
  }
  // A signal that came during the save acts now that the save is done
  // (and waits on, held, when the caller holds it for its report).
  hold.release();
  return out;
}

// What a real save would meet, in the order it meets it, found by
// looking only: out says it, or stays saved.
static void predictsteps(const host& h, const arealist& list, saveoutcome& out) {
  const listlayout& l = list.layout();
  const std::string shown = h.shown(l.listname), backupshown = h.shown(l.backupname);
  // The load of a real run puts a list rewritten in part back first.
  const recovery dead = recoverhost(h, true);
  if (dead.putback[list.sel]) {
    out.result = saveoutcome::refused;
    out.why = "a save in place of it was cut short: a run without --dry-run first puts " + backupshown +
              " back into it, then this order no longer fits";
    return;
  }
  const std::string sys = h.file(l.listname), sysbackup = h.file(l.backupname);
  ownedfd in(open(sys.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!in && errno == ENOENT) {
    out.result = saveoutcome::refused;
    out.why = "it is gone";
    return;
  }
  if (!in) failcall("opening ", shown);
  struct stat st, named, bak;
  if (fstat(in.get(), &st) != 0) failcall("learning the attributes of ", shown);
  const std::size_t blockbytes = blockrecords(l) * l.recsize;
  std::unique_ptr<char[]> block(new char[blockbytes]);
  out.why = checkfile(realsystem, in.get(), st, list, block.get(), blockbytes, shown, nullptr);
  if (!out.why.empty()) {
    out.result = saveoutcome::refused;
    return;
  }
  out.trailing = static_cast<std::size_t>(st.st_size) % l.recsize;
  if (lstat(sys.c_str(), &named) != 0) failcall("learning the attributes of ", shown);
  const bool older = lstat(sysbackup.c_str(), &bak) == 0;
  struct stat bakfile;
  if (S_ISLNK(named.st_mode) && stat(sysbackup.c_str(), &bakfile) == 0 && sameinode(bakfile, st)) {
    out.result = saveoutcome::refused;
    out.why = "it is a symbolic link to the file of " + backupshown + ", so the new order would be the backup too";
    return;
  }
  const nlink_t links = st.st_nlink - (older && sameinode(bak, st) ? 1 : 0);
  out.inplace = links > 1 || !cangive(st);
  // The load of a real run opens the list for writing.
  if (faccessat(AT_FDCWD, sys.c_str(), W_OK, AT_EACCESS) != 0) failcall("opening for reading and writing ", shown);
  if (older && S_ISDIR(bak.st_mode)) throw stepfailed{EISDIR, "replacing the backup " + backupshown, backupshown};
  if (older && !S_ISREG(bak.st_mode) && !S_ISLNK(bak.st_mode))
    throw stepfailed{EINVAL, "replacing the backup " + backupshown + ", which is not a regular file", backupshown};
  // The backup (and in place, the mark) is made in the host directory; the
  // new list beside the file the list name stands for.
  if (faccessat(AT_FDCWD, h.dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    failcall("creating a temporary file beside ", shown);
  if (!out.inplace && S_ISLNK(named.st_mode)) {
    char* real = realpath(sys.c_str(), nullptr);
    if (!real) failcall("following the link ", shown);
    const std::string targetdir = sysdirof(real);
    std::free(real);
    if (faccessat(AT_FDCWD, targetdir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      failcall("creating a temporary file beside ", shown);
  }
  // In a sticky directory only the owner of a name (or of the directory)
  // may replace it.
  struct stat d;
  const uid_t me = geteuid();
  if (older && stat(h.dir.c_str(), &d) == 0 && (d.st_mode & S_ISVTX) && me != 0 && me != d.st_uid &&
      me != bak.st_uid)
    throw stepfailed{EPERM, "replacing the backup " + backupshown, backupshown};
  out.result = saveoutcome::saved;
}

saveoutcome predictsave(const host& h, const arealist& list) {
  saveoutcome out = outcomeof(h, list);
  if (out.moved == 0) return out;
  const std::string shown = h.shown(list.layout().listname);
  try {
    predictsteps(h, list, out);
  } catch (stepfailed& f) {
    out.result = saveoutcome::failed;
    out.err = f.err;
    out.step.swap(f.step);
    out.file.swap(f.file);
  } catch (const std::bad_alloc&) {
    out.result = saveoutcome::failed;
    out.err = 203;
    out.file = shown;
    out.step = "checking " + shown;
  }
  return out;
}

}  // namespace plintago
