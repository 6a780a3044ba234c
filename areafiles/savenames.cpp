// The names of a save: the owner of each name it makes, the temporary
// names, a second name of the loaded file (a hard link, or a copy), the
// backup and the list put in place by exchanging two names or by a rename,
// the older backup removed once the new list is in place, and the way back
// when the save fails.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "areafiles/savework.h"
#include "areafiles/recovery.h"
#include "console/cleanup.h"

namespace plintago {

// ---- The owner of a name ----

bool ownedname::take(const std::string& path, const std::string& shown) {
  path_ = path;
  shown_ = shown;
  backup_ = nullptr;
  slot_ = addcleanup(path_);
  held_ = slot_ >= 0;
  return held_;
}

void ownedname::letgo() {
  dropcleanup(slot_);
  slot_ = -1;
  held_ = false;
}

// Allocates nothing: the empty putback of a name that is removed is a
// string without memory of its own.
void ownedname::registerwayout() {
  if (slot_ < 0)
    slot_ = backup_ ? addcleanup(path_, *backup_) : addcleanup(path_);
  else if (backup_)
    changecleanup(slot_, path_, *backup_);
  else
    changecleanup(slot_, path_);
}

void ownedname::goesbackto(const std::string& backup) {
  backup_ = &backup;
  if (held_) registerwayout();
}

void ownedname::movedto(std::string& path, std::string& shown) {
  path_.swap(path);
  shown_.swap(shown);
  if (held_) registerwayout();
}

void ownedname::retake() {
  held_ = true;
  registerwayout();
}

void ownedname::wayoutfinishes(bool finishes) {
  if (!held_) return;
  if (!finishes) return registerwayout();
  if (backup_) {
    changecleanup(slot_, path_);
  } else {
    dropcleanup(slot_);
    slot_ = -1;
  }
}

bool ownedname::putright() {
  if (!held_) return true;
  // A rename between two names of one file does nothing: the temporary
  // name then goes as well.
  bool done = backup_ ? sys_->rename(path_.c_str(), backup_->c_str()) == 0 : true;
  if (done && sys_->unlink(path_.c_str()) != 0 && errno != ENOENT && !backup_) done = false;
  letgo();
  return done;
}

void ownedname::swap(ownedname& other) noexcept {
  std::swap(sys_, other.sys_);
  std::swap(slot_, other.slot_);
  std::swap(held_, other.held_);
  path_.swap(other.path_);
  shown_.swap(other.shown_);
  std::swap(backup_, other.backup_);
}

// ---- Temporary names ----

bool sameinode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The loaded file, of status now, has the size and the time of its last
// change that the check found.
static bool untouched(const savework& w, const struct stat& now) {
  return now.st_size == w.st.st_size && now.st_mtim.tv_sec == w.st.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == w.st.st_mtim.tv_nsec;
}

bool stillthere(savework& w, const std::string& sys) {
  struct stat now, named;
  if (w.sys.fstat(w.in.get(), &now) != 0 || w.sys.stat(sys.c_str(), &named) != 0) return false;
  return sameinode(named, w.st) && untouched(w, now);
}

bool isloaded(savework& w, int dir, const std::string& name) {
  ownedfd fd(w.sys.openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  struct stat named;
  if (!fd || w.sys.fstat(fd.get(), &named) != 0) return false;
  if (sameinode(named, w.st)) return true;
  if (named.st_dev != w.st.st_dev || !S_ISREG(named.st_mode) || !untouched(w, named)) return false;
  // The times of such a file system are often whole seconds, and a copy
  // may share them: the bytes tell.
  return static_cast<std::size_t>(named.st_size) == w.list.bytes.size() && holdsread(w, fd.get());
}

bool holdsread(savework& w, int fd) {
  const std::size_t size = w.list.bytes.size();
  for (std::size_t at = 0; at < size; at += w.blockbytes) {
    const std::size_t n = size - at < w.blockbytes ? size - at : w.blockbytes;
    if (!readin(w, fd, w.block.get(), n, static_cast<off_t>(at), w.listshown) ||
        std::memcmp(w.block.get(), w.list.bytes.data() + at, n) != 0)
      return false;
  }
  return true;
}

int freshname(const std::string& dir, const std::string& stem, const char* ending, const std::string& shown,
              ownedname& owner, const std::function<int(const char* path, const char* name)>& make) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = savename(stem, getpid(), attempt, ending);
    const std::string path = (dir == "/" ? "" : dir) + "/" + name;
    if (!owner.take(path, shown.empty() ? path : shown)) failcall("keeping the name of a temporary file ", owner.shown());
    const int err = make(owner.path().c_str(), name.c_str());
    if (err == 0) return 0;
    owner.letgo();  // nothing was made under it, or the name is someone else's
    if (err != EEXIST || attempt == 99) return err;
  }
}

// The messages name a temporary file of the host directory by what it is
// for.
static const std::string& shownfor(const savework& w, const std::string& stem) {
  return stem == w.l.listname ? w.newshown : stem == w.l.backupname ? w.copyshown : w.oldershown;
}

ownedfd createtemp(savework& w, const std::string& dir, const std::string& stem, ownedname& owner, const char* ending) {
  ownedfd fd;
  const int err = freshname(dir, stem, ending, shownfor(w, stem), owner, [&](const char* path, const char*) {
    fd.reset(w.sys.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
    return fd ? 0 : errno;
  });
  if (err != 0) throw stepfailed{err, "creating a temporary file beside " + w.listshown, shownfor(w, stem)};
  return fd;
}

bool cannotlink(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

bool cannotexchange(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// The whole copy of owner, until now under its ".part" name, takes a
// fresh temporary name for stem: a name of such a save that is not
// ".part" holds a whole file.
static void namecopy(savework& w, const std::string& stem, ownedname& owner) {
  ownedname whole(w.sys);
  const int err = freshname(w.h.dir, stem, ".tmp", owner.shown(), whole, [&](const char* path, const char*) {
    int done = w.sys.renameat2(AT_FDCWD, owner.path().c_str(), AT_FDCWD, path, RENAME_NOREPLACE);
    // Where no name is kept from being replaced, the lock keeps other
    // saves away.
    if (done != 0 && cannotexchange(errno)) done = w.sys.rename(owner.path().c_str(), path);
    return done == 0 ? 0 : errno;
  });
  if (err != 0) throw stepfailed{err, "naming " + owner.shown(), owner.shown()};
  owner.letgo();
  owner.swap(whole);
}

bool unremovable(const struct stat& dir, uid_t owner) {
  const uid_t me = geteuid();
  return (dir.st_mode & S_ISVTX) && me != 0 && me != dir.st_uid && me != owner;
}

// The same in the host directory.
static bool unremovable(savework& w, uid_t owner) {
  struct stat d;
  if (w.sys.stat(w.h.dir.c_str(), &d) != 0) failcall("learning the attributes of the directory of ", w.listshown);
  return unremovable(d, owner);
}

// Links from to the temporary name for stem in the host directory, taken
// by owner (flags as linkat takes them). False, with nothing made, where
// the file system cannot link.
static bool linktemp(savework& w, const std::string& from, int flags, const std::string& stem, ownedname& owner) {
  const int err = freshname(w.h.dir, stem, ".tmp", shownfor(w, stem), owner, [&](const char* path, const char*) {
    return w.sys.linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path, flags) == 0 ? 0 : errno;
  });
  if (err == 0) return true;
  if (cannotlink(err)) return false;
  throw stepfailed{err, "linking " + w.listshown + " to a temporary name", shownfor(w, stem)};
}

// The loaded file's second name, in loadedname: a link, or where none can
// be made, a flushed copy of the whole of it with its attributes. False
// when the link does not lead to the loaded file.
static bool secondname(savework& w) {
  w.record(undo::name, &w.loadedname);
  if (!unremovable(w, w.st.st_uid) &&
      linktemp(w, w.target, AT_SYMLINK_FOLLOW, w.l.backupname, w.loadedname))
    return isloaded(w, AT_FDCWD, w.loadedname.path());
  ownedfd fd = createtemp(w, w.h.dir, w.l.backupname, w.loadedname, ".part");
  copyloaded(w, fd.get(), w.loadedname.shown());
  flushclose(w, fd, w.loadedname.shown());
  namecopy(w, w.l.backupname, w.loadedname);
  return true;
}

// The older backup that is a symbolic link, kept as a symbolic link with
// the same target under the temporary name for stem, in olderbackup.
static void keepoldersymlink(savework& w, const std::string& stem) {
  std::vector<char> to(PATH_MAX + 1);
  ssize_t n = w.sys.readlink(w.sysbackup.c_str(), to.data(), PATH_MAX);
  if (n < 0) failcall("reading the link ", w.backupshown);
  to[static_cast<std::size_t>(n)] = '\0';
  const int err = freshname(w.h.dir, stem, ".tmp", shownfor(w, stem), w.olderbackup, [&](const char* path, const char*) {
    return w.sys.symlink(to.data(), path) == 0 ? 0 : errno;
  });
  if (err != 0) throw stepfailed{err, "keeping the older backup " + w.backupshown, shownfor(w, stem)};
  w.olderbackup.goesbackto(w.sysbackup);
}

// The older backup copied, with its own owner, attributes and mode, under
// the temporary name for stem, in olderbackup; block by block, so that no
// second whole file is held in memory.
static void keepoldercopy(savework& w, const struct stat& older, const std::string& stem) {
  ownedfd from(w.sys.open(w.sysbackup.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!from) failcall("keeping the older backup ", w.backupshown);
  // Until the copy is whole, putting it right removes it.
  ownedfd fd = createtemp(w, w.h.dir, stem, w.olderbackup, ".part");
  copyattributes(w, from.get(), older, fd.get(), older.st_mode & 07777, w.backupshown, w.olderbackup.shown());
  const std::size_t copied = copybytes(w, from.get(), fd.get(), w.backupshown, w.olderbackup.shown());
  if (copied < static_cast<std::size_t>(older.st_size)) throw stepfailed{100, "reading " + w.backupshown, w.backupshown};
  flushclose(w, fd, w.olderbackup.shown());
  namecopy(w, stem, w.olderbackup);
  w.olderbackup.goesbackto(w.sysbackup);
}

// The older backup, as it stands, under a temporary name of its own in
// olderbackup: a link, or where none can be made, a copy.
static void keepolder(savework& w, const struct stat& older) {
  const std::string stem = std::string(w.l.backupname) + ".old";
  if (!unremovable(w, older.st_uid) && linktemp(w, w.sysbackup, 0, stem, w.olderbackup))
    return w.olderbackup.goesbackto(w.sysbackup);
  if (S_ISLNK(older.st_mode)) return keepoldersymlink(w, stem);
  keepoldercopy(w, older, stem);
}

// ---- Putting names in place ----

// Exchanges the names a and b; false where the file system cannot. A
// failure fails the step: doing, then shown.
static bool exchange(savework& w, const std::string& a, const std::string& b, const char* doing,
                     const std::string& shown) {
  if (!w.canexchange) return false;
  if (w.sys.renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (!cannotexchange(errno)) failcall(doing, shown);
  return w.canexchange = false;
}

static void renameover(savework& w, const std::string& from, const std::string& to, const char* doing,
                       const std::string& shown) {
  if (w.sys.rename(from.c_str(), to.c_str()) != 0) failcall(doing, shown);
}

// The loaded file's second name takes the backup name where there was no
// backup: never over a backup made meanwhile. From then on the backup is
// a name the save made, removed if the save fails.
static void placefirstbackup(savework& w) {
  std::string name = w.sysbackup, shown = w.backupshown;
  if (w.sys.renameat2(AT_FDCWD, w.loadedname.path().c_str(), AT_FDCWD, w.sysbackup.c_str(), RENAME_NOREPLACE) != 0) {
    if (!cannotexchange(errno)) failcall("replacing the backup ", w.backupshown);
    renameover(w, w.loadedname.path(), w.sysbackup, "replacing the backup ", w.backupshown);
  }
  w.loadedname.movedto(name, shown);
}

// The loaded file's second name takes the backup name over the older
// backup, which is kept: under the second name by the exchange, else
// under a name of its own.
static void replacebackup(savework& w, const struct stat& older) {
  w.record(undo::name, &w.olderbackup);
  if (exchange(w, w.loadedname.path(), w.sysbackup, "replacing the backup ", w.backupshown)) {
    // The temporary name holds the older backup now.
    w.olderbackup.swap(w.loadedname);
    w.olderbackup.goesbackto(w.sysbackup);
    return;
  }
  keepolder(w, older);
  renameover(w, w.loadedname.path(), w.sysbackup, "replacing the backup ", w.backupshown);
  w.loadedname.settle();
}

bool findolder(const savesystem& sys, const std::string& sysbackup, const std::string& backupshown,
               struct stat& older) {
  if (sys.lstat(sysbackup.c_str(), &older) != 0) {
    if (errno != ENOENT) failcall("learning the attributes of ", backupshown);
    return false;
  }
  // Nothing is put in the place of a directory, nor of a FIFO, a device
  // or a socket: such a backup is not the host's, and a copy of it could
  // not be put back.
  if (S_ISDIR(older.st_mode)) throw stepfailed{EISDIR, "replacing the backup " + backupshown, backupshown};
  if (!S_ISREG(older.st_mode) && !S_ISLNK(older.st_mode))
    throw stepfailed{EINVAL, "replacing the backup " + backupshown + ", which is not a regular file", backupshown};
  return true;
}

bool placebackup(savework& w) {
  struct stat older;
  const bool hadolder = findolder(w.sys, w.sysbackup, w.backupshown, older);
  // A backup that is already a second name of the loaded file stays: it
  // is the backup the save would make.
  if (hadolder && sameinode(older, w.st)) {
    if (!stillthere(w, w.target)) return false;
    w.stage = savestage::backupplaced;
    return true;
  }
  if (!secondname(w) || !stillthere(w, w.target)) return false;
  if (hadolder)
    replacebackup(w, older);
  else
    placefirstbackup(w);
  w.stage = savestage::backupplaced;
  return true;
}

bool placelist(savework& w) {
  w.record(undo::list);
  // After an exchange tempname holds the loaded file; after a rename it
  // is settled.
  if (!exchange(w, w.tempname.path(), w.target, "replacing ", w.listshown)) {
    renameover(w, w.tempname.path(), w.target, "replacing ", w.listshown);
    w.tempname.settle();
  }
  w.stage = savestage::listplaced;
  // A fault from here on finishes the save rather than undo half of it:
  // the new list stands beside the backup of the loaded one.
  w.olderbackup.wayoutfinishes(true);
  w.loadedname.wayoutfinishes(true);
  return true;
}

// The older backup goes first: while the loaded file keeps its temporary
// name, the save could still be undone.
bool removeolder(savework& w) {
  if (w.olderbackup.held()) {
    if (w.sys.unlink(w.olderbackup.path().c_str()) != 0) failcall("removing ", w.olderbackup.shown());
    w.olderbackup.settle();
  }
  w.stage = savestage::committed;
  w.loadedname.settle();
  return true;
}

// ---- The way back ----

// Puts the loaded file back under the list name, where the new list was
// renamed over it: as a name of the loaded file where one can be made,
// else as a copy of what it holds now with its attributes (notkept names
// those the copy could not get). False when it could not.
static bool putbackloaded(savework& w) {
  const char* tmp = w.tempname.path().c_str();
  const bool linked = w.sys.linkat(AT_FDCWD, w.fdpath.c_str(), AT_FDCWD, tmp, AT_SYMLINK_FOLLOW) == 0;
  ownedfd fd(linked ? -1 : w.sys.open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
  if (!linked && !fd) return false;
  w.tempname.retake();
  if (!linked) {
    try {
      copyloaded(w, fd.get(), w.tempname.shown(), true);
    } catch (...) {
      return false;
    }
    if (!flushfile(w.sys, fd.get())) return false;
    try {
      w.notkept = attributeslost(w, fd.get());
    } catch (const std::bad_alloc&) {
      // Short enough to need no memory of its own.
      w.notkept.clear();
      w.notkept.shrink_to_fit();
      w.notkept = "its attributes";
    }
    if (!fd.close(w.sys.close)) return false;
  }
  if (w.sys.rename(tmp, w.target.c_str()) != 0) return false;
  w.tempname.settle();
  return true;
}

// The list name back to the loaded file, where the new list took it: by
// the exchange again (tempname still holds the loaded file), else by
// putting the loaded file back.
static bool undolist(savework& w) {
  if (w.stage < savestage::listplaced) return true;
  const bool done = w.tempname.held() ? w.sys.renameat2(AT_FDCWD, w.tempname.path().c_str(), AT_FDCWD,
                                                      w.target.c_str(), RENAME_EXCHANGE) == 0
                                    : putbackloaded(w);
  w.stage = savestage::backupplaced;
  w.olderbackup.wayoutfinishes(false);
  w.loadedname.wayoutfinishes(false);
  return done;
}

void savework::record(undo what, ownedname* name) {
  // The journal has room for every change of both routes; a change that
  // is already in it (a name taken again) is not recorded twice.
  for (int k = 0; k < journaled; ++k)
    if (journal[k].what == what && journal[k].name == name) return;
  if (journaled < journalroom) journal[journaled++] = {what, name};
}

bool rollback(savework& w) {
  bool done = true;
  while (w.journaled > 0) {
    const journalentry e = w.journal[--w.journaled];
    switch (e.what) {
      case undo::name:
        done = e.name->putright() && done;
        break;
      case undo::list:
        done = undolist(w) && done;
        break;
      case undo::records:
        done = putlistback(w) && done;
        break;
      case undo::mark:
        // With the list as loaded, the mark has nothing more to say; one
        // that cannot go makes the next run write the same bytes again.
        if (w.marked && w.stage != savestage::listplaced && w.sys.unlink(w.markpath.c_str()) == 0) w.marked = false;
        break;
      case undo::generation:
        dropgeneration(w);
        break;
    }
  }
  // In place, the copy that took the backup name replaced the older
  // backup for good.
  return done && !(w.inplace && w.stage >= savestage::backupplaced);
}

}  // namespace plintago
