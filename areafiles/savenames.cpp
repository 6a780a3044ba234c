// The names of a save: the temporary names it makes, a second name of the
// loaded file (a hard link, or a copy), the backup and the list put in
// place by exchanging two names or by a rename, the names removed once the
// new list stays, and the way back when the save fails.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/records.h"
#include "areafiles/savefaults.h"
#include "areafiles/savejob.h"
#include "console/fatal.h"
#include "shell/program.h"

namespace plintago {

// The temporary name for stem ("FAREAS.DAT" and the like) behind prefix,
// a directory ending in its separator; one that cannot clash with the
// host's files. A later attempt passes over a name left behind by a
// crashed run with the same process id.
static std::string tempname(const std::string& prefix, const char* stem, int attempt) {
  return prefix + "." + stem + ".plintago-" + std::to_string(getpid()) +
         (attempt ? "-" + std::to_string(attempt) : "") + ".tmp";
}

// Records the temporary name for stem in pending, for removal before the
// file exists, so that no way out misses it, and in shown as the messages
// show it: in the host directory (inhost) or in the target's.
static void nametemp(bool inhost, const char* stem, int attempt, std::string& pending, std::string& shown) {
  shown = tempname(inhost ? bbsdir : job.targetdir + "/", stem, attempt);
  std::string sys = inhost ? syspath(shown) : shown;
  pending = std::move(sys);
}

int createtemp(bool inhost, const char* stem, std::string& pending, std::string& shown) {
  for (int attempt = 0;; ++attempt) {
    nametemp(inhost, stem, attempt, pending, shown);
    int fd = faulted("open a temporary file")
                 ? -1
                 : open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int err = errno;
    pending.clear();  // the name is someone else's
    if (err != EEXIST || attempt == 99)
      failsave(err, "creating a temporary file beside " + job.list, shown);
  }
}

// True for the failures of link that mean this file system cannot keep a
// second name for the file (or may not, for this user), so a copy must serve.
static bool cannotlink(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK ||
         err == ENOSYS;
}

// True for the failures of renameat2 that mean the file system cannot
// exchange two names (or has no such call).
static bool cannotexchange(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// True when, in directory dir, this user could not remove again a name of
// a file owned by owner: a sticky directory that is not the user's.
static bool unremovable(const std::string& dir, uid_t owner) {
  struct stat d;
  if (stat(dir.c_str(), &d) != 0) return true;
  uid_t me = geteuid();
  return (d.st_mode & S_ISVTX) && me != 0 && me != d.st_uid && me != owner;
}

// Links from to the temporary name for stem in the host directory,
// recorded in pending (flags as linkat takes them). False, with nothing
// made, where the file system cannot link.
static bool linktemp(const char* from, int flags, const char* stem, std::string& pending, std::string& shown) {
  for (int attempt = 0;; ++attempt) {
    nametemp(true, stem, attempt, pending, shown);
    int err = linkrefusal;
    if (err == 0 && !faulted("linkat") && linkat(AT_FDCWD, from, AT_FDCWD, pending.c_str(), flags) == 0) return true;
    if (err == 0) err = errno;
    pending.clear();
    if (cannotlink(err)) return false;
    if (err != EEXIST || attempt == 99) failsave(err, "linking " + job.list + " to a temporary name", shown);
  }
}

// The loaded file's second name, in pendingbak: a link, or where none can
// be made, a flushed copy of the whole of it with its attributes. False
// when the link does not lead to the loaded file.
static bool secondname() {
  if (!unremovable(job.hostdir, job.st.st_uid) &&
      linktemp(job.target.c_str(), AT_SYMLINK_FOLLOW, backupname(), pendingbak, job.bakshown)) {
    struct stat linked;
    return !faulted("lstat") && lstat(pendingbak.c_str(), &linked) == 0 && sameinode(linked, job.st);
  }
  int fd = createtemp(true, backupname(), pendingbak, job.bakshown);
  copyowner(fd, job.st.st_mode & 07777, job.bakshown);
  writeout(fd, job.loaded.get(), job.bytes, job.bakshown);
  flushclose(fd, job.bakshown);
  return true;
}

// The older backup that is a symbolic link, kept as a symbolic link with
// the same target under the temporary name for stem, in pendingold.
static void keepoldersymlink(const char* stem) {
  std::unique_ptr<char[]> to(new char[PATH_MAX + 1]);
  ssize_t n = faulted("readlink") ? -1 : readlink(job.sysbackup.c_str(), to.get(), PATH_MAX);
  if (n < 0) failcall("reading the link ", job.backup);
  to[static_cast<std::size_t>(n)] = '\0';
  for (int attempt = 0;; ++attempt) {
    nametemp(true, stem, attempt, pendingold, job.oldshown);
    if (!faulted("symlink") && symlink(to.get(), pendingold.c_str()) == 0) return;
    int err = errno;
    pendingold.clear();
    if (err != EEXIST || attempt == 99) failsave(err, "keeping the older backup " + job.backup, job.oldshown);
  }
}

// The older backup copied, with its own owner, attributes and mode, under
// the temporary name for stem, in pendingold.
static void keepoldercopy(const struct stat& older, const char* stem) {
  int from = faulted("open the older backup") ? -1
                                              : open(job.sysbackup.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) failcall("keeping the older backup ", job.backup);
  const std::size_t size = static_cast<std::size_t>(older.st_size);
  std::unique_ptr<char[]> data(new char[size + 1]);
  bool whole = readin(from, data.get(), size, 0, job.backup);
  // Until the copy is whole, a way out removes it rather than put it back.
  pendingbackup.clear();
  int fd = createtemp(true, stem, pendingold, job.oldshown);
  if (!whole) {
    close(from);
    close(fd);
    failsave(100, "reading " + job.backup, job.backup);
  }
  copyolderowner(from, fd, older, job.oldshown);
  close(from);
  setmode(fd, older.st_mode & 07777, job.oldshown);
  writeout(fd, data.get(), size, job.oldshown);
  flushclose(fd, job.oldshown);
  pendingbackup.assign(job.sysbackup);
}

// The older backup, as it stands, under a temporary name of its own in
// pendingold: a link, or where none can be made, a copy.
static void keepolder(const struct stat& older) {
  const char* stem = sel == mareas ? "MAREAS.BAK.old" : "FAREAS.BAK.old";
  if (!unremovable(job.hostdir, older.st_uid) && linktemp(job.sysbackup.c_str(), 0, stem, pendingold, job.oldshown))
    return;
  if (S_ISLNK(older.st_mode)) return keepoldersymlink(stem);
  keepoldercopy(older, stem);
}

// Exchanges two names; false where the file system cannot.
static bool exchange(const char* call, const char* a, const char* b, const std::string& what,
                     const std::string& shown) {
  if (!job.canexchange) return false;
  int err = exchangerefusal;
  if (err == 0 && !faulted(call) && renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return true;
  if (err == 0) err = errno;
  if (cannotexchange(err)) {
    job.canexchange = false;
    return false;
  }
  failsave(err, what, shown);
}

static void renameover(const char* call, const char* from, const char* to, const std::string& what,
                       const std::string& shown) {
  if (faulted(call) || rename(from, to) != 0) {
    int err = errno;
    failsave(err, what, shown);
  }
}

// The loaded file's second name takes the backup name where there was no
// backup: never over a backup made meanwhile.
static void placefirstbackup(const std::string& what) {
  if (faulted("rename the backup") ||
      renameat2(AT_FDCWD, pendingbak.c_str(), AT_FDCWD, job.sysbackup.c_str(), RENAME_NOREPLACE) != 0) {
    if (!cannotexchange(errno)) failcall("replacing the backup ", job.backup);
    renameover("rename the backup", pendingbak.c_str(), job.sysbackup.c_str(), what, job.backup);
  }
  // Until the list is replaced, the backup is a name the save made; the
  // temporary name was the longer, so its room holds it.
  pendingbak.assign(job.sysbackup);
}

// The loaded file's second name takes the backup name over the older
// backup, which is kept: under the second name by the exchange, else
// under a name of its own.
static void replacebackup(const struct stat& older, const std::string& what) {
  if (exchange("exchange the backup", pendingbak.c_str(), job.sysbackup.c_str(), what, job.backup)) {
    pendingold.swap(pendingbak);
    job.oldshown = job.bakshown;
    return;
  }
  keepolder(older);
  renameover("rename the backup", pendingbak.c_str(), job.sysbackup.c_str(), what, job.backup);
  pendingbak.clear();
}

bool placebackup() {
  struct stat older;
  job.older = !faulted("lstat") && lstat(job.sysbackup.c_str(), &older) == 0;
  if (!job.older && errno != ENOENT) failcall("learning the attributes of ", job.backup);
  // A backup that is already a second name of the loaded file stays: it
  // is the backup the save would make.
  if (job.older && sameinode(older, job.st)) return stillthere(job.target);
  // Nothing is put in the place of a directory.
  if (job.older && S_ISDIR(older.st_mode)) failsave(EISDIR, "replacing the backup " + job.backup, job.backup);
  if (!secondname() || !stillthere(job.target)) return false;
  const std::string what = "replacing the backup " + job.backup;
  if (job.older)
    replacebackup(older, what);
  else
    placefirstbackup(what);
  return true;
}

void placelist() {
  const std::string what = "replacing " + job.list;
  if (exchange("exchange the list", job.tmp.c_str(), job.target.c_str(), what, job.list)) {
    job.listexchanged = true;
  } else {
    renameover("rename the list", job.tmp.c_str(), job.target.c_str(), what, job.list);
    pendingtmp.clear();
  }
  job.placedlist = true;
}

// The older backup goes first: while the loaded file keeps its temporary
// name, the save could still be undone. A failure once the older backup is
// gone ends the program with the run-time error report.
void removenames() {
  if (!pendingold.empty()) {
    if (faulted("unlink the older backup") || unlink(pendingold.c_str()) != 0) failcall("removing ", job.oldshown);
    pendingold.clear();
  }
  pendingbak.clear();
  if (!pendingtmp.empty()) {
    if (faulted("unlink the loaded file's name") || unlink(pendingtmp.c_str()) != 0) {
      int err = errno;
      pendingtmp.clear();
      runerror(err, job.removewhat);
    }
    pendingtmp.clear();
  }
}

// What the loaded file holds now, copied to fd and flushed. Allocates
// nothing; false when it could not.
static bool copyloadednow(int fd) {
  int ignored = fchown(fd, job.st.st_uid, job.st.st_gid);
  (void)ignored;
  bool done = fchmod(fd, job.st.st_mode & 07777) == 0;
  for (off_t at = 0; done;) {
    long got = readupto(job.in, job.block.get(), job.blockbytes, at);
    if (got <= 0) {
      done = got == 0;
      break;
    }
    for (long put = 0; done && put < got;) {
      ssize_t n = write(fd, job.block.get() + put, static_cast<std::size_t>(got - put));
      done = n > 0;
      put += n;
    }
    at += got;
  }
  return done && fsync(fd) == 0;
}

// Puts the loaded file back under the list name, where the new list was
// renamed over it: as a name of the loaded file where one can be made,
// else as a copy of what it holds now. Allocates nothing; false when it
// could not.
static bool putbackloaded() {
  const bool linked = linkat(AT_FDCWD, job.fdpath.c_str(), AT_FDCWD, job.tmp.c_str(), AT_SYMLINK_FOLLOW) == 0;
  int fd = linked ? -1 : open(job.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (!linked && fd < 0) return false;
  // The name held the new list before, so its room is there.
  pendingtmp.assign(job.tmp);
  if (!linked) {
    bool done = copyloadednow(fd);
    close(fd);
    if (!done) return false;
  }
  if (rename(job.tmp.c_str(), job.target.c_str()) != 0) return false;
  pendingtmp.clear();
  return true;
}

// The loaded file back under the list name, the older backup back under
// the backup name, every name the save made removed. Allocates nothing.
void rollback() {
  if (job.placedlist) {
    if (job.listexchanged)
      renameat2(AT_FDCWD, job.tmp.c_str(), AT_FDCWD, job.target.c_str(), RENAME_EXCHANGE);
    else
      putbackloaded();
    job.placedlist = false;
  }
  removetemps();
}

}  // namespace plintago
