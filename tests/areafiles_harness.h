// Shared helpers of the area-file tests: a host directory with list files
// written by the sample-host writer, the entries as the editor leaves them
// after moves, and a forked child that runs one load or save on a real
// console (a pseudo-terminal) so that the ways the program ends can be
// watched from outside: its exit status, its screen and its stderr.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/savefaults.h"
#include "console/console.h"
#include "hostwriter.h"
#include "shell/program.h"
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
  plintago::linkrefusal = r.linkrefusal;
  plintago::exchangerefusal = r.exchangerefusal;
}

// Points the program at dir (bbsdir ending in a backslash, as start-up
// makes it) and list s, with the open mode of a fresh run.
inline void usehost(const tempdir& dir, plintago::seltype s) {
  plintago::bbsdir = dir.path + "\\";
  plintago::sel = s;
  plintago::openmode = plintago::readwrite;
}

// Frees the entries of the last load, as the editor does at the end of a visit.
inline void freeareas() {
  for (int i = 1; i <= plintago::areacount; ++i) {
    delete plintago::areas[i];
    plintago::areas[i] = nullptr;
  }
}

// Puts the loaded areas into a new order as the editor's moves would:
// whole entry contents are copied, the references in the slots stay.
// order[i] is the position, as loaded, of the area that goes to slot i + 1.
inline void arrange(const std::vector<int>& order) {
  std::vector<plintago::arearec> before;
  for (int i = 1; i <= plintago::areacount; ++i) before.push_back(*plintago::areas[i]);
  for (std::size_t i = 0; i < order.size(); ++i) *plintago::areas[i + 1] = before[static_cast<std::size_t>(order[i] - 1)];
}

// The list file that holds the records of data (whole records only) in order.
inline std::string reordered(const std::string& data, std::size_t size, const std::vector<int>& order) {
  std::string out;
  for (int r : order) out += data.substr(static_cast<std::size_t>(r - 1) * size, size);
  return out;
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
// root first when asnobody is set. body returns the exit code for the case
// that it comes back; the operations under test usually end the child
// themselves.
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
    if (asnobody && runasroot() && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(120);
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

// The child's screen: its terminal output fed into a terminal emulator.
struct shownscreen {
  vtscreen screen;
  explicit shownscreen(const childend& r) { screen.feed(r.screenout); }
};

// Fills the whole screen with coloured text, so that a clear shows.
inline void paintscreen() {
  plintago::setfore(plintago::yellow);
  plintago::setback(plintago::blue);
  for (uint8_t row = 1; row <= 25; ++row) {
    plintago::moveto(1, row);
    plintago::writestr(std::string(80, '#'));
  }
}

}  // namespace aftest
