// Stopped and continued as a job of a shell: the built program runs in a
// process group of its own on a pseudo-terminal, under a small stand-in
// for a job-control shell (a forked child, the session leader, that hands
// the terminal to the job and takes it back as bash does for fg and bg).
// Continued behind the shell, the program leaves the terminal alone;
// brought to the front, it takes raw mode back and repaints.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The state letter of a process (R running, S sleeping, T stopped).
char processstate(pid_t pid) {
  std::string stat;
  try {
    stat = readfile("/proc/" + std::to_string(pid) + "/stat");
  } catch (...) {
    return '?';
  }
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

bool samemodes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// The shell's side, in the forked session leader: starts the program as a
// job in front, then obeys one command byte at a time from cmd:
//   b  take the terminal back (its line modes and a prompt), continue the job behind
//   f  give the job the terminal and continue it
// and reports each step done on rep ('P' and the job's pid first).
[[noreturn]] void shellside(int cmd, int rep, const std::vector<std::string>& env) {
  signal(SIGTTOU, SIG_IGN);  // a shell in the background still sets the terminal
  termios linemodes{};
  tcgetattr(0, &linemodes);
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    std::vector<char*> ev;
    for (auto& e : env) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    char* av[] = {const_cast<char*>(PLINTAGO_BIN), nullptr};
    execve(av[0], av, ev.data());
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(0, job);
  std::string pid = "P" + std::to_string(job) + "\n";
  if (write(rep, pid.data(), pid.size()) < 0) _exit(99);
  char c;
  while (read(cmd, &c, 1) == 1) {
    if (c == 'b') {
      tcsetpgrp(0, getpgrp());
      tcsetattr(0, TCSANOW, &linemodes);
      const char prompt[] = "\r\n[1]+ Stopped   plintago\r\n$ bg\r\n[1]+ plintago &\r\n$ ";
      if (write(1, prompt, sizeof prompt - 1) < 0) _exit(99);
      kill(-job, SIGCONT);
    } else if (c == 'f') {
      tcsetpgrp(0, job);
      kill(-job, SIGCONT);
    }
    if (write(rep, &c, 1) < 0) _exit(99);
  }
  int status = 0;
  waitpid(job, &status, 0);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
}

struct jobshell {
  int master = -1;
  pid_t shell = -1;
  pid_t job = -1;
  int cmd = -1, rep = -1;
  vtscreen screen;
  std::string out;
  termios linemodes{};

  explicit jobshell(const std::vector<std::string>& env) {
    int c[2], r[2];
    if (pipe(c) != 0 || pipe(r) != 0) throw std::runtime_error("pipe");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    shell = forkpty(&master, nullptr, nullptr, &ws);
    if (shell < 0) throw std::runtime_error("forkpty");
    if (shell == 0) {
      close(c[1]);
      close(r[0]);
      shellside(c[0], r[1], env);
    }
    close(c[0]);
    close(r[1]);
    cmd = c[1];
    rep = r[0];
    tcgetattr(master, &linemodes);
    std::string line;
    char ch;
    while (line.empty() || line.back() != '\n') {
      if (read(rep, &ch, 1) != 1) throw std::runtime_error("the shell did not start the job");
      line += ch;
    }
    job = std::atoi(line.c_str() + 1);
  }
  ~jobshell() {
    if (job > 0) kill(job, SIGKILL);
    close(cmd);
    if (shell > 0) {
      kill(shell, SIGKILL);
      waitpid(shell, nullptr, 0);
    }
    close(master);
    close(rep);
  }

  // Reads the terminal for up to ms, until cond holds.
  bool waitfor(const std::function<bool()>& cond, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
          out.append(buf, static_cast<size_t>(n));
          screen.feed(std::string_view(buf, static_cast<size_t>(n)));
        }
      }
    }
    return true;
  }
  bool shows(const std::string& text, int ms = 5000) {
    return waitfor([&] { return screen.dump().find(text) != std::string::npos; }, ms);
  }
  void settle(int ms) { waitfor([] { return false; }, ms); }
  void send(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  char order(char c) {
    if (write(cmd, &c, 1) != 1) return 0;
    pollfd p{rep, POLLIN, 0};
    char done = 0;
    if (poll(&p, 1, 5000) > 0 && read(rep, &done, 1) == 1) return done;
    return 0;
  }
  termios modes() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
};

std::vector<cell> cells(const vtscreen& s) {
  std::vector<cell> v;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) v.push_back(s.at(c, r));
  return v;
}

bool samecells(const std::vector<cell>& a, const std::vector<cell>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].fg != b[i].fg || a[i].bg != b[i].bg) return false;
  return true;
}

}  // namespace

TEST(Jobcontrol, BehindTheShellTheTerminalIsLeftAloneInFrontItIsTakenBack) {
  tempdir host;
  std::string mk = std::string(MKHOST_BIN) + " " + host.path + " 40 5";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  jobshell sh(progenv(host.path.c_str()));
  ASSERT_TRUE(sh.shows("Exit program")) << sh.screen.dump();
  sh.send(keys::enter);
  ASSERT_TRUE(sh.shows("Group Name")) << sh.screen.dump();
  sh.send(keys::down + keys::space + keys::down);
  ASSERT_TRUE(sh.shows("Tagged:    2")) << sh.screen.dump();
  sh.settle(150);
  const std::vector<cell> before = cells(sh.screen);
  EXPECT_TRUE(raw(sh.modes()));

  kill(sh.job, SIGSTOP);
  ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) == 'T'; })) << "the job did not stop";

  // bg: the shell has the terminal in its line modes and has written its
  // lines; the job runs on behind it.
  ASSERT_EQ(sh.order('b'), 'b');
  ASSERT_TRUE(sh.shows("[1]+ plintago &")) << sh.screen.dump();
  ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) != 'T'; })) << "the job was not continued";
  size_t shellbytes = sh.out.size();
  sh.settle(400);
  EXPECT_TRUE(samemodes(sh.modes(), sh.linemodes)) << "the modes changed behind the shell";
  EXPECT_EQ(sh.out.size(), shellbytes) << "the job wrote from behind the shell";
  EXPECT_NE(processstate(sh.job), 'T');
  EXPECT_NE(processstate(sh.job), 'Z');

  // fg: raw mode again, and the screen as it was, over the shell's lines.
  ASSERT_EQ(sh.order('f'), 'f');
  EXPECT_TRUE(sh.waitfor([&] { return raw(sh.modes()); })) << "raw mode was not taken back";
  EXPECT_TRUE(sh.waitfor([&] { return samecells(cells(sh.screen), before); })) << sh.screen.dump();
  EXPECT_EQ(sh.screen.cursorcol(), 1);
  EXPECT_EQ(sh.screen.cursorrow(), 2);

  // The keys act as before.
  sh.send(keys::space);
  EXPECT_TRUE(sh.shows("Tagging: No")) << sh.screen.dump();
}

TEST(Jobcontrol, StoppedAndContinuedInFrontTheScreenIsDrawnAgain) {
  tempdir host;
  std::string mk = std::string(MKHOST_BIN) + " " + host.path + " 40 5";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  jobshell sh(progenv(host.path.c_str()));
  ASSERT_TRUE(sh.shows("Exit program")) << sh.screen.dump();
  sh.settle(150);
  const std::vector<cell> before = cells(sh.screen);
  kill(sh.job, SIGSTOP);
  ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) == 'T'; }));
  // Meanwhile something else writes on the terminal and sets line mode.
  termios t = sh.modes();
  t.c_lflag |= ICANON | ECHO;
  tcsetattr(sh.master, TCSANOW, &t);
  sh.screen.feed("\x1b[2J\x1b[Hmessage from the system");
  kill(sh.job, SIGCONT);
  EXPECT_TRUE(sh.waitfor([&] { return raw(sh.modes()); }));
  EXPECT_TRUE(sh.waitfor([&] { return samecells(cells(sh.screen), before); })) << sh.screen.dump();
}

TEST(Jobcontrol, EndedWhileBehindTheShellTheTerminalStaysTheShells) {
  tempdir host;
  std::string mk = std::string(MKHOST_BIN) + " " + host.path + " 40 5";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  for (int sig : {SIGTERM, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    jobshell sh(progenv(host.path.c_str()));
    ASSERT_TRUE(sh.shows("Exit program")) << sh.screen.dump();
    sh.settle(150);
    kill(sh.job, SIGSTOP);
    ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) == 'T'; })) << "the job did not stop";
    ASSERT_EQ(sh.order('b'), 'b');
    ASSERT_TRUE(sh.shows("[1]+ plintago &")) << sh.screen.dump();
    ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) != 'T'; })) << "the job was not continued";
    sh.settle(200);
    const size_t shellbytes = sh.out.size();
    const int col = sh.screen.cursorcol(), row = sh.screen.cursorrow();

    // A shutdown, or a crash, of the job behind the shell: the shell's
    // modes, its cursor and its lines stay as they are.
    kill(sh.job, sig);
    ASSERT_TRUE(sh.waitfor([&] {
      char s = processstate(sh.job);
      return s == 'Z' || s == '?';
    })) << "the job did not end";
    sh.settle(200);
    EXPECT_TRUE(samemodes(sh.modes(), sh.linemodes)) << "the modes changed behind the shell";
    EXPECT_EQ(sh.out.substr(shellbytes), "") << "the job wrote from behind the shell";
    EXPECT_EQ(sh.screen.cursorcol(), col);
    EXPECT_EQ(sh.screen.cursorrow(), row);
  }
}
