// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the order of areas.
//
// The list file names a complete list at every moment, so a crash or a
// failure part way leaves either the loaded list or the new one:
//   1. an older backup is removed; if its name is still taken, nothing is
//      written;
//   2. the loaded file's whole records are read in one pass;
//   3. the new list is written into a temporary file in the same directory,
//      with the loaded file's owner, group and permissions (plus write
//      permission for the owner), and flushed to the disk;
//   4. the loaded file gets the backup name as a second link, and the
//      temporary file is renamed over the list file; where the file system
//      cannot link, the loaded file is renamed to the backup name and the
//      temporary file takes its place right after;
//   5. the directory is flushed.
// SIGTERM and SIGHUP wait until the save is done.
#include <fcntl.h>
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

// A buffer of n bytes, or the end with 203.
static std::unique_ptr<char[]> newbuffer(std::size_t n, const std::string& what) {
  std::unique_ptr<char[]> buf(new (std::nothrow) char[n + 1]);
  if (!buf) runerror(203, "out of memory while saving " + what);
  return buf;
}

// The record number that slot i copies; a number 0 reads from the start of
// the file, as the first record.
static std::size_t recordof(int i) { return areas[i]->recno > 0 ? areas[i]->recno : 1; }

// Creates the temporary file beside the list file, named so that it cannot
// clash with the host's files, and records it for removal on failure.
static int createtemp(const std::string& list) {
  const std::string stem = "." + std::string(listname()) + ".plintago-" + std::to_string(getpid());
  for (int attempt = 0;; ++attempt) {
    // A name left behind by a crashed run with the same process id is
    // passed over, not reused.
    std::string name = stem + (attempt ? "-" + std::to_string(attempt) : "") + ".tmp";
    std::string tmp = hostpath(name);
    int fd = open(syspath(tmp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      pendingtmp = tmp;
      return fd;
    }
    if (errno != EEXIST || attempt == 99) filefailed(errno, "creating a temporary file beside " + list);
  }
}

// The new file keeps the loaded file's owner and group where the process
// may give them, and its permission bits; the owner may always write it,
// as a new file on the host carries no read-only attribute.
static void copyowner(int fd, const struct stat& st, const std::string& tmp) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) filefailed(errno, "setting the owner of " + tmp);
    if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM)
      filefailed(errno, "setting the group of " + tmp);
  }
  if (fchmod(fd, (st.st_mode & 0777) | S_IWUSR) != 0) filefailed(errno, "setting the permissions of " + tmp);
}

// True for the failures of link that mean this file system cannot keep a
// second name for the file, so the rename route must serve.
static bool cannotlink(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK ||
         err == ENOSYS;
}

// The loaded file becomes the backup and the temporary file the list file.
static void replacelist(const std::string& list, const std::string& backup) {
  const std::string syslist = syspath(list), sysbackup = syspath(backup), systmp = syspath(pendingtmp);
  if (link(syslist.c_str(), sysbackup.c_str()) == 0) {
    if (rename(systmp.c_str(), syslist.c_str()) != 0) filefailed(errno, "renaming " + pendingtmp + " to " + list);
  } else {
    if (!cannotlink(errno)) filefailed(errno, "linking " + list + " to " + backup);
    if (rename(syslist.c_str(), sysbackup.c_str()) != 0) filefailed(errno, "renaming " + list + " to " + backup);
    if (rename(systmp.c_str(), syslist.c_str()) != 0) {
      int err = errno;
      rename(sysbackup.c_str(), syslist.c_str());  // the loaded list back under its name
      filefailed(err, "renaming " + pendingtmp + " to " + list);
    }
  }
  pendingtmp.clear();
}

// Flushes the directory, so that the new names are on the disk as well. A
// file system that cannot flush a directory refuses with EINVAL.
static void syncdirectory(const std::string& list) {
  const std::string dir = sysdirof(syspath(list));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) runerror(errno, "opening the directory of " + list);
  while (fsync(fd) != 0 && errno != EINVAL)
    if (errno != EINTR) runerror(errno, "flushing the directory of " + list);
  closefile(fd, "the directory of " + list);
}

void saveareas() {
  const std::string list = hostpath(listname());
  const std::string backup = hostpath(backupname());
  const std::size_t size = recsize();
  holdsignals();

  if (fileexists(backup)) erasefile(backup);
  if (fileexists(backup)) runerror(EEXIST, "removing the older backup " + backup);

  int in = open(syspath(list).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) runerror(errno, "opening " + list);
  struct stat st;
  if (fstat(in, &st) != 0) runerror(errno, "learning the attributes of " + list);
  std::size_t highest = 0;
  for (int i = 1; i <= areacount; ++i)
    if (recordof(i) > highest) highest = recordof(i);
  std::unique_ptr<char[]> loaded = newbuffer(highest * size, list);
  readat(in, loaded.get(), highest * size, 0, list);
  closefile(in, list);

  int out = createtemp(list);
  copyowner(out, st, pendingtmp);
  const std::size_t block = blockrecords();
  std::unique_ptr<char[]> buf = newbuffer(block * size, list);
  for (int first = 1; first <= areacount; first += static_cast<int>(block)) {
    std::size_t n = 0;
    for (int i = first; i <= areacount && n < block; ++i, ++n)
      std::memcpy(buf.get() + n * size, loaded.get() + (recordof(i) - 1) * size, size);
    writeall(out, buf.get(), n * size, pendingtmp);
  }
  syncfile(out, pendingtmp);
  closefile(out, pendingtmp);

  replacelist(list, backup);
  syncdirectory(list);
  openmode = areacount > 0 ? readonly : readwrite;
  releasesignals();
}

}  // namespace plintago
