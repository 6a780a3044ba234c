// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the list's present order, in one transaction.
//
// At every instant the list name holds a whole list, the one loaded or
// the new one, and the backup name the older backup or the list as
// loaded; the new list stands only beside the backup of the loaded one.
// An order equal to the list as loaded writes nothing at all (unchanged),
// so that the older backup stays. A save that fails up to its commit,
// memory running out included, leaves both names exactly as they were and
// no name that it made; one that fails after it, with the new list in
// place to stay, is returned as failed with asbefore false. The steps of
// the rename route:
//   1. the host's lock is taken (hostlock.h), and the list file checked
//      against the list that was loaded (checkfile): changed since, or
//      leading to the backup's own file, it is refused with nothing
//      written;
//   2. the new list is written with writev, straight from the list's
//      bytes, into a temporary file beside the file the list name stands
//      for (the end of its symbolic link), with exactly the loaded file's
//      owner, group, extended attributes, access ACL and mode, and
//      flushed;
//   3. the loaded file gets a second temporary name in the host
//      directory: a hard link, or where none can or may be made, a
//      flushed copy with its attributes, named ".part" until it is whole;
//   4. that name takes the backup name by exchanging the two names
//      (renameat2 RENAME_EXCHANGE), so that the older backup stays under
//      the temporary name; where names cannot be exchanged, the older
//      backup is kept under a name of its own first and the second name
//      renamed over it;
//   5. the new list replaces the list the same way;
//   6. the directories are flushed, then the loaded file is looked at once
//      more: another program that wrote to it until then has the save
//      undone and refused, as for a list changed before it;
//   7. the older backup goes: the commit;
//   8. with generations on, the list as loaded, given a temporary name in
//      the history directory after step 2, takes its own name there and
//      the oldest beyond h.keep go (savegeneration.cpp); then the loaded file's
//      temporary name goes and the directories are flushed, the history's
//      last. A generation is never a failure of the save.
// A list whose owner or group the user cannot give a new file, or which
// has another hard link than the backup, takes the in-place route instead
// (saveinplace.cpp). The next load puts right what a save that died left,
// of either route (recovery.cpp).
//
// The save moves through named stages (savestage, savework.h); each change
// is recorded with its undo in the journal before it is made, and a
// failure plays the journal backward (rollback). Every name the save makes
// has an owner (ownedname) on the console's clean-up list, so that a fatal
// way out puts it right too. Steps 3 to 7 of each route are a table run by
// one loop (runsteps); the names, the placing and the way back are in
// savenames.cpp, the contents and attributes of the files in
// savefiles.cpp. Every call goes through the table sys (savesystem.h).
// Signals other than a program fault wait until the save is done, and a
// file size limit fails a write with EFBIG (signalhold, console/fatal.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "areafiles/hostlock.h"
#include "areafiles/recovery.h"
#include "areafiles/saveareas.h"
#include "areafiles/savework.h"
#include "console/fatal.h"

namespace plintago {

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
  othervalue.reset(new char[attrroom + 1]);
  iov.reset(new iovec[iovroom]);
}

// ---- Step 1: the lock and the check ----

// The host's lock (reading: for a look); another process that holds it
// for the whole wait (h.lockwait) fails the save with nothing written,
// and the words name it. False, with errno set, where it could not be
// taken for another reason.
static bool lockdirectory(const host& h, const savesystem& sys, hostlock& lock, const std::string& shown,
                          bool reading) {
  pid_t holder = 0;
  if (lockhost(h, sys, lock, holder, reading)) return true;
  if (errno == EWOULDBLOCK)
    throw stepfailed{EWOULDBLOCK, "waiting for the lock of the directory of " + shown, shown, lockedwords(holder)};
  return false;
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

// The check of the list, the one of the save and of --dry-run: the open
// list file fd of status st against list, "" when it still holds the
// list, else how it changed. The size first, to the byte: a list grown
// beyond the loaded one is never read, and bytes added behind the last
// record (less than one) would otherwise be kept in the backup only.
// Where the file shows the identity, size and times the load saw, and
// those times can tell a change (sametimes), it holds what the load
// read, and nothing is read again; else it is read block by block
// through sys (block, of blockbytes) and compared, its bytes going into
// into when given (list.bytes: each block's records are compared before
// the block overwrites them, with the same names and groups). readat
// gets the moment from which the list's bytes are known to be the file's.
static std::string checkfile(const savesystem& sys, int fd, const struct stat& st, const arealist& list, char* block,
                             std::size_t blockbytes, const std::string& shown, filebytes* into,
                             struct timespec& readat) {
  if (!S_ISREG(st.st_mode)) return "it is no longer a regular file";
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::string why = countchanged(list, size);
  if (why.empty()) why = trailingchanged(list, size);
  if (!why.empty()) return why;
  if (!arealistwhole(list)) return "its areas are not those of the list as loaded";
  if (st.st_dev == list.stamp.dev && st.st_ino == list.stamp.ino && sametimes(st, list.stamp, true)) {
    readat = list.stamp.readat;
    return "";
  }
  readat = stampclock();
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

// What the check found of the list file.
struct listfound {
  ownedfd in;                 // the list file, open for reading
  struct stat st {};          // its status at the check
  struct timespec readat {};  // from when the list's bytes are known to be its bytes
  std::string target;         // the file the list name stands for: the end of its symbolic link
  bool inplace = false;       // a new file could not be what it is: its records are rewritten in place
};

// The check of the list, the one of the save and of --dry-run, through
// sys: opens the list file of list in h and checks it (checkfile, with
// block, blockbytes and into), then its name: "" when it holds the list
// that was loaded, else how it changed. A list name that is a symbolic
// link stays one: the new list replaces the file it leads to, in that
// file's directory. f says what it found.
static std::string checklist(const savesystem& sys, const host& h, const arealist& list, char* block,
                             std::size_t blockbytes, filebytes* into, listfound& f) {
  const listlayout& l = list.layout();
  const std::string syslist = h.file(l.listname), sysbackup = h.file(l.backupname), shown = h.shown(l.listname);
  f.in = ownedfd(sys.open(syslist.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!f.in && errno == ENOENT) return "it is gone";
  if (!f.in) failcall("opening ", shown);
  if (sys.fstat(f.in.get(), &f.st) != 0) failcall("learning the attributes of ", shown);
  std::string why = checkfile(sys, f.in.get(), f.st, list, block, blockbytes, shown, into, f.readat);
  if (!why.empty()) return why;
  struct stat named, bak;
  if (sys.lstat(syslist.c_str(), &named) != 0) return "it is gone";
  f.target = syslist;
  if (S_ISLNK(named.st_mode)) {
    char* real = sys.realpath(syslist.c_str(), nullptr);
    if (!real) failcall("following the link ", shown);
    f.target = real;
    std::free(real);
  }
  // A list that leads to the backup's own file would be the backup too:
  // the new order under both names, the loaded one under neither.
  if (S_ISLNK(named.st_mode) && sys.stat(sysbackup.c_str(), &bak) == 0 && sameinode(bak, f.st))
    return "it is a symbolic link to the file of " + h.shown(l.backupname) +
           ", so the new order would be the backup too";
  // The list's other names (a backup that is one of them aside), and its
  // owner and group, stay only where its records are rewritten in place.
  nlink_t links = f.st.st_nlink;
  if (links > 1 && sys.lstat(sysbackup.c_str(), &bak) == 0 && sameinode(bak, f.st)) --links;
  f.inplace = links > 1 || !cangive(f.st);
  return "";
}

// The save's check: the list's bytes take the file's present bytes, and
// the save's record what the check found.
static std::string checklist(savework& w) {
  listfound f;
  std::string why = checklist(w.sys, w.h, w.list, w.block.get(), w.blockbytes, &w.list.bytes, f);
  w.in = std::move(f.in);
  w.st = f.st;
  w.readat = f.readat;
  if (!why.empty()) return why;
  w.fdpath = "/proc/self/fd/" + std::to_string(w.in.get());
  w.target.swap(f.target);
  w.targetdir = sysdirof(w.target);
  w.inplace = f.inplace;
  return "";
}

// ---- Step 2: the new list ----

// Made beside the file the list name stands for: in the host directory,
// or in the directory its symbolic link leads to; with the loaded file's
// owner, group, attributes and mode, exactly. False, with nothing made,
// where the owner or group cannot be given after all: the list is then
// rewritten in place.
static bool writenew(savework& w) {
  w.record(undo::name, &w.tempname);
  ownedfd out = createtemp(w, w.target == w.syslist ? w.h.dir : w.targetdir, w.l.listname, w.tempname, ".tmp");
  if (!locknewlist(w.sys, w.lock, out.get())) failcall("locking ", w.tempname.shown());
  if (!copyattributes(w, w.in.get(), w.st, out.get(), w.st.st_mode & 07777, w.listshown, w.tempname.shown())) {
    out.reset();
    w.tempname.putright();
    return false;
  }
  writeorder(w, out.get(), w.tempname.shown());
  flushclose(w, out, w.tempname.shown());
  w.stage = savestage::newwritten;
  return true;
}

// ---- Step 6: the look after ----

// The loaded file holds, byte for byte, what the check read from it, and
// no byte more: by its times where they can tell, else read again block
// by block. Allocates nothing. Its status counts only while the
// descriptor still shows the loaded file's inode: once the name is the
// new list's, a FUSE FAT shows the new file's size and times for the
// loaded file's descriptor too, while its reads still give the loaded
// file's bytes. Times only spare the read; they never refuse a save.
static bool unwritten(savework& w) {
  struct stat now;
  if (w.sys.fstat(w.in.get(), &now) != 0) failcall("learning the attributes of ", w.listshown);
  // The save's own links and renames change the status time, so that one
  // is not asked.
  filestamp checked;
  checked.size = w.st.st_size;
  checked.mtime = w.st.st_mtim;
  checked.readat = w.readat;
  if (now.st_dev == w.st.st_dev && now.st_ino == w.st.st_ino && sametimes(now, checked, false)) return true;
  return holdsread(w, w.in.get()) &&
         !readin(w, w.in.get(), w.block.get(), 1, static_cast<off_t>(w.list.bytes.size()), w.listshown);
}

// ---- Step 7: the end ----

// The directories of the list's file and of the host, once each: false,
// with errno set, when one could not be flushed.
static bool flushdirs(const savework& w) {
  return flushdirectory(w.sys, w.targetdir) && (w.targetdir == w.h.dir || flushdirectory(w.sys, w.h.dir));
}

// The outcome of a step that failed with err while doing step on file;
// the strings are swapped out, so that nothing allocates.
static void failedstep(saveoutcome& out, int err, std::string& step, std::string& file) {
  out.result = saveoutcome::failed;
  out.err = err;
  out.step.swap(step);
  out.file.swap(file);
}

// A failure here, with the new list in place to stay: no way back.
static void finishfailed(saveoutcome& out, int err, std::string& step, savework& w) {
  failedstep(out, err, step, w.listshown);
  out.asbefore = false;
  out.listnow = saveoutcome::newlist;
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
  if (!flushdirs(w)) {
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

// A step of a route: false when it found the list changed, which undoes
// the save and refuses it with refusal.
struct savestep {
  bool (*run)(savework& w);
  const char* refusal;  // nullptr: the step never refuses (it returns true)
};

// The names placed flushed, then the look: another program that wrote to
// the loaded file until after that flush (the longest wait of the save)
// keeps its work.
static bool steplook(savework& w) {
  if (!flushdirs(w)) failcall("flushing the directory of ", w.listshown);
  if (!unwritten(w)) return false;
  w.stage = savestage::lookedat;
  return true;
}

// Names exchanged or renamed: the backup, the list, the look, the commit.
static const savestep renameroute[] = {
    {placebackup, "another program replaced it during the save"},
    {placelist, nullptr},
    {steplook, "another program wrote to it during the save"},
    {removeolder, nullptr},
};
// Records rewritten in place: the list opened for writing, the backup a
// copy and the mark, the records (whose end commits).
static const savestep inplaceroute[] = {
    {openinplace, nullptr},
    {placecopy, "another program replaced it during the save"},
    {rewritelist, "another program appended to it during the save"},
};

// The save of w: saved, refused (with why), or a failure thrown; out says
// which. The check and the new list, then the steps of the route (in
// place for a list whose owner, group or other links a new file would not
// keep), one after the other.
static void runsteps(savework& w, saveoutcome& out) {
  if (!lockdirectory(w.h, w.sys, w.lock, w.listshown, false))  // step 1: the lock, then the check
    failcall(w.lock.dir || w.lock.byrange ? "locking the directory of " : "opening the directory of ", w.listshown);
  out.why = checklist(w);
  out.trailing = w.list.trailing();
  if (!out.why.empty()) {
    out.result = saveoutcome::refused;
    return;
  }
  if (!w.inplace && !writenew(w)) w.inplace = true;  // step 2
  makegeneration(w);  // ... and the list as loaded under a temporary name in the history
  out.inplace = w.inplace;
  for (const savestep& s : w.inplace ? std::span<const savestep>(inplaceroute) : std::span<const savestep>(renameroute))
    if (!s.run(w)) return refusesave(w, out, s.refusal);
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
  if (!w.inplace || w.stage == savestage::committed) return saveoutcome::newlist;
  return w.stage == savestage::listplaced ? saveoutcome::partlist : saveoutcome::loadedlist;
}

// What every outcome of a save of list tells.
static saveoutcome outcomeof(const host& h, const arealist& list) {
  saveoutcome out;
  out.sel = list.sel;
  out.moved = list.movedareas();
  out.total = list.areacount();
  out.trailing = list.trailing();
  out.backup = std::filesystem::path(h.file(list.layout().backupname)).filename();
  out.keep = h.keep;
  return out;
}

saveoutcome saveareas(host& h, arealist& list, const savesystem& sys) {
  saveoutcome out = outcomeof(h, list);
  if (out.moved == 0) {  // unchanged: nothing written
    struct stat st {};
    out.backupthere = lstat(h.file(list.layout().backupname).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return out;
  }
  signalhold hold;
  std::string oomstep, oomfile;
  try {
    oomfile = h.shown(list.layout().listname);
    oomstep = "saving " + oomfile;
    savework w(sys, h, list);
    // A failure up to the commit is undone; memory that runs out is such
    // a failure, and the way back allocates nothing.
    const auto undone = [&] {
      out.asbefore = w.stage != savestage::committed && rollback(w);
      out.listnow = out.asbefore ? saveoutcome::loadedlist : listafter(w);
    };
    try {
      runsteps(w, out);
    } catch (stepfailed& f) {
      failedstep(out, f.err, f.step, realfile(w, f.file));
      out.why.swap(f.why);
      undone();
    } catch (const std::bad_alloc&) {
      failedstep(out, 203, oomstep, oomfile);
      undone();
    }
    if (w.stage == savestage::committed) h.openmode = list.areas.empty() ? readwrite : readonly;
    out.notkept.swap(w.notkept);
  } catch (const std::bad_alloc&) {
    // Before the save began, or while its record was made: nothing written.
    failedstep(out, 203, oomstep, oomfile);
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
  hostlock lock;
  lockdirectory(h, realsystem, lock, shown, true);
  const recovery dead = recoverhost(h, lock.held, true);
  const std::string sys = h.file(l.listname), sysbackup = h.file(l.backupname);
  const std::size_t blockbytes = blockrecords(l) * l.recsize;
  std::unique_ptr<char[]> block(new char[blockbytes]);
  listfound f;
  if (!dead.markleft[list.sel].empty())
    out.why = markleftwords(h, list.sel, dead);
  else if (dead.putback[list.sel])
    out.why = "a save in place of it was cut short: a run without --dry-run first puts " + backupshown +
              " back into it, then this order no longer fits";
  else
    out.why = checklist(realsystem, h, list, block.get(), blockbytes, nullptr, f);
  if (!out.why.empty()) {
    out.result = saveoutcome::refused;
    return;
  }
  out.trailing = static_cast<std::size_t>(f.st.st_size) % l.recsize;
  out.inplace = f.inplace;
  // The load of a real run opens the list for writing.
  if (faccessat(AT_FDCWD, sys.c_str(), W_OK, AT_EACCESS) != 0) failcall("opening for reading and writing ", shown);
  struct stat bak;
  const bool older = findolder(realsystem, sysbackup, backupshown, bak);
  // The backup (and in place, the mark) is made in the host directory; the
  // new list beside the file the list name stands for.
  if (faccessat(AT_FDCWD, h.dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    failcall("creating a temporary file beside ", shown);
  if (!out.inplace && f.target != sys &&
      faccessat(AT_FDCWD, sysdirof(f.target).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    failcall("creating a temporary file beside ", shown);
  // In a sticky directory only the owner of a name (or of the directory)
  // may replace it.
  struct stat d;
  if (older && stat(h.dir.c_str(), &d) == 0 && unremovable(d, bak.st_uid))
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
    failedstep(out, f.err, f.step, f.file);
  } catch (const std::bad_alloc&) {
    out.result = saveoutcome::failed;
    out.err = 203;
    out.file = shown;
    out.step = "checking " + shown;
  }
  return out;
}

}  // namespace plintago
