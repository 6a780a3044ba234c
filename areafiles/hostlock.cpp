// The lock of a host's saves; see hostlock.h.
#include "areafiles/hostlock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace plintago {

namespace {

// The failures with which a file system says it keeps no such lock.
bool nolocks(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF; }

// The one byte of the range lock; shared for a look.
struct flock rangeof(bool reading) {
  struct flock fl {};
  fl.l_type = reading ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = listlockbyte;
  fl.l_len = 1;
  return fl;
}

// One way of locking a descriptor: flock, or the range lock.
struct lockway {
  const savesystem& sys;
  bool range;
  bool reading;
  int take(int fd, bool wait) const {
    if (!range) return sys.flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    struct flock fl = rangeof(reading);
    return sys.fcntllock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  }
};

bool busy(int err) { return err == EWOULDBLOCK || err == EAGAIN || err == EACCES; }

// What the waiting thread and the caller share.
struct waitstate {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;       // the thread's lock call returned
  bool abandoned = false;  // the caller stopped waiting: the thread lets the lock go again
  int err = 0;
};

// Takes the lock on fd, waiting up to ms milliseconds: 0, or the errno
// (EWOULDBLOCK when the time ran out). The lock call blocks in a thread
// of its own, on a second descriptor of the same open file, with every
// signal blocked: the caller waits for it with a deadline, and a thread
// that gets the lock after the caller gave up closes its descriptor, the
// last of that open file, which lets the lock go at once.
int waitfor(const lockway& way, int fd, int ms) {
  if (way.take(fd, false) == 0) return 0;
  if (!busy(errno) || ms <= 0) return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
  const int mine = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (mine < 0) return errno;
  auto state = std::make_shared<waitstate>();
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread([state, mine, way] {
      int r;
      while ((r = way.take(mine, true)) != 0 && errno == EINTR) {
      }
      const int err = r == 0 ? 0 : errno;
      std::lock_guard<std::mutex> hold(state->m);
      ::close(mine);
      state->done = true;
      state->err = err;
      state->cv.notify_one();
    }).detach();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(mine);
    return ENOMEM;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::unique_lock<std::mutex> hold(state->m);
  if (state->cv.wait_for(hold, std::chrono::milliseconds(ms), [&] { return state->done; })) return state->err;
  state->abandoned = true;
  return EWOULDBLOCK;
}

// The process that holds a lock on the file of st, as /proc/locks tells
// it; 0 where it does not.
pid_t lockholder(const struct stat& st) {
  FILE* f = std::fopen("/proc/locks", "re");
  if (!f) return 0;
  char line[256];
  pid_t found = 0;
  while (!found && std::fgets(line, sizeof line, f)) {
    // "1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234 0 EOF"; a waiter's line
    // has "->" behind the number. An OFD lock shows pid -1.
    unsigned major = 0, minor = 0;
    unsigned long long ino = 0;
    long pid = 0;
    char type[16], kind[16], mode[16];
    if (std::strstr(line, "->")) continue;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", type, kind, mode, &pid, &major, &minor, &ino) == 7 &&
        ino == st.st_ino && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && pid > 0)
      found = static_cast<pid_t>(pid);
  }
  std::fclose(f);
  return found;
}

// Where flock is refused: each list file of h that exists, range-locked,
// in the order of the lists (so that two runs never wait for each other
// crosswise). A list replaced while its lock was awaited is locked again
// under its present file.
int lockbyrange(const host& h, const lockway& way, hostlock& lock, pid_t& holder) {
  for (seltype sel : {fareas, mareas}) {
    const std::string path = h.file(layoutof(sel).listname);
    for (int tries = 0;; ++tries) {
      ownedfd fd(way.sys.open(path.c_str(), (way.reading ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
      if (!fd && (errno == ENOENT || errno == EISDIR || errno == EACCES)) break;  // nothing there to save
      if (!fd) return errno;
      struct stat st, named;
      if (way.sys.fstat(fd.get(), &st) != 0) return errno;
      if (!S_ISREG(st.st_mode)) break;
      if (int err = waitfor(way, fd.get(), h.lockwait)) {
        if (err == EWOULDBLOCK) holder = lockholder(st);
        return err;
      }
      if (way.sys.stat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
        lock.files[lock.nfiles++] = std::move(fd);
        break;
      }
      if (tries == 99) return EWOULDBLOCK;
    }
  }
  return 0;
}

}  // namespace

bool lockhost(const host& h, const savesystem& sys, hostlock& lock, pid_t& holder, bool reading) {
  holder = 0;
  lock = hostlock();
  lock.dir = ownedfd(sys.open(h.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!lock.dir) return false;
  int err = waitfor(lockway{sys, false, reading}, lock.dir.get(), h.lockwait);
  if (err == 0) return lock.held = true;
  if (err == EWOULDBLOCK) {
    struct stat st;
    if (fstat(lock.dir.get(), &st) == 0) holder = lockholder(st);
  }
  lock.dir.reset();
  if (!nolocks(err)) return errno = err, false;
  lock.byrange = true;
  err = lockbyrange(h, lockway{sys, true, reading}, lock, holder);
  if (err == 0) return lock.held = true;
  for (ownedfd& fd : lock.files) fd.reset();
  lock.nfiles = 0;
  if (!nolocks(err)) return errno = err, false;
  // Neither lock is kept here: the save goes on unlocked.
  lock.byrange = false;
  return true;
}

bool locknewlist(const savesystem& sys, hostlock& lock, int fd) {
  if (!lock.byrange || lock.nfiles >= 3) return true;
  struct flock fl = rangeof(false);
  if (sys.fcntllock(fd, F_OFD_SETLK, &fl) != 0) return false;
  const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return false;
  lock.files[lock.nfiles++] = ownedfd(kept);
  return true;
}

std::string lockedwords(pid_t holder) {
  return "another plintago" + (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string()) +
         " is saving this host";
}

}  // namespace plintago
