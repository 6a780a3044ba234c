// The ways the program ends and the signals, each in a forked child that
// runs the console on a pseudo-terminal: the refusals at the start, the
// run-time error report, Ctrl-C and the interrupt signals, SIGTERM and
// SIGHUP (also while held), hang-up, SIGCONT and the fatal signals. The
// parent looks at the exit status, at stderr, at the terminal's modes and
// at what reached the terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "console/cleanup.h"
#include "console/console.h"
#include "console/fatal.h"
#include "support/ptyrun.h"
#include "support/sanitizer.h"
#include "support/vtscreen.h"

using namespace plintago;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// A child process with a pipe for its stderr and one to report to its
// parent.
struct child {
  pid_t pid = -1;
  int err = -1;     // the child's stderr, read end
  int report = -1;  // what the child reports, read end
  int status = -1;

  // Runs body in the child; its result is the child's exit code.
  explicit child(const std::function<int(int reportfd)>& body) {
    int e[2], r[2];
    if (pipe(e) != 0 || pipe(r) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      close(e[0]);
      close(r[0]);
      dup2(e[1], 2);
      rlimit nocore{0, 0};
      setrlimit(RLIMIT_CORE, &nocore);
      _exit(body(r[1]));
    }
    close(e[1]);
    close(r[1]);
    err = e[0];
    report = r[0];
  }
  ~child() {
    if (pid > 0 && status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(err);
    close(report);
  }

  // Waits for one report byte; 0 when none came in time.
  char awaitreport(int ms = 3000) {
    pollfd p{report, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, ms) > 0 && read(report, &c, 1) == 1) return c;
    return 0;
  }
  // Everything the child reported or wrote to stderr, once it has ended.
  static std::string readall(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  // Waits for the end; false (and the child killed) when it does not come.
  bool ended(int ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid, &status, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
};

void tell(int fd, char c) {
  ssize_t n = write(fd, &c, 1);
  (void)n;
}

// The console on the slave of pty, as a child starts it.
void startonpty(const ptypair& pty) {
  // Only the parent holds the master, so that closing it hangs up.
  close(pty.master);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TERM", "xterm", 1);
  ttyin = pty.slave;
  ttyout = pty.slave;
  startconsole();
  breakexits = false;
}

tcflag_t lflags(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t.c_lflag;
}

bool inlinemode(int fd) { return (lflags(fd) & (ICANON | ECHO)) == (ICANON | ECHO); }

bool inrawmode(int fd) { return (lflags(fd) & (ICANON | ECHO | ISIG)) == 0; }

// Colours set and a character drawn, so that the reset at the end shows.
void drawsomething() {
  setfore(yellow);
  setback(blue);
  moveto(1, 1);
  writestr("x");
}

// True when text fed behind the output shows in the terminal's own colours.
bool coloursgivenback(const std::string& output) {
  vtscreen s;
  s.feed(output);
  int col = s.cursorcol(), row = s.cursorrow();
  s.feed("Y");
  cell y = s.at(col, row);
  return y.ch == U'Y' && y.fg == defaultcolour && y.bg == defaultcolour;
}

}  // namespace

TEST(Terminal, RefusesWithOneLineWhenThereIsNoFitTerminal) {
  struct refusal {
    const char* name;
    int cols, rows;
    int pipeon;  // -1, or the standard descriptor to replace by a pipe
    const char* term;  // TERM in the child, or null to keep the test's
    const char* says;
  };
  const refusal cases[] = {
      {"standard input not a terminal", 80, 25, 0, nullptr, "standard input is not a terminal"},
      {"standard output not a terminal", 80, 25, 1, nullptr, "standard output is not a terminal"},
      {"79 x 25", 79, 25, -1, nullptr,
       "needs a terminal of at least 80 x 24 (80 x 25 shows the whole screen), this one is 79 x 25"},
      {"80 x 23", 80, 23, -1, nullptr,
       "needs a terminal of at least 80 x 24 (80 x 25 shows the whole screen), this one is 80 x 23"},
      {"79 x 24", 79, 24, -1, nullptr, "this one is 79 x 24"},
      {"70 x 20", 70, 20, -1, nullptr, "this one is 70 x 20"},
      {"a dumb terminal", 80, 25, -1, "dumb", "needs a terminal that can place the cursor, but TERM is dumb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ptypair pty(c.cols, c.rows);
    child ch([&](int) {
      ttyin = pty.slave;
      ttyout = pty.slave;
      if (c.term) setenv("TERM", c.term, 1);
      if (c.pipeon >= 0) {
        int p[2];
        if (pipe(p) != 0) return 99;
        dup2(c.pipeon == 0 ? p[0] : p[1], c.pipeon);
        if (c.pipeon == 0) ttyin = 0;
        else ttyout = 1;
      }
      startconsole();
      return 98;  // not refused
    });
    ASSERT_TRUE(ch.ended());
    ASSERT_TRUE(WIFEXITED(ch.status));
    EXPECT_EQ(WEXITSTATUS(ch.status), 1);
    std::string err = child::readall(ch.err);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.rfind("plintago: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
    // Nothing was drawn and nothing changed.
    EXPECT_EQ(pty.drain(), "");
    EXPECT_TRUE(inlinemode(pty.slave));
  }
}

TEST(Terminal, RunerrorReportsBelowTheScreenAndExitsWithTheNumber) {
  struct errcase {
    const char* name;
    std::function<void()> before;
    int row;  // the cursor's row when the report is written (a 30-row terminal)
    int col;
  };
  const errcase cases[] = {
      {"after drawing the screen", [] { drawsomething(); moveto(40, 12); }, 26, 1},
      {"after text at the start", [] { writestr("partial"); }, 2, 1},
      {"on a fresh line", [] {}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ptypair pty(80, 30);
    child ch([&](int) {
      startonpty(pty);
      c.before();
      runerror(5, "reading FAREAS.DAT");
      return 98;
    });
    ASSERT_TRUE(ch.ended());
    ASSERT_TRUE(WIFEXITED(ch.status));
    EXPECT_EQ(WEXITSTATUS(ch.status), 5);
    EXPECT_EQ(child::readall(ch.err), "Runtime error 5: reading FAREAS.DAT: Input/output error\n");
    EXPECT_TRUE(inlinemode(pty.slave));
    std::string out = pty.drain();
    vtscreen s(80, 30);
    s.feed(out);
    EXPECT_EQ(s.cursorrow(), c.row);
    EXPECT_EQ(s.cursorcol(), c.col);
    EXPECT_TRUE(coloursgivenback(out));
  }
}

TEST(Terminal, RunerrorEndsWithTheTextOfItsNumber) {
  // The system's text for an errno value; the program's own words for the
  // numbers that are not the system's, though Linux gives 100 and 101
  // meanings of its own (ENETDOWN, ENETUNREACH).
  struct { int code; const char* what; const char* line; } cases[] = {
      {28, "writing /srv/bbs\\.FAREAS.DAT.plintago-7.tmp",
       "Runtime error 28: writing /srv/bbs\\.FAREAS.DAT.plintago-7.tmp: No space left on device\n"},
      {21, "replacing the backup /srv/bbs\\FAREAS.BAK",
       "Runtime error 21: replacing the backup /srv/bbs\\FAREAS.BAK: Is a directory\n"},
      {27, "writing x", "Runtime error 27: writing x: File too large\n"},
      {100, "reading x", "Runtime error 100: reading x: the file ended before a whole record\n"},
      {101, "writing x", "Runtime error 101: writing x: less than a whole record was written\n"},
      {203, "saving x", "Runtime error 203: saving x: out of memory\n"},
      {203, "", "Runtime error 203: out of memory\n"},
      // CONCORD's bytes in what cannot drive the terminal.
      {2, "opening /srv/\x1b]0;owned\x07\x1b[2J\\FAREAS.DAT",
       "Runtime error 2: opening /srv/?]0;owned??[2J\\FAREAS.DAT: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ptypair pty;
    child ch([&](int) {
      startonpty(pty);
      runerror(c.code, c.what);
      return 98;
    });
    ASSERT_TRUE(ch.ended());
    ASSERT_TRUE(WIFEXITED(ch.status));
    EXPECT_EQ(WEXITSTATUS(ch.status), c.code);
    EXPECT_EQ(child::readall(ch.err), c.line);
  }
}

TEST(Terminal, MemoryRunningOutIsRuntimeError203) {
  SKIP_UNDER_SANITIZER(outofmemory);
  ptypair pty;
  child ch([&](int) {
    startonpty(pty);
    volatile size_t huge = std::numeric_limits<size_t>::max() / 4;
    // Kept in a volatile so that an optimising build cannot leave the
    // allocation out. The program's top level catches memory running out
    // and reports it so, as here.
    static void* volatile kept;
    try {
      kept = ::operator new(huge);
    } catch (const std::bad_alloc&) {
      runerror(203, "");
    }
    return kept ? 97 : 98;
  });
  ASSERT_TRUE(ch.ended());
  ASSERT_TRUE(WIFEXITED(ch.status));
  EXPECT_EQ(WEXITSTATUS(ch.status), 203);
  EXPECT_EQ(child::readall(ch.err), "Runtime error 203: out of memory\n");
  EXPECT_TRUE(inlinemode(pty.slave));
}

TEST(Terminal, EndprogramGivesTheTerminalBackAndExitsWithTheCode) {
  ptypair pty;
  child ch([&](int) -> int {
    startonpty(pty);
    drawsomething();
    endprogram(0);
  });
  ASSERT_TRUE(ch.ended());
  ASSERT_TRUE(WIFEXITED(ch.status));
  EXPECT_EQ(WEXITSTATUS(ch.status), 0);
  EXPECT_TRUE(inlinemode(pty.slave));
  EXPECT_TRUE(coloursgivenback(pty.drain()));
}

TEST(Terminal, CtrlCEndsTheProgramOnlyWhileBreakexitsIsSet) {
  for (bool breakon : {false, true}) {
    SCOPED_TRACE(breakon ? "breakexits true" : "breakexits false");
    ptypair pty;
    child ch([&](int report) -> int {
      startonpty(pty);
      breakexits = breakon;
      tell(report, 'R');
      for (;;) {
        waitkey();
        uint8_t code = getkey();
        tell(report, static_cast<char>(code));
        if (code == 'x') endprogram(0);
      }
    });
    ASSERT_EQ(ch.awaitreport(), 'R');
    ASSERT_EQ(write(pty.master, "\x03x", 2), 2);
    ASSERT_TRUE(ch.ended());
    ASSERT_TRUE(WIFEXITED(ch.status));
    std::string got = child::readall(ch.report);
    if (breakon) {
      EXPECT_EQ(WEXITSTATUS(ch.status), 130);
      EXPECT_EQ(got, "");
    } else {
      // Dismissed: the program goes on and reads the next key.
      EXPECT_EQ(WEXITSTATUS(ch.status), 0);
      EXPECT_EQ(got, "\x03x");
    }
    EXPECT_TRUE(inlinemode(pty.slave));
  }
}

// (SIGTSTP suspends the program at its next wait for a key; the job-control
// test has it.)
TEST(Terminal, InterruptAndTerminalStopSignalsFromOutsideAreIgnored) {
  ptypair pty;
  child ch([&](int report) {
    startonpty(pty);
    tell(report, 'R');
    waitkey();
    tell(report, static_cast<char>(getkey()));
    return 0;
  });
  ASSERT_EQ(ch.awaitreport(), 'R');
  for (int sig : {SIGINT, SIGQUIT, SIGTTIN, SIGTTOU}) kill(ch.pid, sig);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(waitpid(ch.pid, &ch.status, WNOHANG | WUNTRACED), 0) << "the child ended or stopped";
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  EXPECT_EQ(ch.awaitreport(), 'k');
  ASSERT_TRUE(ch.ended());
  EXPECT_TRUE(WIFEXITED(ch.status) && WEXITSTATUS(ch.status) == 0);
}

TEST(Terminal, SigtermAndSighupGiveTheTerminalBackAndEndByTheSignal) {
  struct sigcase {
    const char* name;
    int sig;
    std::function<void()> wait;
  };
  const sigcase cases[] = {
      {"SIGTERM in getkey", SIGTERM, [] { getkey(); }},
      {"SIGHUP in waitkey", SIGHUP, [] { waitkey(); }},
      {"SIGTERM in sleepms", SIGTERM, [] { sleepms(20000); }},
      {"SIGHUP in sleepms", SIGHUP, [] { sleepms(20000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ptypair pty;
    ASSERT_TRUE(inlinemode(pty.slave));
    child ch([&](int report) {
      startonpty(pty);
      drawsomething();
      tell(report, 'R');
      c.wait();
      return 98;
    });
    ASSERT_EQ(ch.awaitreport(), 'R');
    EXPECT_TRUE(inrawmode(pty.slave));
    kill(ch.pid, c.sig);
    ASSERT_TRUE(ch.ended()) << "the signal did not end the wait";
    ASSERT_TRUE(WIFSIGNALED(ch.status));
    EXPECT_EQ(WTERMSIG(ch.status), c.sig);
    EXPECT_TRUE(inlinemode(pty.slave));
    EXPECT_TRUE(coloursgivenback(pty.drain()));
  }
}

TEST(Terminal, SigtermEndsTheProgramWhileTheTerminalTakesNoOutput) {
  for (bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "non-blocking descriptor" : "blocking descriptor");
    ptypair pty;
    child ch([&](int report) {
      startonpty(pty);
      if (nonblocking) fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
      tell(report, 'R');
      // Nobody reads the terminal: the output soon finds no room. The row
      // changes every time, since only changed cells are sent.
      setfore(yellow);
      for (char c = 'x';; c = c == 'x' ? 'y' : 'x') {
        moveto(1, 1);
        writestr(std::string(79, c));
      }
      return 98;
    });
    ASSERT_EQ(ch.awaitreport(), 'R');
    // The loop only sleeps while it waits for room; once it keeps sleeping,
    // the terminal is full.
    ASSERT_TRUE(stalls(ch.pid, 5, 20, 300)) << "the output did not stall";
    kill(ch.pid, SIGTERM);
    ASSERT_TRUE(ch.ended()) << "the stalled terminal kept SIGTERM from acting";
    ASSERT_TRUE(WIFSIGNALED(ch.status));
    EXPECT_EQ(WTERMSIG(ch.status), SIGTERM);
    EXPECT_TRUE(inlinemode(pty.slave));
    // The file description, shared with the shell, keeps its blocking mode.
    EXPECT_EQ((fcntl(pty.slave, F_GETFL) & O_NONBLOCK) != 0, nonblocking);
  }
}

TEST(Terminal, HeldSigtermActsWhenTheHoldIsReleased) {
  ptypair pty;
  child ch([&](int report) {
    startonpty(pty);
    {
      signalhold hold;
      tell(report, 'R');
      // The list file is being written: the pause and a key read must not
      // end the program now.
      sleepms(300);
      tell(report, 'S');
      hold.release();
    }
    tell(report, 'A');  // not reached
    return 0;
  });
  ASSERT_EQ(ch.awaitreport(), 'R');
  kill(ch.pid, SIGTERM);
  ASSERT_TRUE(ch.ended());
  ASSERT_TRUE(WIFSIGNALED(ch.status));
  EXPECT_EQ(WTERMSIG(ch.status), SIGTERM);
  EXPECT_EQ(child::readall(ch.report), "S");
  EXPECT_TRUE(inlinemode(pty.slave));
}

TEST(Terminal, HoldsNestAndTheOutermostReleases) {
  // The shell holds around a save and its report; the save's own hold
  // ends first, and the signal still waits for the report.
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "with the console" : "without the console");
    ptypair pty;
    child ch([&](int report) {
      if (console) startonpty(pty);
      {
        signalhold outer;
        {
          signalhold inner;
          tell(report, 'R');
          sleepms(200);
          inner.release();
        }
        tell(report, 'I');
        sleepms(100);
        tell(report, 'S');
        outer.release();
      }
      tell(report, 'A');  // not reached
      return 0;
    });
    ASSERT_EQ(ch.awaitreport(), 'R');
    kill(ch.pid, SIGTERM);
    ASSERT_TRUE(ch.ended());
    ASSERT_TRUE(WIFSIGNALED(ch.status)) << ch.status;
    EXPECT_EQ(WTERMSIG(ch.status), SIGTERM);
    EXPECT_EQ(child::readall(ch.report), "IS");
  }
}

TEST(Terminal, AHoldMakesAWriteBeyondTheFileSizeLimitFail) {
  // In every mode: with the console (whose handlers note SIGXFSZ) and
  // without it (where the hold catches the signals itself). The write
  // fails with EFBIG, and the program goes on afterwards.
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "with the console" : "without the console");
    tempdir dir;
    ptypair pty;
    child ch([&](int report) {
      if (console) startonpty(pty);
      rlimit lim = {1000, 1000};
      setrlimit(RLIMIT_FSIZE, &lim);
      int fd = open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const std::string data(4000, 'x');
      {
        signalhold hold;
        ssize_t first = write(fd, data.data(), data.size());
        errno = 0;
        ssize_t second = write(fd, data.data(), data.size());
        tell(report, first == 1000 && second < 0 && errno == EFBIG ? 'E' : 'W');
      }
      tell(report, 'A');
      return 0;
    });
    ASSERT_TRUE(ch.ended());
    ASSERT_TRUE(WIFEXITED(ch.status)) << ch.status;
    EXPECT_EQ(WEXITSTATUS(ch.status), 0);
    EXPECT_EQ(child::readall(ch.report), "EA");
  }
}

TEST(Terminal, AHangUpEndsTheProgramLikeSighup) {
  ptypair pty;
  child ch([&](int report) {
    startonpty(pty);
    tell(report, 'R');
    waitkey();
    getkey();
    return 98;
  });
  ASSERT_EQ(ch.awaitreport(), 'R');
  close(pty.master);
  pty.master = -1;
  ASSERT_TRUE(ch.ended());
  ASSERT_TRUE(WIFSIGNALED(ch.status));
  EXPECT_EQ(WTERMSIG(ch.status), SIGHUP);
}

TEST(Terminal, SigcontPutsTheTerminalBackIntoRawMode) {
  ptypair pty;
  child ch([&](int report) {
    startonpty(pty);
    tell(report, 'R');
    waitkey();
    tell(report, static_cast<char>(getkey()));
    return 0;
  });
  ASSERT_EQ(ch.awaitreport(), 'R');
  kill(ch.pid, SIGSTOP);
  int st = 0;
  ASSERT_EQ(waitpid(ch.pid, &st, WUNTRACED), ch.pid);
  ASSERT_TRUE(WIFSTOPPED(st));
  // A shell takes the terminal meanwhile and puts it into line mode.
  termios t{};
  tcgetattr(pty.slave, &t);
  t.c_lflag |= ICANON | ECHO | ISIG;
  tcsetattr(pty.slave, TCSANOW, &t);
  kill(ch.pid, SIGCONT);
  bool raw = false;
  for (int i = 0; i < 200 && !raw; ++i) {
    std::this_thread::sleep_for(10ms);
    raw = inrawmode(pty.slave);
  }
  EXPECT_TRUE(raw);
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  EXPECT_EQ(ch.awaitreport(), 'k');
  ASSERT_TRUE(ch.ended());
}

TEST(Terminal, AFatalSignalGivesTheTerminalBackAndDiesOfIt) {
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
    SCOPED_TRACE(strsignal(sig));
    ptypair pty;
    child ch([&](int) {
      startonpty(pty);
      drawsomething();
      if (sig == SIGABRT) std::abort();
      raise(sig);
      return 98;
    });
    ASSERT_TRUE(ch.ended());
    ASSERT_TRUE(WIFSIGNALED(ch.status));
    EXPECT_EQ(WTERMSIG(ch.status), sig);
    EXPECT_TRUE(inlinemode(pty.slave));
    EXPECT_TRUE(coloursgivenback(pty.drain()));
  }
}

// A line feed on row 25 of a taller terminal narrows the scroll region to
// the 80 x 25 screen for the one write. A SIGTERM that ends the program
// inside that write, with the region narrowed, must still leave the
// terminal scrolling as a whole: the way out resets the region. The
// program scrolls without end on a terminal nobody reads; each time its
// write has stalled it is stopped and looked at, until a stall falls
// inside the narrowed stretch.
TEST(Terminal, AWayOutInsideAScrollGivesTheWholeTerminalBackAsScrollRegion) {
  ptypair pty(80, 30);
  child ch([&](int report) {
    startonpty(pty);
    drawsomething();
    moveto(1, 25);
    writestr("x");
    tell(report, 'R');
    for (;;) newline();
    return 98;
  });
  ASSERT_EQ(ch.awaitreport(), 'R');
  std::string out;
  bool inside = false;
  for (int round = 0; round < 200 && !inside; ++round) {
    ASSERT_TRUE(stalls(ch.pid, 3, 5, 400)) << "the output did not stall";
    kill(ch.pid, SIGSTOP);
    int st = 0;
    ASSERT_EQ(waitpid(ch.pid, &st, WUNTRACED), ch.pid);
    out += pty.drain(20);
    size_t narrowed = out.rfind("\x1b[1;25r"), whole = out.rfind("\x1b[r");
    inside = narrowed != std::string::npos && (whole == std::string::npos || whole < narrowed);
    if (inside) kill(ch.pid, SIGTERM);
    kill(ch.pid, SIGCONT);
  }
  ASSERT_TRUE(inside) << "no stall fell inside a narrowed scroll region";
  ASSERT_TRUE(ch.ended());
  ASSERT_TRUE(WIFSIGNALED(ch.status));
  EXPECT_EQ(WTERMSIG(ch.status), SIGTERM);
  out += pty.drain(50);
  vtscreen s(80, 30);
  s.feed(out);
  // The cursor below the screen, and a line feed on row 25 moves it down
  // instead of scrolling the screen's rows.
  EXPECT_EQ(s.cursorrow(), 26);
  s.feed("\x1b[25H\n");
  EXPECT_EQ(s.cursorrow(), 26);
}

// Every way out puts right the names on the clean-up list: the normal
// end, the run-time error report, a signal that ends the program (also
// one held without the terminal, which takes effect when the hold ends)
// and a crash. A name is removed, or put back under the name it is to go
// back to.
std::optional<signalhold> heldwithoutconsole;

TEST(Terminal, EveryWayOutRemovesTheSavesTemporaryFiles) {
  struct wayout {
    const char* name;
    bool console;
    std::function<void()> act;  // runs with the names registered
    int signal;                 // sent once the child is ready, 0 for none
    int endsig;                 // the signal the child dies of, 0 for an exit
  };
  const wayout cases[] = {
      {"endprogram", true, [] { endprogram(0); }, 0, 0},
      {"runerror", true, [] { runerror(28, "writing x"); }, 0, 0},
      {"SIGUSR1 in getkey", true, [] { getkey(); }, SIGUSR1, SIGUSR1},
      {"SIGXCPU in getkey", true, [] { getkey(); }, SIGXCPU, SIGXCPU},
      {"a crash", true, [] { raise(SIGSEGV); }, 0, SIGSEGV},
      {"SIGALRM held by a save without the terminal", false,
       [] {
         sleepms(200);
         heldwithoutconsole->release();
       },
       SIGALRM, SIGALRM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    const std::string list = dir / ".FAREAS.DAT.plintago-1.tmp", bak = dir / ".FAREAS.BAK.plintago-1.tmp";
    const std::string older = dir / ".FAREAS.BAK.old.plintago-1.tmp", backup = dir / "FAREAS.BAK";
    writefile(list, "new list");
    writefile(bak, "loaded list");
    writefile(older, "older backup");
    writefile(backup, "loaded list");
    ptypair pty;
    child ch([&](int report) {
      if (c.console) startonpty(pty);
      if (addcleanup(list) < 0 || addcleanup(bak) < 0 || addcleanup(older, backup) < 0) return 97;
      // A name settled: no way out touches it.
      const std::string kept = dir / "kept";
      writefile(kept, "kept");
      dropcleanup(addcleanup(kept));
      // Without the terminal the save's hold is what catches the signals.
      if (!c.console) heldwithoutconsole.emplace();
      tell(report, 'R');
      if (c.signal) std::this_thread::sleep_for(50ms);
      c.act();
      return 98;
    });
    ASSERT_EQ(ch.awaitreport(), 'R');
    if (c.signal) kill(ch.pid, c.signal);
    ASSERT_TRUE(ch.ended());
    if (c.endsig) {
      ASSERT_TRUE(WIFSIGNALED(ch.status)) << ch.status;
      EXPECT_EQ(WTERMSIG(ch.status), c.endsig);
    } else {
      EXPECT_TRUE(WIFEXITED(ch.status));
      EXPECT_NE(WEXITSTATUS(ch.status), 98);
    }
    EXPECT_FALSE(fileexists(list));
    EXPECT_FALSE(fileexists(bak));
    EXPECT_FALSE(fileexists(older));
    EXPECT_EQ(readfile(backup), "older backup");
    EXPECT_EQ(readfile(dir / "kept"), "kept");
    if (c.console) {
      EXPECT_TRUE(inlinemode(pty.slave));
    }
  }
}
