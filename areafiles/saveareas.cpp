// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the order of areas, in one transaction.
//
// At every instant the list name holds a whole list, the one loaded or
// the new one, and the backup name the older backup or the list as
// loaded; the new list stands only beside the backup of the loaded one.
// A save that fails leaves both names exactly as they were, the older
// backup included, and no name that it made:
//   1. the host directory is locked (flock, where the file system keeps
//      such locks), so that two saves never interleave; the list file is
//      read whole and checked against the list that was loaded; when it
//      has changed since, nothing is written and listchanged tells the
//      caller;
//   2. the new list is written into a temporary file beside the file the
//      list name stands for (the end of its symbolic link, if it is one),
//      with the loaded file's owner, group, extended attributes (its ACL
//      among them) and mode, plus write permission for the owner, and
//      flushed to the disk;
//   3. the loaded file gets a second temporary name in the host
//      directory: a hard link, or where a link cannot be made (another
//      file system, no links, or a sticky directory in which the user
//      could not remove a second name of another user's file), a flushed
//      copy with the same attributes;
//   4. that name takes the backup name by exchanging the two names
//      (renameat2 RENAME_EXCHANGE), so that the older backup stays under
//      the temporary name; where the file system cannot exchange, the
//      older backup is kept under a name of its own first (a link, or a
//      copy) and the loaded file's second name is renamed over it;
//   5. the new list replaces the list the same way: by an exchange, which
//      keeps the loaded file under the temporary name, else by a rename;
//      when this fails, the older backup goes back under its name;
//   6. the loaded file is looked at once more: when another program wrote
//      to it during the save, both steps are undone (the loaded file, as
//      that program left it, back under the list name, the older backup
//      back) and listchanged tells the caller, as for a list changed
//      before the save;
//   7. the older backup and the loaded file's temporary name go, and the
//      directories are flushed.
// A failure up to step 7 sets saveerror, saveerrorwhat and saveerrorfile
// and returns; memory running out counts as such a failure. A failure in
// step 7, when the new list is in place, ends the program with the
// run-time error report. Both names are found in any case and keep the
// name they have; a backup that does not exist yet is made under the
// upper-case name.
//
// Signals other than a program fault wait until the save is done, and a
// file size limit makes a write fail with EFBIG instead of killing the
// program (SIGXFSZ is ignored meanwhile).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/savefaults.h"
#include "console/fatal.h"
#include "shell/program.h"

namespace plintago {

// Thrown once saveerror is set; saveareas undoes what the save did.
struct savefailed {};

// The save in progress. Paths as the system takes them; the names the
// messages show end in "shown".
static struct {
  std::string list, backup;          // the two names, as shown
  std::string syslist, sysbackup;    // the two names in the host directory
  std::string target, targetdir;     // the file the list name stands for, and its directory
  std::string hostdir;
  std::string tmp, tmpshown;         // the new list's temporary name
  std::string bakshown, oldshown;    // the loaded file's second name, the older backup's
  std::string fdpath;                // the loaded file through /proc, to link it again
  std::string dirsyncwhat, removewhat;  // the reports after the list is replaced, made beforehand
  std::string oomwhat, oomfile;      // the record of memory running out, made beforehand
  int lockfd = -1;
  int in = -1;                       // the loaded file
  struct stat st;                    // the loaded file at the check
  std::size_t bytes = 0;
  std::unique_ptr<char[]> loaded;    // its contents
  std::unique_ptr<char[]> block;     // a block of the new list; the look after the save
  std::size_t blockbytes = 0;
  std::unique_ptr<char[]> attrnames, attrvalue;
  bool older = false;                // the backup name held something
  bool placedlist = false;           // the new list is under the list name
  bool listexchanged = false;        // ... by an exchange: tmp holds the loaded file
  bool canexchange = true;           // the file system exchanges names
} job;

constexpr std::size_t attrroom = 65536;  // the most a file system gives a list or a value

// A call of the save, which the tests may fail: true, with errno set,
// when it is to fail.
static bool faulted(const char* call) {
  int err = faultpoint(call);
  if (err != 0) errno = err;
  return err != 0;
}

[[noreturn]] static void failsave(int err, const std::string& what, const std::string& file) {
  saveerror = err;
  saveerrorwhat = what;
  saveerrorfile = file;
  throw savefailed{};
}

// The failure of the call just made: its errno, taken before anything else.
[[noreturn]] static void failcall(const char* doing, const std::string& shown) {
  int err = errno;
  failsave(err, doing + shown, shown);
}

// A buffer of n bytes, or the failure with 203.
static std::unique_ptr<char[]> newbuffer(std::size_t n) {
  std::unique_ptr<char[]> buf(new (std::nothrow) char[n + 1]);
  if (!buf) failsave(203, job.oomwhat, job.oomfile);
  return buf;
}

// The temporary name for stem ("FAREAS.DAT" and the like) behind prefix,
// a directory ending in its separator; one that cannot clash with the
// host's files. A later attempt passes over a name left behind by a
// crashed run with the same process id.
static std::string tempname(const std::string& prefix, const char* stem, int attempt) {
  return prefix + "." + stem + ".plintago-" + std::to_string(getpid()) +
         (attempt ? "-" + std::to_string(attempt) : "") + ".tmp";
}

// The directory of the list's file as the messages show it: bbsdir, or
// the directory that its symbolic link leads to.
static std::string shownprefix(bool inhost) { return inhost ? bbsdir : job.targetdir + "/"; }

// Creates a new file under a temporary name for stem in the host
// directory (inhost) or the target's, records its system path in pending
// for removal before it exists, so that no way out misses it, and its
// name as shown in shown.
static int createtemp(bool inhost, const char* stem, std::string& pending, std::string& shown) {
  for (int attempt = 0;; ++attempt) {
    shown = tempname(shownprefix(inhost), stem, attempt);
    std::string sys = inhost ? syspath(shown) : shown;
    pending = std::move(sys);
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

static void writeout(int fd, const char* buf, std::size_t n, const std::string& shown) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = faulted("write") ? -1 : write(fd, buf + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) failcall("writing ", shown);
    if (put == 0) failsave(101, "writing " + shown, shown);
    done += static_cast<std::size_t>(put);
  }
}

static bool readin(int fd, char* buf, std::size_t n, off_t offset, const std::string& shown) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = faulted("read") ? -1 : pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failcall("reading ", shown);
    if (got == 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

static void flushclose(int fd, const std::string& shown) {
  for (;;) {
    if (!faulted("fsync") && fsync(fd) == 0) break;
    if (errno != EINTR) {
      int err = errno;
      close(fd);
      failsave(err, "flushing " + shown, shown);
    }
  }
  // On Linux the descriptor is gone even when close is interrupted.
  if ((faulted("close") || close(fd) != 0) && errno != EINTR) failcall("closing ", shown);
}

// The failures with which a file system, or this user, may not set an
// attribute: the attribute is then not one a user can copy.
static bool notcopyable(int err) {
  return err == EPERM || err == EACCES || err == ENOTSUP || err == EOPNOTSUPP || err == ENODATA;
}

// The extended attributes of from, the POSIX ACL among them, as far as
// this user and the file system let them be copied.
static void copyattrs(int from, int to, const std::string& shown) {
  ssize_t n = faulted("flistxattr") ? -1 : flistxattr(from, job.attrnames.get(), attrroom);
  if (n < 0 && notcopyable(errno)) return;
  if (n < 0) failcall("reading the extended attributes of ", job.list);
  for (ssize_t at = 0; at < n;) {
    const char* name = job.attrnames.get() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    ssize_t v = faulted("fgetxattr") ? -1 : fgetxattr(from, name, job.attrvalue.get(), attrroom);
    if (v < 0 && notcopyable(errno)) continue;
    if (v < 0) failcall("reading the extended attributes of ", job.list);
    if ((faulted("fsetxattr") || fsetxattr(to, name, job.attrvalue.get(), static_cast<std::size_t>(v), 0) != 0) &&
        !notcopyable(errno))
      failcall("setting the extended attributes of ", shown);
  }
}

// The owner and group of the loaded file where the process may give
// them, its extended attributes, and the permission bits mode. The mode
// comes last: a copied ACL sets the group bits from its mask, and the
// mode, which holds that mask already, then changes only what it adds.
static void copyowner(int fd, mode_t mode, const std::string& shown) {
  if (faulted("fchown") || fchown(fd, job.st.st_uid, job.st.st_gid) != 0) {
    if (errno != EPERM) failcall("setting the owner of ", shown);
    if ((faulted("fchown") || fchown(fd, static_cast<uid_t>(-1), job.st.st_gid) != 0) && errno != EPERM)
      failcall("setting the group of ", shown);
  }
  copyattrs(job.in, fd, shown);
  if (faulted("fchmod") || fchmod(fd, mode) != 0) failcall("setting the permissions of ", shown);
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

static bool sameinode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Links from to the temporary name for stem in the host directory,
// recorded in pending (flags as linkat takes them). False, with nothing
// made, where the file system cannot link.
static bool linktemp(const char* from, int flags, const char* stem, std::string& pending, std::string& shown) {
  for (int attempt = 0;; ++attempt) {
    shown = tempname(bbsdir, stem, attempt);
    std::string sys = syspath(shown);
    pending = std::move(sys);
    int err = linkrefusal;
    if (err == 0 && !faulted("linkat") && linkat(AT_FDCWD, from, AT_FDCWD, pending.c_str(), flags) == 0) return true;
    if (err == 0) err = errno;
    pending.clear();
    if (cannotlink(err)) return false;
    if (err != EEXIST || attempt == 99) failsave(err, "linking " + job.list + " to a temporary name", shown);
  }
}

// The loaded file's copy, the whole of it with its attributes, under the
// second temporary name in pendingbak.
static void copyloaded() {
  int fd = createtemp(true, backupname(), pendingbak, job.bakshown);
  copyowner(fd, job.st.st_mode & 07777, job.bakshown);
  writeout(fd, job.loaded.get(), job.bytes, job.bakshown);
  flushclose(fd, job.bakshown);
}

// The older backup, as it stands, under a temporary name of its own in
// pendingold: a link, or where none can be made, a copy (a symbolic link
// as a symbolic link with the same target).
static void keepolder(const struct stat& older) {
  const char* stem = "FAREAS.BAK.old";
  if (sel == mareas) stem = "MAREAS.BAK.old";
  if (!unremovable(job.hostdir, older.st_uid) && linktemp(job.sysbackup.c_str(), 0, stem, pendingold, job.oldshown))
    return;
  if (S_ISLNK(older.st_mode)) {
    std::unique_ptr<char[]> to = newbuffer(PATH_MAX);
    ssize_t n = faulted("readlink") ? -1 : readlink(job.sysbackup.c_str(), to.get(), PATH_MAX);
    if (n < 0) failcall("reading the link ", job.backup);
    to[n] = '\0';
    for (int attempt = 0;; ++attempt) {
      job.oldshown = tempname(bbsdir, stem, attempt);
      std::string sys = syspath(job.oldshown);
      pendingold = std::move(sys);
      if (!faulted("symlink") && symlink(to.get(), pendingold.c_str()) == 0) return;
      int err = errno;
      pendingold.clear();
      if (err != EEXIST || attempt == 99) failsave(err, "keeping the older backup " + job.backup, job.oldshown);
    }
  }
  int from = faulted("open the older backup") ? -1
                                              : open(job.sysbackup.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) failcall("keeping the older backup ", job.backup);
  std::unique_ptr<char[]> data = newbuffer(static_cast<std::size_t>(older.st_size));
  bool whole = readin(from, data.get(), static_cast<std::size_t>(older.st_size), 0, job.backup);
  // Until the copy is whole, a way out removes it rather than put it back.
  pendingbackup.clear();
  int fd = createtemp(true, stem, pendingold, job.oldshown);
  if (!whole) {
    close(from);
    close(fd);
    failsave(100, "reading " + job.backup, job.backup);
  }
  // The older backup's own owner, attributes and mode.
  if (fchown(fd, older.st_uid, older.st_gid) != 0) {
    int ignored = fchown(fd, static_cast<uid_t>(-1), older.st_gid);
    (void)ignored;
  }
  copyattrs(from, fd, job.oldshown);
  close(from);
  if (faulted("fchmod") || fchmod(fd, older.st_mode & 07777) != 0) failcall("setting the permissions of ", job.oldshown);
  writeout(fd, data.get(), static_cast<std::size_t>(older.st_size), job.oldshown);
  flushclose(fd, job.oldshown);
  pendingbackup.assign(job.sysbackup);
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

// The file under the name sys is the one loaded, unchanged since the
// check: the name was not given to another file, nor was the file written.
static bool stillthere(const std::string& sys) {
  struct stat now, named;
  if (faulted("fstat") || fstat(job.in, &now) != 0 || faulted("stat") || stat(sys.c_str(), &named) != 0) return false;
  return sameinode(named, job.st) && now.st_size == job.st.st_size && now.st_mtim.tv_sec == job.st.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == job.st.st_mtim.tv_nsec;
}

// True when the loaded file holds, byte for byte, what the save read from
// it. Reads it again block by block; allocates nothing.
static bool unwritten() {
  struct stat now;
  if (faulted("fstat") || fstat(job.in, &now) != 0) failcall("learning the attributes of ", job.list);
  if (now.st_size != job.st.st_size || now.st_mtim.tv_sec != job.st.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != job.st.st_mtim.tv_nsec)
    return false;
  for (std::size_t at = 0; at < job.bytes; at += job.blockbytes) {
    std::size_t n = job.bytes - at < job.blockbytes ? job.bytes - at : job.blockbytes;
    if (!readin(job.in, job.block.get(), n, static_cast<off_t>(at), job.list) ||
        std::memcmp(job.block.get(), job.loaded.get() + at, n) != 0)
      return false;
  }
  return true;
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
    int ignored = fchown(fd, job.st.st_uid, job.st.st_gid);
    (void)ignored;
    bool done = fchmod(fd, job.st.st_mode & 07777) == 0;
    for (off_t at = 0; done;) {
      ssize_t got = pread(job.in, job.block.get(), job.blockbytes, at);
      if (got <= 0) {
        done = got == 0;
        break;
      }
      for (ssize_t put = 0; done && put < got;) {
        ssize_t n = write(fd, job.block.get() + put, static_cast<std::size_t>(got - put));
        done = n > 0;
        put += n;
      }
      at += got;
    }
    done = done && fsync(fd) == 0;
    close(fd);
    if (!done) return false;
  }
  if (rename(job.tmp.c_str(), job.target.c_str()) != 0) return false;
  pendingtmp.clear();
  return true;
}

// Undoes the save so far: the loaded file back under the list name, the
// older backup back under the backup name, every name the save made
// removed. Allocates nothing.
static void rollback() {
  if (job.placedlist) {
    if (job.listexchanged)
      renameat2(AT_FDCWD, job.tmp.c_str(), AT_FDCWD, job.target.c_str(), RENAME_EXCHANGE);
    else
      putbackloaded();
    job.placedlist = false;
  }
  removetemps();
}

// The names of the save, the target of a list that is a symbolic link,
// and the lock on the host directory.
static void setup() {
  job.list = hostpath(listname());
  job.backup = hostpath(backupname());
  job.syslist = hostfile(listname());
  job.sysbackup = hostfile(backupname());
  job.hostdir = sysdirof(syspath(job.list));
  job.dirsyncwhat = "flushing the directory of " + job.list;
  job.removewhat = "removing a temporary file beside " + job.list;
  job.placedlist = job.listexchanged = false;
  job.canexchange = true;
  pendingbackup = job.sysbackup;

  job.lockfd = faulted("open the directory") ? -1 : open(job.hostdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (job.lockfd < 0) failcall("opening the directory of ", job.list);
  // Another save in this directory takes a few milliseconds; one that
  // holds the lock for long is waited for ten seconds.
  struct timespec start, now, step = {0, 2000000};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (faulted("flock") || flock(job.lockfd, LOCK_EX | LOCK_NB) != 0) {
    // A file system that keeps no such locks (NFS refuses them on a
    // directory opened for reading) saves without one: the look at the
    // loaded file after the replace still finds another writer.
    if (errno == ENOLCK || errno == EBADF || errno == EINVAL || errno == EOPNOTSUPP) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((errno != EWOULDBLOCK && errno != EINTR) || now.tv_sec - start.tv_sec >= 10)
      failcall("locking the directory of ", job.list);
    nanosleep(&step, nullptr);
  }
}

// Opens the list and checks it against the list that was loaded: false,
// with listchanged set, when it changed.
static bool checklist() {
  job.in = faulted("open the list") ? -1 : open(job.syslist.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (job.in < 0 && errno == ENOENT) return false;  // gone since the load
  if (job.in < 0) failcall("opening ", job.list);
  if (faulted("fstat") || fstat(job.in, &job.st) != 0) failcall("learning the attributes of ", job.list);
  // The size first: a list grown beyond the loaded one is never read.
  if (!S_ISREG(job.st.st_mode) || static_cast<std::size_t>(job.st.st_size) / recsize() != areacount) return false;
  job.bytes = static_cast<std::size_t>(job.st.st_size);
  job.loaded = newbuffer(job.bytes);
  if (!readin(job.in, job.loaded.get(), job.bytes, 0, job.list) || !stillloaded(job.loaded.get(), job.bytes))
    return false;
  job.fdpath = "/proc/self/fd/" + std::to_string(job.in);

  // A list name that is a symbolic link stays one: the new list replaces
  // the file it leads to, in that file's directory.
  struct stat named;
  if (faulted("lstat") || lstat(job.syslist.c_str(), &named) != 0) return false;
  job.target = job.syslist;
  if (S_ISLNK(named.st_mode)) {
    char* real = faulted("realpath") ? nullptr : realpath(job.syslist.c_str(), nullptr);
    if (!real) failcall("following the link ", job.list);
    job.target = real;
    std::free(real);
  }
  job.targetdir = sysdirof(job.target);
  return true;
}

// The new list, written and flushed under its temporary name.
static void writenew() {
  const bool inhost = job.target == job.syslist;
  int out = createtemp(inhost, listname(), pendingtmp, job.tmpshown);
  job.tmp = pendingtmp;
  copyowner(out, (job.st.st_mode & 07777) | S_IWUSR, job.tmpshown);
  const std::size_t size = recsize();
  const std::size_t perblock = blockrecords();
  job.blockbytes = perblock * size;
  job.block = newbuffer(job.blockbytes);
  for (int first = 1; first <= areacount; first += static_cast<int>(perblock)) {
    std::size_t n = 0;
    for (int i = first; i <= areacount && n < perblock; ++i, ++n)
      std::memcpy(job.block.get() + n * size, job.loaded.get() + (areas[i]->recno - 1u) * size, size);
    writeout(out, job.block.get(), n * size, job.tmpshown);
  }
  flushclose(out, job.tmpshown);
}

// The loaded file under the backup name, the older backup kept: false,
// with nothing changed, when the list name no longer holds the loaded file.
static bool placebackup() {
  struct stat older;
  job.older = !faulted("lstat") && lstat(job.sysbackup.c_str(), &older) == 0;
  if (!job.older && errno != ENOENT) failcall("learning the attributes of ", job.backup);
  // A backup that is already a second name of the loaded file stays: it
  // is the backup the save would make.
  if (job.older && sameinode(older, job.st)) return stillthere(job.target);
  // Nothing is put in the place of a directory.
  if (job.older && S_ISDIR(older.st_mode)) failsave(EISDIR, "replacing the backup " + job.backup, job.backup);

  if (!unremovable(job.hostdir, job.st.st_uid) &&
      linktemp(job.target.c_str(), AT_SYMLINK_FOLLOW, backupname(), pendingbak, job.bakshown)) {
    struct stat linked;
    if (faulted("lstat") || lstat(pendingbak.c_str(), &linked) != 0 || !sameinode(linked, job.st)) return false;
  } else {
    copyloaded();
  }
  if (!stillthere(job.target)) return false;

  const std::string what = "replacing the backup " + job.backup;
  if (!job.older) {
    if (faulted("rename the backup") || renameat2(AT_FDCWD, pendingbak.c_str(), AT_FDCWD, job.sysbackup.c_str(), RENAME_NOREPLACE) != 0) {
      if (!cannotexchange(errno)) failcall("replacing the backup ", job.backup);
      renameover("rename the backup", pendingbak.c_str(), job.sysbackup.c_str(), what, job.backup);
    }
    // Until the list is replaced, the backup is a name the save made;
    // the temporary name was the longer, so its room holds it.
    pendingbak.assign(job.sysbackup);
    return true;
  }
  if (exchange("exchange the backup", pendingbak.c_str(), job.sysbackup.c_str(), what, job.backup)) {
    // The older backup is now under the temporary name.
    pendingold.swap(pendingbak);
    job.oldshown = job.bakshown;
    return true;
  }
  keepolder(older);
  renameover("rename the backup", pendingbak.c_str(), job.sysbackup.c_str(), what, job.backup);
  pendingbak.clear();
  return true;
}

// The new list under the list name.
static void placelist() {
  const std::string what = "replacing " + job.list;
  if (exchange("exchange the list", job.tmp.c_str(), job.target.c_str(), what, job.list)) {
    job.listexchanged = true;
  } else {
    renameover("rename the list", job.tmp.c_str(), job.target.c_str(), what, job.list);
    pendingtmp.clear();
  }
  job.placedlist = true;
}

// Flushes a directory, so that the new names are on the disk as well. A
// file system that cannot flush a directory refuses with EINVAL.
static void syncdirectory(const std::string& dir) {
  int fd = faulted("open the directory to flush") ? -1 : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    runerror(err, job.dirsyncwhat);
  }
  while (faulted("fsync the directory") || fsync(fd) != 0) {
    int err = errno;
    if (err == EINVAL) break;
    if (err != EINTR) runerror(err, job.dirsyncwhat);
  }
  close(fd);
}

// The steps of the save, between the set-up and the clean-up of saveareas.
static void savelist() {
  setup();
  if (!checklist()) {
    listchanged = true;
    return;
  }
  job.attrnames = newbuffer(attrroom);
  job.attrvalue = newbuffer(attrroom);
  writenew();
  if (!placebackup()) {
    listchanged = true;
    return rollback();
  }
  placelist();
  if (!unwritten()) {
    // Another program wrote to the loaded file meanwhile: its work stays.
    listchanged = true;
    return rollback();
  }

  // From here on the new list stays. The older backup goes first: while
  // the loaded file keeps its temporary name, the save could still be undone.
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
  close(job.in);
  job.in = -1;
  syncdirectory(job.targetdir);
  if (job.targetdir != job.hostdir) syncdirectory(job.hostdir);
  openmode = areacount > 0 ? readonly : readwrite;
}

void saveareas() {
  listchanged = false;
  saveerror = 0;
  saveerrorwhat.clear();
  saveerrorfile.clear();
  startcalls();
  std::new_handler before = std::set_new_handler(nullptr);
  struct sigaction ignore {}, sizelimit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &sizelimit);
  // Every signal that could end the program waits for the end of the
  // save, so that no way out meets its names half made; a program fault
  // cannot wait.
  sigset_t all, mask;
  sigfillset(&all);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGXFSZ}) sigdelset(&all, sig);
  sigprocmask(SIG_BLOCK, &all, &mask);
  holdsignals();

  try {
    job.oomwhat = "saving " + hostpath(listname());
    job.oomfile = hostpath(listname());
    savelist();
  } catch (const savefailed&) {
    rollback();
  } catch (const std::bad_alloc&) {
    rollback();
    saveerror = 203;
    saveerrorwhat.swap(job.oomwhat);
    saveerrorfile.swap(job.oomfile);
  }
  if (job.in >= 0) close(job.in);
  if (job.lockfd >= 0) close(job.lockfd);
  job.in = job.lockfd = -1;
  job.loaded.reset();
  job.block.reset();
  job.attrnames.reset();
  job.attrvalue.reset();

  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGXFSZ, &sizelimit, nullptr);
  std::set_new_handler(before);
  releasesignals();
}

}  // namespace plintago
