// Shared helpers of the area-file tests: a host directory with list files
// written by the sample-host writer, a list loaded and put in the order
// the editor's moves would leave, the table of system calls through which
// the tests fail, slow, interrupt and count the calls of a save, and a
// forked child that runs one load or save on a real console (a
// pseudo-terminal) so that it can be watched from outside: its exit
// status, its screen and its stderr.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "areafiles/saveareas.h"
#include "areafiles/savesystem.h"
#include "console/console.h"
#include "hostwriter.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

namespace aftest {

using namespace testing_support;

constexpr uid_t nobody = 65534;

inline std::size_t recsize(plintago::seltype s) { return s == plintago::fareas ? 391 : 405; }
inline std::string listfile(plintago::seltype s) { return s == plintago::fareas ? "FAREAS.DAT" : "MAREAS.DAT"; }
inline std::string backupfile(plintago::seltype s) { return s == plintago::fareas ? "FAREAS.BAK" : "MAREAS.BAK"; }
inline std::string listdata(plintago::seltype s, const std::vector<hostwriter::area>& a) {
  return s == plintago::fareas ? hostwriter::fareafile(a) : hostwriter::mareafile(a);
}

// ---- The calls of a save, as the tests see them ----

// What the tests do to the calls of the saves made with faultsystem: each
// call is named as below, by what it is given; the call numbered at
// (counted from 1 over all the calls of one save) fails with err; a call
// named pausebefore is slowed, and one named raisebefore preceded by a
// signal the process sends itself, the first time each comes; one named
// slowevery is slowed every time. Links and
// exchanges of two names may be refused to everybody, as a file system
// without them refuses them.
//   open: "open the directory" (the lock), then "open the directory to
//     flush"; "open a temporary file" (it creates), "open the mark" (of a
//     save in place); "open the list for writing" (in place); "open the
//     older backup" (a backup name); "open the list"
//   fsync: "fsync the directory", "fsync"; pread: "read"; write and
//   writev: "write"; renameat2: "exchange the backup", "exchange the list"
//   (by whether a name is the backup's), "rename the backup" (no replace);
//   rename: "rename the backup", "rename the list" (by the new name);
//   unlink: "unlink the older backup" (a temporary name of the backup),
//   "unlink the loaded file's name"; every other call by its own name.
// With outofmemory, the call numbered at throws std::bad_alloc instead, as
// memory running out at that moment of the save would.
struct faultplan {
  int at = 0;                         // the call that fails, 0: none
  int err = 0;                        // ... with this errno
  bool onward = false;                // ... and with it every call after it (a way back fails too)
  bool outofmemory = false;           // ... or throws std::bad_alloc
  const char* pausebefore = nullptr;  // a call slowed by pausems milliseconds
  int pausems = 0;
  const char* raisebefore = nullptr;  // a call before which raisesignal comes
  int raisesignal = 0;
  const char* slowevery = nullptr;    // a call slowed by slowus microseconds each time it comes
  int slowus = 0;
  int linkrefusal = 0;                // 0, or the errno of every hard link
  int exchangerefusal = 0;            // 0, or the errno of every exchange (EINVAL: none on this file system)

  static constexpr int maxcalls = 256;
  const char* callsmade[maxcalls] = {};  // the names of the calls of the last save, in order
  int callcount = 0;
  bool lockopened = false;               // the save opened its directory for the lock

  // The next save starts counting.
  void start() {
    callcount = 0;
    lockopened = false;
  }
  // Notes call name: the errno it is to fail with, or 0 to make it.
  int call(const char* name) {
    if (callcount < maxcalls) callsmade[callcount] = name;
    ++callcount;
    if (pausebefore && std::strcmp(pausebefore, name) == 0) {
      struct timespec ts = {pausems / 1000, (pausems % 1000) * 1000000L};
      nanosleep(&ts, nullptr);
      pausebefore = nullptr;
    }
    if (slowevery && std::strcmp(slowevery, name) == 0) {
      struct timespec ts = {slowus / 1000000, (slowus % 1000000) * 1000L};
      nanosleep(&ts, nullptr);
    }
    if (raisebefore && std::strcmp(raisebefore, name) == 0) {
      raisebefore = nullptr;
      kill(getpid(), raisesignal);
    }
    if (callcount == at && outofmemory) throw std::bad_alloc();
    return callcount == at || (onward && at > 0 && callcount > at) ? err : 0;
  }
  std::vector<std::string> calls() const {
    return std::vector<std::string>(callsmade, callsmade + std::min(callcount, maxcalls));
  }
};
inline faultplan faults;

// True when the last part of path, a leading dot left out, begins with a
// backup's name: the backup, or a temporary name of it.
inline bool backupname(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  if (*base == '.') ++base;
  return strncasecmp(base, "FAREAS.BAK", 10) == 0 || strncasecmp(base, "MAREAS.BAK", 10) == 0;
}

// A call that fails: errno set, -1.
inline int failing(int err) {
  errno = err;
  return -1;
}

namespace calls {
inline bool endswith(const char* path, const char* end) {
  const std::size_t n = std::strlen(path), k = std::strlen(end);
  return n >= k && std::strcmp(path + n - k, end) == 0;
}
inline int open(const char* path, int flags, mode_t mode) {
  const char* name = (flags & O_DIRECTORY)           ? (faults.lockopened ? "open the directory to flush" : "open the directory")
                     : (flags & O_CREAT)             ? (endswith(path, ".mark") ? "open the mark" : "open a temporary file")
                     : (flags & O_ACCMODE) != O_RDONLY ? "open the list for writing"
                     : backupname(path)              ? "open the older backup"
                                                     : "open the list";
  if (flags & O_DIRECTORY) faults.lockopened = true;
  if (int e = faults.call(name)) return failing(e);
  return ::open(path, flags, mode);
}
// A close that fails has closed the descriptor all the same, as on Linux
// (memory running out at it too).
inline int close(int fd) {
  int r = ::close(fd);
  int e = faults.call("close");
  return e ? failing(e) : r;
}
inline ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) {
  if (int e = faults.call("read")) return failing(e);
  return ::pread(fd, buf, n, offset);
}
inline ssize_t write(int fd, const void* buf, std::size_t n) {
  if (int e = faults.call("write")) return failing(e);
  return ::write(fd, buf, n);
}
inline ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (int e = faults.call("write")) return failing(e);
  return ::writev(fd, iov, count);
}
inline int fsync(int fd) {
  struct stat st;
  const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (int e = faults.call(dir ? "fsync the directory" : "fsync")) return failing(e);
  return ::fsync(fd);
}
inline int fstat(int fd, struct stat* st) {
  if (int e = faults.call("fstat")) return failing(e);
  return ::fstat(fd, st);
}
inline int stat(const char* path, struct stat* st) {
  if (int e = faults.call("stat")) return failing(e);
  return ::stat(path, st);
}
inline int lstat(const char* path, struct stat* st) {
  if (int e = faults.call("lstat")) return failing(e);
  return ::lstat(path, st);
}
inline char* realpath(const char* path, char* resolved) {
  if (int e = faults.call("realpath")) {
    errno = e;
    return nullptr;
  }
  return ::realpath(path, resolved);
}
inline ssize_t readlink(const char* path, char* buf, std::size_t n) {
  if (int e = faults.call("readlink")) return failing(e);
  return ::readlink(path, buf, n);
}
inline int symlink(const char* target, const char* path) {
  if (int e = faults.call("symlink")) return failing(e);
  return ::symlink(target, path);
}
inline int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  if (int e = faults.call("linkat")) return failing(e);
  if (faults.linkrefusal) return failing(faults.linkrefusal);
  return ::linkat(fromdir, from, todir, to, flags);
}
inline int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
  const bool exchange = flags & RENAME_EXCHANGE;
  const char* name = !exchange ? "rename the backup"
                     : backupname(from) || backupname(to) ? "exchange the backup"
                                                           : "exchange the list";
  if (int e = faults.call(name)) return failing(e);
  if (exchange && faults.exchangerefusal) return failing(faults.exchangerefusal);
  return ::renameat2(fromdir, from, todir, to, flags);
}
inline int rename(const char* from, const char* to) {
  if (int e = faults.call(backupname(to) ? "rename the backup" : "rename the list")) return failing(e);
  return ::rename(from, to);
}
inline int unlink(const char* path) {
  if (int e = faults.call(backupname(path) ? "unlink the older backup" : "unlink the loaded file's name"))
    return failing(e);
  return ::unlink(path);
}
inline int flock(int fd, int op) {
  if (int e = faults.call("flock")) return failing(e);
  return ::flock(fd, op);
}
inline int fchown(int fd, uid_t uid, gid_t gid) {
  if (int e = faults.call("fchown")) return failing(e);
  return ::fchown(fd, uid, gid);
}
inline int fchmod(int fd, mode_t mode) {
  if (int e = faults.call("fchmod")) return failing(e);
  return ::fchmod(fd, mode);
}
inline ssize_t flistxattr(int fd, char* names, std::size_t n) {
  if (int e = faults.call("flistxattr")) return failing(e);
  return ::flistxattr(fd, names, n);
}
inline ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t n) {
  if (int e = faults.call("fgetxattr")) return failing(e);
  return ::fgetxattr(fd, name, value, n);
}
inline int fsetxattr(int fd, const char* name, const void* value, std::size_t n, int flags) {
  if (int e = faults.call("fsetxattr")) return failing(e);
  return ::fsetxattr(fd, name, value, n, flags);
}
inline int fremovexattr(int fd, const char* name) {
  if (int e = faults.call("fremovexattr")) return failing(e);
  return ::fremovexattr(fd, name);
}
inline int mkdir(const char* path, mode_t mode) {
  if (int e = faults.call("mkdir")) return failing(e);
  return ::mkdir(path, mode);
}
inline int rmdir(const char* path) {
  if (int e = faults.call("rmdir")) return failing(e);
  return ::rmdir(path);
}
inline int ftruncate(int fd, off_t length) {
  if (int e = faults.call("ftruncate")) return failing(e);
  return ::ftruncate(fd, length);
}
// Inside the history directory.
inline int openat(int dir, const char* name, int flags, mode_t mode) {
  const char* what = (flags & O_CREAT) ? "open a file in the history" : "openat";
  if (int e = faults.call(what)) return failing(e);
  return ::openat(dir, name, flags, mode);
}
inline int unlinkat(int dir, const char* name, int flags) {
  if (int e = faults.call("unlink in the history")) return failing(e);
  return ::unlinkat(dir, name, flags);
}
inline int fcntllock(int fd, int cmd, struct flock* lock) {
  if (int e = faults.call("fcntl")) return failing(e);
  return ::fcntl(fd, cmd, lock);
}
}  // namespace calls

inline const plintago::savesystem faultsystem = {
    calls::open,     calls::close,    calls::pread,     calls::write,      calls::writev,  calls::fsync,
    calls::fstat,    calls::stat,     calls::lstat,     calls::realpath,   calls::readlink, calls::symlink,
    calls::linkat,   calls::renameat2, calls::rename,   calls::unlink,     calls::flock,   calls::fchown,
    calls::fchmod,   calls::flistxattr, calls::fgetxattr, calls::fsetxattr, calls::fremovexattr,
    calls::mkdir,    calls::rmdir,      calls::ftruncate, calls::openat,   calls::unlinkat, calls::fcntllock,
};

// The four ways a save can put its names in place: the loaded file's second
// name a hard link or a copy (links refused with EXDEV), and the names
// exchanged or renamed (the exchange refused with EINVAL).
struct saveroute {
  const char* what;
  int linkrefusal;
  int exchangerefusal;
};
inline constexpr saveroute saveroutes[] = {
    {"linked, exchanged", 0, 0},
    {"copied, exchanged", EXDEV, 0},
    {"linked, renamed (no exchange)", 0, EINVAL},
    {"copied, renamed (no exchange)", EXDEV, EINVAL},
};
// The next saves of this process take route r.
inline void takeroute(const saveroute& r) {
  faults.linkrefusal = r.linkrefusal;
  faults.exchangerefusal = r.exchangerefusal;
}

// ---- Hosts and lists ----

// The host of directory dir, as start-up makes it from CONCORD: bbsdir
// the directory with a backslash behind, the open mode of a fresh run.
inline plintago::host usehost(const tempdir& dir) { return plintago::makehost(dir.path); }

// Loads list s of h; a list that does not load fails the test.
inline plintago::arealist loadlist(const plintago::host& h, plintago::seltype s) {
  plintago::arealist list;
  plintago::loadresult r = plintago::loadareas(h, s, list);
  EXPECT_EQ(r.result, plintago::loadresult::loaded) << r.why << r.what;
  return list;
}

// Saves list through the tests' table of calls, as a visit's save does.
inline plintago::saveoutcome save(plintago::host& h, plintago::arealist& list) {
  faults.start();
  return plintago::saveareas(h, list, faultsystem);
}

// Puts the loaded areas into a new order as the editor's moves would.
// order[i] is the position, as loaded, of the area that goes to place i + 1.
inline void arrange(plintago::arealist& list, const std::vector<int>& order) {
  std::vector<plintago::arearec> before = list.areas;
  for (std::size_t i = 0; i < order.size(); ++i) list.areas[i] = before[static_cast<std::size_t>(order[i] - 1)];
}

// The list file that holds the records of data (whole records only) in order.
inline std::string reordered(const std::string& data, std::size_t size, const std::vector<int>& order) {
  return inorder(data, size, order);
}

// The names in a directory, "." and ".." left out, sorted.
inline std::set<std::string> listdir(const std::string& path) {
  std::set<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) throw std::runtime_error("cannot list " + path);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  closedir(d);
  return names;
}

// The descriptors this process has open now.
inline std::size_t openfds() { return listdir("/proc/self/fd").size(); }

inline struct stat statof(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st;
}

inline bool runasroot() { return geteuid() == 0; }

// Gives dir and everything directly in it to the unprivileged user, so that
// a child that drops root can work there and permissions bite.
inline void handover(const tempdir& dir) {
  if (!runasroot()) return;
  if (chown(dir.path.c_str(), nobody, nobody) != 0) throw std::runtime_error("chown failed");
  for (auto& n : listdir(dir.path))
    if (lchown((dir / n).c_str(), nobody, nobody) != 0) throw std::runtime_error("chown failed");
}

// Drops root for the unprivileged user; false when it could not.
inline bool becomenobody() {
  return !runasroot() || (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0);
}

// How a child ended, with what it showed on its terminal and wrote to stderr.
struct childend {
  int status = -1;        // wait status
  pid_t pid = -1;         // its process id, which its temporary file names hold
  bool blocked = false;   // it had to be killed after the time allowed
  bool linemode = false;  // its terminal was back in line mode with echo afterwards
  std::string screenout;  // the bytes written to its terminal
  std::string err;        // its stderr
  int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs body in a forked child on an 80 x 25 pseudo-terminal with the
// console started, as the program runs a load or a save. The child drops
// root first when asnobody is set. body returns the exit code.
inline childend inchild(const std::function<int()>& body, bool asnobody = false, int ms = 10000) {
  ptypair pty;
  int errpipe[2];
  if (pipe(errpipe) != 0) throw std::runtime_error("pipe failed");
  // Nothing buffered here may come out twice when the child exits.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(errpipe[1], 2);
    close(errpipe[0]);
    close(errpipe[1]);
    close(pty.master);
    if (asnobody && !becomenobody()) _exit(120);
    plintago::ttyin = pty.slave;
    plintago::ttyout = pty.slave;
    plintago::startconsole();
    int code = body();
    plintago::endconsole();
    _exit(code);
  }
  close(errpipe[1]);
  childend r;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool exited = false, errdone = false;
  while (!exited || !errdone) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      r.blocked = true;
    }
    if (!exited && waitpid(pid, &r.status, WNOHANG) == pid) exited = true;
    r.screenout += pty.drain(5);
    if (!errdone) {
      struct pollfd p {errpipe[0], POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buf[4096];
        ssize_t n = read(errpipe[0], buf, sizeof buf);
        if (n > 0)
          r.err.append(buf, static_cast<std::size_t>(n));
        else
          errdone = true;
      }
    }
  }
  for (std::string more; !(more = pty.drain(30)).empty();) r.screenout += more;
  close(errpipe[0]);
  r.pid = pid;
  struct termios modes {};
  r.linemode = tcgetattr(pty.slave, &modes) == 0 && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
  return r;
}

// Runs body in a forked child without a terminal, its stderr silenced;
// returns its exit code (-1 for a signal).
inline int forked(const std::function<int()>& body) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    _exit(body());
  }
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a forked child as forked does, handing it the write end of
// a pipe for a report; returns its exit code and what it reported.
inline std::pair<int, std::string> reporting(const std::function<int(int)>& body) {
  int report[2];
  if (pipe(report) != 0) return {-1, ""};
  int code = forked([&] {
    close(report[0]);
    return body(report[1]);
  });
  close(report[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  return {code, text};
}

}  // namespace aftest
