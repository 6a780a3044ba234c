// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the order of areas.
//
// Each of the two names holds a whole file at every moment, so a crash or
// a failure part way leaves the list file as loaded or as saved, and the
// backup as it was or as the list loaded:
//   1. the list file is read whole and checked against the list that was
//      loaded; when it has changed since, nothing is written and
//      listchanged tells the editor;
//   2. the new list is written into a temporary file beside it, with the
//      loaded file's owner, group and permissions (plus write permission
//      for the owner), and flushed to the disk;
//   3. the loaded file gets a second temporary name: a hard link, or where
//      the file system cannot link, a flushed copy of the whole file,
//      trailing bytes included, with its owner and permissions;
//   4. that name is renamed over the backup name, which replaces an older
//      backup in one step, and then the new list over the list name;
//   5. the directory is flushed.
// Every failure before the renames removes both temporary files and leaves
// both names as they were; nothing else is removed, and no file's mode or
// owner changes but the temporary files' own. Both names are found in any
// case and keep the name they have; a backup that does not exist yet is
// made under the upper-case name.
//
// SIGTERM and SIGHUP wait until the save is done. A file size limit makes
// a write fail with EFBIG instead of killing the program (SIGXFSZ is
// ignored meanwhile), and memory running out removes the temporary files
// before the report, like every other failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "console/fatal.h"

namespace plintago {

// What the report of memory running out during a save names; made before
// memory can run out.
static std::string savingwhat;

static void saveoutofmemory() {
  removetemps();
  runerror(203, savingwhat);
}

// A buffer of n bytes, or the end with 203.
static std::unique_ptr<char[]> newbuffer(std::size_t n) {
  std::unique_ptr<char[]> buf(new (std::nothrow) char[n + 1]);
  if (!buf) filefailed(203, savingwhat);
  return buf;
}

// The temporary name for stem ("FAREAS.DAT" and the like), in bbsdir as
// the messages show it; one that cannot clash with the host's files. A
// later attempt passes over a name left behind by a crashed run with the
// same process id.
static std::string tempname(const char* stem, int attempt) {
  return hostpath("." + std::string(stem) + ".plintago-" + std::to_string(getpid()) +
                  (attempt ? "-" + std::to_string(attempt) : "") + ".tmp");
}

// Creates a new file under a temporary name for stem, as shown for the
// messages, and records it in pending for removal before it exists, so
// that no way out misses it.
static int createtemp(const char* stem, std::string& pending, std::string& shown, const std::string& list) {
  for (int attempt = 0;; ++attempt) {
    shown = tempname(stem, attempt);
    std::string sys = syspath(shown);
    pending = std::move(sys);
    int fd = open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int err = errno;
    pending.clear();  // the name is someone else's
    if (err != EEXIST || attempt == 99) filefailed(err, "creating a temporary file beside " + list);
  }
}

// The owner and group of st where the process may give them, and the
// permission bits mode.
static void copyowner(int fd, const struct stat& st, mode_t mode, const std::string& what) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) filefailed(errno, "setting the owner of " + what);
    if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM)
      filefailed(errno, "setting the group of " + what);
  }
  if (fchmod(fd, mode) != 0) filefailed(errno, "setting the permissions of " + what);
}

// True for the failures of link that mean this file system cannot keep a
// second name for the file (or may not, for this user), so a copy must serve.
static bool cannotlink(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK ||
         err == ENOSYS;
}

// Gives the loaded file, by its name syslist, the second temporary name in
// pendingbak. False when this file system cannot link.
static bool linktemp(const std::string& syslist, const std::string& list) {
  for (int attempt = 0;; ++attempt) {
    std::string sys = syspath(tempname(backupname(), attempt));
    pendingbak = std::move(sys);
    // A list file that is a symbolic link gives its target the name.
    int err = linkrefusal;
    if (err == 0 && linkat(AT_FDCWD, syslist.c_str(), AT_FDCWD, pendingbak.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (err == 0) err = errno;
    pendingbak.clear();
    if (cannotlink(err)) return false;
    if (err != EEXIST || attempt == 99) filefailed(err, "linking " + list + " to a temporary name");
  }
}

// The loaded file's copy, the whole of data, under the second temporary
// name in pendingbak.
static void copytemp(const char* data, std::size_t n, const struct stat& st, const std::string& list) {
  std::string what;
  int fd = createtemp(backupname(), pendingbak, what, list);
  copyowner(fd, st, st.st_mode & 0777, what);
  writeall(fd, data, n, what);
  syncfile(fd, what);
  closefile(fd, what);
}

static bool sameinode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file under the name sys is the one st describes, unchanged since:
// the name was not given to another file, nor was the file written.
static bool stillthere(const std::string& sys, int fd, const struct stat& st) {
  struct stat now, named;
  if (fstat(fd, &now) != 0 || stat(sys.c_str(), &named) != 0) return false;
  return sameinode(named, st) && now.st_size == st.st_size && now.st_mtim.tv_sec == st.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
}

// Flushes the directory, so that the new names are on the disk as well. A
// file system that cannot flush a directory refuses with EINVAL.
static void syncdirectory(const std::string& syslist, const std::string& list) {
  int fd = open(sysdirof(syslist).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) runerror(errno, "opening the directory of " + list);
  while (fsync(fd) != 0 && errno != EINVAL)
    if (errno != EINTR) runerror(errno, "flushing the directory of " + list);
  closefile(fd, "the directory of " + list);
}

// Nothing is saved: the temporary files go, the names stay as they were.
static void refusesave(int in) {
  removetemps();
  close(in);
  listchanged = true;
}

// The steps of the save, between the set-up and the clean-up of saveareas.
static void savelist() {
  const std::string list = hostpath(listname());
  const std::string backup = hostpath(backupname());
  const std::string syslist = hostfile(listname());
  const std::string sysbackup = hostfile(backupname());
  const std::size_t size = recsize();

  int in = open(syslist.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0 && errno == ENOENT) {
    listchanged = true;  // gone since the load
    return;
  }
  if (in < 0) runerror(errno, "opening " + list);
  struct stat st;
  if (fstat(in, &st) != 0) runerror(errno, "learning the attributes of " + list);
  // The size first: a list grown beyond the loaded one is never read.
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) / size != areacount) return refusesave(in);
  const std::size_t bytes = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<char[]> loaded = newbuffer(bytes);
  if (!readfull(in, loaded.get(), bytes, 0, list) || !stillloaded(loaded.get(), bytes)) return refusesave(in);

  std::string tmp;
  int out = createtemp(listname(), pendingtmp, tmp, list);
  copyowner(out, st, (st.st_mode & 0777) | S_IWUSR, tmp);
  const std::size_t block = blockrecords();
  std::unique_ptr<char[]> buf = newbuffer(block * size);
  for (int first = 1; first <= areacount; first += static_cast<int>(block)) {
    std::size_t n = 0;
    for (int i = first; i <= areacount && n < block; ++i, ++n)
      std::memcpy(buf.get() + n * size, loaded.get() + (areas[i]->recno - 1u) * size, size);
    writeall(out, buf.get(), n * size, tmp);
  }
  syncfile(out, tmp);
  closefile(out, tmp);

  // A backup that is already a second name of the loaded file stays; the
  // rename would leave the temporary name behind.
  struct stat older;
  bool backedup = lstat(sysbackup.c_str(), &older) == 0 && sameinode(older, st);
  if (!backedup && linktemp(syslist, list)) {
    struct stat linked;
    if (lstat(pendingbak.c_str(), &linked) != 0 || !sameinode(linked, st)) return refusesave(in);
  } else if (!backedup) {
    copytemp(loaded.get(), bytes, st, list);
  }
  if (!stillthere(syslist, in, st)) return refusesave(in);

  if (!pendingbak.empty()) {
    if (rename(pendingbak.c_str(), sysbackup.c_str()) != 0) filefailed(errno, "replacing the backup " + backup);
    pendingbak.clear();
  }
  if (rename(pendingtmp.c_str(), syslist.c_str()) != 0) filefailed(errno, "replacing " + list);
  pendingtmp.clear();
  closefile(in, list);
  syncdirectory(syslist, list);
  openmode = areacount > 0 ? readonly : readwrite;
}

void saveareas() {
  listchanged = false;
  savingwhat = "saving " + hostpath(listname());
  holdsignals();
  std::new_handler before = std::set_new_handler(saveoutofmemory);
  struct sigaction ignore {}, sizelimit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &sizelimit);

  savelist();

  sigaction(SIGXFSZ, &sizelimit, nullptr);
  std::set_new_handler(before);
  releasesignals();
}

}  // namespace plintago
