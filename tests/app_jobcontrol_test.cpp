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


bool samemodes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// The shell's side, in the forked session leader: starts the program as a
// job in front, then obeys one command byte at a time from cmd:
//   b  take the terminal back (its line modes and a prompt), continue the job behind
//   f  give the job the terminal and continue it
//   s  the job has stopped: take the terminal back (its line modes and the
//      "Stopped" line), as a shell does when its job stops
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
    std::vector<char*> ev = cstrings(env);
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
    } else if (c == 's') {
      tcsetpgrp(0, getpgrp());
      tcsetattr(0, TCSANOW, &linemodes);
      const char stopped[] = "[1]+ Stopped   plintago\r\n$ fg\r\n";
      if (write(1, stopped, sizeof stopped - 1) < 0) _exit(99);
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

  explicit jobshell(const std::vector<std::string>& env, int rows = 25) : screen(80, rows) {
    int c[2], r[2];
    if (pipe(c) != 0 || pipe(r) != 0) throw std::runtime_error("pipe");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = static_cast<unsigned short>(rows);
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

namespace {

// A waiting screen and the keys that lead to it from the main menu, step
// by step: each step's keys, then the text it shows.
struct waitingscreen {
  const char* name;
  std::vector<std::pair<std::string, std::string>> steps;
};

std::string pcname(const testing::TestParamInfo<waitingscreen>& info) { return info.param.name; }
void PrintTo(const waitingscreen& w, std::ostream* os) { *os << w.name; }

const waitingscreen waitingscreens[] = {
    {"menu", {}},
    {"editor", {{keys::enter, "Group Name"}}},
    {"helpbox", {{keys::enter, "Group Name"}, {keys::f1, "Start/End tagging"}}},
    {"messagebox", {{keys::enter, "Group Name"}, {keys::space, "Tagging: Yes"}, {keys::altm, "Still in marking-mode"}}},
    {"savequestion",
     {{keys::enter, "Group Name"}, {keys::enter, "Tagged:    1"}, {keys::f9, "Changes: Yes"}, {keys::esc, "Save changes"}}},
};

// Brings the program from its menu to the screen, through any terminal:
// send writes keys, shows waits for a text. A lone Esc is followed by a
// pause longer than the Esc timeout.
template <typename Send, typename Shows>
void reach(const waitingscreen& w, Send send, Shows shows) {
  ASSERT_TRUE(shows("Exit program"));
  for (const auto& [k, text] : w.steps) {
    send(k);
    ASSERT_TRUE(shows(text)) << "on the way to the " << w.name;
  }
}

bool defaultcoloursat(vtscreen& s) {
  int col = s.cursorcol(), row = s.cursorrow();
  s.feed("$");
  cell c = s.at(col, row);
  return c.ch == U'$' && c.fg == defaultcolour && c.bg == defaultcolour;
}

class Suspend : public testing::TestWithParam<waitingscreen> {};

}  // namespace

// Ctrl-Z in a waiting screen under a job-control shell: the terminal is
// given back as at the end of the program and the job stops; fg takes raw
// mode back and draws the screen again, and the keys act as before.
TEST_P(Suspend, CtrlZStopsTheJobWithTheShellsModesAndFgRepaints) {
  const waitingscreen& w = GetParam();
  tempdir host;
  std::string mk = std::string(MKHOST_BIN) + " " + host.path + " 40 5";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  for (bool fromoutside : {false, true}) {
    SCOPED_TRACE(fromoutside ? "kill -TSTP" : "Ctrl-Z");
    jobshell sh(progenv(host.path.c_str()), 30);
    reach(w, [&](const std::string& k) {
      sh.send(k);
      if (k == keys::esc) sh.settle(250);
    }, [&](const std::string& t) { return sh.shows(t); });
    sh.settle(150);
    const std::vector<cell> before = cells(sh.screen);
    const int col = sh.screen.cursorcol(), row = sh.screen.cursorrow();
    ASSERT_TRUE(raw(sh.modes()));

    if (fromoutside)
      kill(sh.job, SIGTSTP);
    else
      sh.send("\x1a");
    ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) == 'T'; })) << "the job did not stop";
    sh.settle(100);
    // As at the end of the program: the shell's modes exactly, the cursor
    // at the start of the line below the screen, the terminal's own
    // colours, and the screen as it was.
    EXPECT_TRUE(samemodes(sh.modes(), sh.linemodes)) << "the modes are not the shell's";
    EXPECT_EQ(sh.screen.cursorrow(), 26);
    EXPECT_EQ(sh.screen.cursorcol(), 1);
    EXPECT_NE(sh.out.rfind("\x1b[?25h"), std::string::npos);
    EXPECT_TRUE(samecells(cells(sh.screen), before)) << sh.screen.dump();
    EXPECT_TRUE(defaultcoloursat(sh.screen));

    ASSERT_EQ(sh.order('s'), 's');
    ASSERT_TRUE(sh.shows("$ fg")) << sh.screen.dump();
    // Meanwhile the shell's work has cleared the terminal.
    sh.screen.feed("\x1b[H\x1b[2J$ fg\r\n");
    ASSERT_EQ(sh.order('f'), 'f');
    EXPECT_TRUE(sh.waitfor([&] { return raw(sh.modes()); })) << "raw mode was not taken back";
    EXPECT_TRUE(sh.waitfor([&] {
      return samecells(cells(sh.screen), before) && sh.screen.cursorcol() == col && sh.screen.cursorrow() == row;
    })) << sh.screen.dump();
    EXPECT_NE(processstate(sh.job), 'T');
  }
}

// Without job control (here the program leads its session, as under a
// terminal window with no shell between) a stop would be discarded:
// Ctrl-Z only draws the screen again, and the program goes on.
TEST_P(Suspend, WithoutJobControlCtrlZRepaintsAndTheProgramGoesOn) {
  const waitingscreen& w = GetParam();
  tempdir host;
  std::string mk = std::string(MKHOST_BIN) + " " + host.path + " 40 5";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  ptyprog p({PLINTAGO_BIN}, progenv(host.path.c_str()), 80, 30);
  reach(w, [&](const std::string& k) { k == keys::esc ? p.sendesc() : p.send(k); },
        [&](const std::string& t) { return p.waitfortext(t); });
  p.settle(150);
  const std::vector<cell> before = cells(p.screen());
  const int col = p.screen().cursorcol(), row = p.screen().cursorrow();
  p.clearoutput();
  // Something else garbles the picture first, so that the repaint shows.
  p.scribble("\x1b[2J\x1b[Hgarbled");
  p.send("\x1a");
  EXPECT_TRUE(p.waitfor([&](const vtscreen& s) { return samecells(cells(s), before); })) << p.screen().dump();
  p.settle(100);
  EXPECT_NE(p.output().find("\x1b[2J"), std::string::npos) << "no repaint";
  EXPECT_EQ(p.output().find("\x1b[?25h"), std::string::npos) << "the terminal was given back";
  EXPECT_EQ(p.screen().cursorcol(), col);
  EXPECT_EQ(p.screen().cursorrow(), row);
  EXPECT_NE(processstate(p.childpid()), 'T');
  termios t{};
  tcgetattr(p.masterfd(), &t);
  EXPECT_TRUE(raw(t));
  // The program goes on: Ctrl-L still answers with a repaint.
  p.clearoutput();
  p.send("\x0c");
  EXPECT_TRUE(p.waitfor([&](const vtscreen&) { return p.output().find("\x1b[2J") != std::string::npos; }));
  EXPECT_TRUE(p.running());
}

INSTANTIATE_TEST_SUITE_P(Screens, Suspend, testing::ValuesIn(waitingscreens), pcname);

// Stopped inside a long write (End on 15000 areas pages through the whole
// list, and the terminal is not read, so the write waits for room) and
// continued behind the shell: the rest of that write must not land on the
// shell's screen. Brought to the front, the program shows the last page.
TEST(Jobcontrol, AWriteCutByAStopDoesNotGoOnBehindTheShell) {
  tempdir host;
  std::string mk = std::string(MKHOST_BIN) + " " + host.path + " 15000 5";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  jobshell sh(progenv(host.path.c_str()));
  ASSERT_TRUE(sh.shows("Exit program")) << sh.screen.dump();
  sh.send(keys::enter);
  ASSERT_TRUE(sh.shows("Group Name")) << sh.screen.dump();
  sh.settle(150);
  // End, with nobody reading: once the job keeps sleeping, its write
  // waits for room.
  sh.send(keys::end);
  ASSERT_TRUE(stalls(sh.job, 5, 20, 300)) << "the output did not stall";
  kill(sh.job, SIGSTOP);
  ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) == 'T'; })) << "the job did not stop";
  sh.settle(200);  // what the job wrote before the stop

  ASSERT_EQ(sh.order('b'), 'b');
  ASSERT_TRUE(sh.shows("[1]+ plintago &")) << sh.screen.dump();
  const size_t prompt = sh.out.rfind("$ ");
  ASSERT_NE(prompt, std::string::npos);
  ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) != 'T'; })) << "the job was not continued";
  sh.settle(400);
  EXPECT_EQ(sh.out.substr(prompt + 2).size(), 0u) << "the job wrote behind the shell";
  EXPECT_TRUE(samemodes(sh.modes(), sh.linemodes));

  ASSERT_EQ(sh.order('f'), 'f');
  EXPECT_TRUE(sh.waitfor([&] { return raw(sh.modes()); }));
  EXPECT_TRUE(sh.shows("15000")) << sh.screen.dump();
  EXPECT_TRUE(sh.shows("Group Name")) << sh.screen.dump();
}

// Ctrl-Z while the terminal has stopped reading and the program holds
// back what it drew for 300 keys: once the terminal reads again, what was
// drawn goes out first, then the terminal is given back and the job
// stops; fg draws the same screen again.
TEST(Jobcontrol, CtrlZWhileOutputIsHeldBackSendsWhatWasDrawnFirst) {
  tempdir host;
  std::string mk = std::string(MKHOST_BIN) + " " + host.path + " 15000 5";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  jobshell sh(progenv(host.path.c_str()), 30);
  ASSERT_TRUE(sh.shows("Exit program")) << sh.screen.dump();
  sh.send(keys::enter);
  ASSERT_TRUE(sh.shows("Group Name")) << sh.screen.dump();
  sh.settle(150);
  // Nobody reads while the keys come.
  for (int run = 0; run < 10; ++run) {
    std::string downs;
    for (int i = 0; i < 30; ++i) downs += keys::down;
    sh.send(downs);
    std::this_thread::sleep_for(100ms);
  }
  sh.send("\x1a");
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(sh.waitfor([&] { return processstate(sh.job) == 'T'; })) << "the job did not stop";
  sh.settle(100);
  EXPECT_TRUE(samemodes(sh.modes(), sh.linemodes)) << "the modes are not the shell's";
  EXPECT_EQ(sh.screen.cursorrow(), 26);
  EXPECT_EQ(sh.screen.cursorcol(), 1);
  EXPECT_TRUE(defaultcoloursat(sh.screen));
  // The bar on area 301, the last row of the window, as the keys left it.
  EXPECT_EQ(sh.screen.text(2, 23, 5), "  301") << sh.screen.dump();
  EXPECT_EQ(sh.screen.at(2, 23).bg, ansi(1)) << sh.screen.dump();
  const std::vector<cell> before = cells(sh.screen);

  ASSERT_EQ(sh.order('s'), 's');
  ASSERT_TRUE(sh.shows("$ fg")) << sh.screen.dump();
  sh.screen.feed("\x1b[H\x1b[2J$ fg\r\n");
  ASSERT_EQ(sh.order('f'), 'f');
  EXPECT_TRUE(sh.waitfor([&] { return raw(sh.modes()); })) << "raw mode was not taken back";
  EXPECT_TRUE(sh.waitfor([&] { return samecells(cells(sh.screen), before); })) << sh.screen.dump();
}
