// The look of a save at the list, before and after: the names of the save
// and the lock on the host directory; the list file read whole and checked
// against the list that was loaded; and, once the new list is in place,
// the loaded file looked at again for another program's writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/savejob.h"
#include "console/fatal.h"

namespace plintago {

// The names of the save, and the reports it may need after the list is
// replaced, made while memory may still run out without harm.
static void namejob() {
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
}

// The lock on the host directory. Another save in this directory takes a
// few milliseconds; one that holds the lock for long is waited for ten
// seconds.
static void lockdirectory() {
  job.lockfd = faulted("open the directory") ? -1 : open(job.hostdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (job.lockfd < 0) failcall("opening the directory of ", job.list);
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

void setup() {
  namejob();
  lockdirectory();
}

// A list name that is a symbolic link stays one: the new list replaces the
// file it leads to, in that file's directory. False when the name is gone.
static bool findtarget() {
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

bool checklist() {
  job.in = faulted("open the list") ? -1 : open(job.syslist.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (job.in < 0 && errno == ENOENT) return false;  // gone since the load
  if (job.in < 0) failcall("opening ", job.list);
  if (faulted("fstat") || fstat(job.in, &job.st) != 0) failcall("learning the attributes of ", job.list);
  // The size first: a list grown beyond the loaded one is never read.
  if (!S_ISREG(job.st.st_mode) || static_cast<std::size_t>(job.st.st_size) / recsize() != areacount) return false;
  job.bytes = static_cast<std::size_t>(job.st.st_size);
  job.loaded.reset(new char[job.bytes + 1]);
  if (!readin(job.in, job.loaded.get(), job.bytes, 0, job.list) || !stillloaded(job.loaded.get(), job.bytes))
    return false;
  job.fdpath = "/proc/self/fd/" + std::to_string(job.in);
  return findtarget();
}

bool sameinode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The loaded file has the size and the time of its last change that the
// check found.
static bool untouched(const struct stat& now) {
  return now.st_size == job.st.st_size && now.st_mtim.tv_sec == job.st.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == job.st.st_mtim.tv_nsec;
}

bool stillthere(const std::string& sys) {
  struct stat now, named;
  if (faulted("fstat") || fstat(job.in, &now) != 0 || faulted("stat") || stat(sys.c_str(), &named) != 0) return false;
  return sameinode(named, job.st) && untouched(now);
}

// Reads the loaded file again block by block; allocates nothing.
bool unwritten() {
  struct stat now;
  if (faulted("fstat") || fstat(job.in, &now) != 0) failcall("learning the attributes of ", job.list);
  if (!untouched(now)) return false;
  for (std::size_t at = 0; at < job.bytes; at += job.blockbytes) {
    std::size_t n = job.bytes - at < job.blockbytes ? job.bytes - at : job.blockbytes;
    if (!readin(job.in, job.block.get(), n, static_cast<off_t>(at), job.list) ||
        std::memcmp(job.block.get(), job.loaded.get() + at, n) != 0)
      return false;
  }
  return true;
}

}  // namespace plintago
