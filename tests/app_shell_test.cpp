// The program shell seen from a terminal: start-up and CONCORD, the frame,
// the main menu and its keys, the exit banner, and every way the program
// gives the terminal back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

const std::string hline = "\u2500";

// A sample host in a temporary directory.
struct host {
  tempdir dir;
  host() {
    std::string cmd = std::string(MKHOST_BIN) + " " + dir.path + " 30 20";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
};

std::vector<std::string> prog() { return {PLINTAGO_BIN}; }

// Waits for the menu and then for the rest of its box to arrive.
bool menuopen(ptyprog& p) {
  bool shown = p.waitfor(menushown);
  p.settle(100);
  return shown;
}

// The highlighted item: the one whose line starts with ►, or 0.
int highlighted(const vtscreen& s) {
  int found = 0;
  for (int k = 1; k <= 3; ++k)
    if (s.at(26, 10 + k).ch == U'\u25BA') found = found ? -1 : k;
  return found;
}

struct segment {
  int row, from, to;
  const char* glyph;  // UTF-8 of the one glyph every cell holds, or nullptr for "any"
  int fg, bg;         // PC colours, -1 for "any"
};

void expectsegments(const vtscreen& s, const std::vector<segment>& segs) {
  for (const auto& g : segs)
    for (int c = g.from; c <= g.to; ++c) {
      cell x = s.at(c, g.row);
      SCOPED_TRACE("column " + std::to_string(c) + ", row " + std::to_string(g.row));
      if (g.glyph) {
        EXPECT_EQ(utf8(x.ch), g.glyph);
      }
      if (g.fg >= 0) {
        EXPECT_EQ(x.fg, ansi(g.fg));
      }
      if (g.bg >= 0) {
        EXPECT_EQ(x.bg, ansi(g.bg));
      }
    }
}

}  // namespace

TEST(Concord, MissingOrEmptyPrintsTheMessageAtTheCursorAndEndsWithOne) {
  const std::string how = "; it names the host directory, the one that holds FAREAS.DAT and MAREAS.DAT: "
                          "CONCORD=/path/to/host plintago\n";
  struct { const char* name; std::vector<std::string> env; std::string said; } cases[] = {
      {"missing", progenv(nullptr), "plintago: no CONCORD in the environment (its name in any case)" + how},
      {"empty", progenv(""), "plintago: CONCORD is empty" + how},
      {"first match empty", [] { auto e = progenv(nullptr); e.push_back("concord="); e.push_back("CONCORD=/tmp"); return e; }(),
       "plintago: CONCORD is empty" + how},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard error in a file of its own, so that the screen shows the
    // program's output alone.
    tempdir errs;
    ptyprog p({"/bin/sh", "-c", std::string("exec ") + PLINTAGO_BIN + " 2>" + errs / "stderr"}, c.env);
    int status = p.waitexit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string msg = "Error: CONCORD-variable missing in environment!";
    EXPECT_EQ(p.screen().rowtext(1), msg);
    // Written in the terminal's own colours, followed by a line break,
    // with nothing cleared or framed before it.
    EXPECT_EQ(p.screen().at(1, 1).fg, defaultcolour);
    EXPECT_EQ(p.screen().at(1, 1).bg, defaultcolour);
    EXPECT_EQ(p.screen().cursorrow(), 2);
    EXPECT_EQ(p.screen().cursorcol(), 1);
    size_t at = p.output().find(msg);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(p.output().find('\x1b'), p.output().find('\x1b', at)) << "escape sequence before the message";
    EXPECT_EQ(p.output().substr(at + msg.size(), 2), "\r\n");
    // What was looked for and how to set it, once the terminal is given back.
    EXPECT_EQ(readfile(errs / "stderr"), c.said);
  }
  // On the terminal, the line stands below the message.
  ptyprog p(prog(), progenv(nullptr));
  ASSERT_TRUE(WIFEXITED(p.waitexit()));
  EXPECT_EQ(p.screen().rowtext(1), "Error: CONCORD-variable missing in environment!");
  EXPECT_EQ(p.screen().runon(2) + "\n", cases[0].said) << p.screen().dump();
  const std::size_t said = p.output().find("plintago: no CONCORD");
  ASSERT_NE(said, std::string::npos);
  EXPECT_NE(p.output().rfind("\x1b[?25h", said), std::string::npos) << "the terminal was not given back before the line";
}

TEST(Concord, NameIsFoundInAnyCase) {
  host h;
  for (const char* name : {"concord", "Concord", "CONCORD"}) {
    SCOPED_TRACE(name);
    auto env = progenv(nullptr);
    env.push_back(std::string(name) + "=" + h.dir.path);
    ptyprog p(prog(), env);
    EXPECT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  }
}

TEST(Frame, RowsOneToThreeAndTheGreyBars) {
  host h;
  ptyprog p(prog(), progenv(h.dir.path.c_str()));
  ASSERT_TRUE(menuopen(p)) << p.screen().dump();
  const auto& s = p.screen();
  expectsegments(s, {
      {1, 1, 1, " ", -1, 1},
      {1, 2, 42, "\u2500", 0, 1},
      {1, 43, 55, "\u2500", 3, 1},
      {1, 56, 79, "\u2500", 10, 1},
      {1, 80, 80, " ", -1, 1},
      {2, 1, 1, "\u2588", 1, 1},
      {2, 2, 6, " ", 15, 1},
      {2, 7, 7, "\u25B2", 15, 1},
      {2, 8, 8, "\u25BC", 15, 1},
      {2, 31, 31, "\u25B2", 15, 1},
      {2, 32, 32, "\u25BC", 15, 1},
      {2, 74, 80, " ", 15, 1},
      {3, 1, 1, " ", -1, 1},
      {3, 2, 25, "\u2500", 10, 1},
      {3, 26, 38, "\u2500", 3, 1},
      {3, 39, 79, "\u2500", 0, 1},
      {3, 80, 80, " ", -1, 1},
      {4, 1, 80, " ", -1, 7},
      {24, 1, 80, " ", -1, 7},
      {25, 1, 80, " ", -1, 7},
  });
  EXPECT_EQ(s.text(10, 2, 20), "Dovra-Plintago V1.10");
  for (int c = 2; c <= 73; ++c) EXPECT_EQ(s.at(c, 2).fg, ansi(15)) << "column " << c;
  // The credit text fills columns 35 to 73.
  EXPECT_EQ(s.text(33, 2, 2), "  ");
  EXPECT_NE(s.at(35, 2).ch, U' ');
  EXPECT_NE(s.at(73, 2).ch, U' ');
  // The cursor waits on the blue block at the start of the title line.
  EXPECT_EQ(s.cursorcol(), 1);
  EXPECT_EQ(s.cursorrow(), 2);
}

TEST(Menu, BoxCellByCell) {
  host h;
  ptyprog p(prog(), progenv(h.dir.path.c_str()));
  ASSERT_TRUE(menuopen(p)) << p.screen().dump();
  const auto& s = p.screen();
  const char* v = "\u2502";
  expectsegments(s, {
      {9, 24, 24, "\u250C", 2, 1},
      {9, 25, 28, "\u2500", 2, 1},
      {9, 29, 42, "\u2500", 10, 1},
      {9, 43, 56, "\u2500", 14, 1},
      {9, 57, 57, "\u2510", 14, 1},
      {10, 24, 24, v, 2, 1},
      {10, 25, 56, " ", -1, 1},
      {10, 57, 57, v, 14, 1},
      {11, 24, 24, v, 10, 1},
      {11, 25, 25, " ", -1, 1},
      {11, 26, 26, "\u25BA", 14, 4},
      {11, 27, 54, nullptr, 14, 4},
      {11, 55, 55, "\u25C4", 14, 4},
      {11, 56, 56, " ", -1, 1},
      {11, 57, 57, v, 14, 1},
      {12, 24, 24, v, 10, 1},
      {12, 27, 54, nullptr, 15, 1},
      {12, 57, 57, v, 10, 1},
      {13, 24, 24, v, 14, 1},
      {13, 27, 54, nullptr, 15, 1},
      {13, 57, 57, v, 10, 1},
      {14, 24, 24, v, 14, 1},
      {14, 25, 56, " ", -1, 1},
      {14, 57, 57, v, 2, 1},
      {15, 24, 24, "\u2514", 14, 1},
      {15, 25, 38, "\u2500", 14, 1},
      {15, 39, 52, "\u2500", 10, 1},
      {15, 53, 56, "\u2500", 2, 1},
      {15, 57, 57, "\u2518", 2, 1},
      // The black margin to the right and below.
      {10, 58, 59, " ", -1, 0},
      {15, 58, 59, " ", -1, 0},
      {16, 26, 59, " ", -1, 0},
  });
  EXPECT_EQ(s.text(27, 11, 28), "      Move File-Areas       ");
  EXPECT_EQ(s.text(26, 12, 30), " " + std::string("      Move Mail-Areas       ") + " ");
  EXPECT_EQ(s.text(26, 13, 30), " " + std::string("       Exit program         ") + " ");
}

TEST(Menu, KeysMoveTheHighlightWithoutWrapping) {
  using namespace keys;
  struct step { std::string keys; int item; };
  // One run of the menu; each step's keys, then the item highlighted.
  std::vector<step> steps = {
      {up, 1},       {down, 2},     {down, 3},   {down, 3},   {up, 2},
      {left, 1},     {right, 3},    {pgup, 1},   {pgdn, 3},   {home, 3},
      {end, 3},      {"H", 2},      {"I", 1},    {"P", 2},    {"Q", 3},
      {"K", 1},      {"M", 3},      {"h", 3},    {"p", 3},    {"k", 3},
      {"\x03", 3},   {"\x1bOA", 2}, {"\x1bOB", 3}, {"\x1b[1;2A", 2},
  };
  host h;
  ptyprog p(prog(), progenv(h.dir.path.c_str()));
  ASSERT_TRUE(menuopen(p)) << p.screen().dump();
  EXPECT_EQ(highlighted(p.screen()), 1);
  for (size_t i = 0; i < steps.size(); ++i) {
    p.send(steps[i].keys);
    // Every key of the menu's table redraws the items, so wait for the
    // highlight expected and then for the output to come to rest.
    p.waitfor([&](const vtscreen& s) { return highlighted(s) == steps[i].item; }, 1000);
    p.settle(60);
    EXPECT_EQ(highlighted(p.screen()), steps[i].item) << "after step " << i;
  }
  EXPECT_TRUE(p.running());
}

TEST(Menu, EscAndExitProgramEndWithTheBannerAndABlankScreen) {
  using namespace keys;
  struct { const char* name; std::string keys; } cases[] = {
      {"Esc", ""},
      {"Exit program", down + down + enter},
      {"Esc on the second item", down},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    host h;
    std::string before = readfile(h.dir / "FAREAS.DAT");
    ptyprog p(prog(), progenv(h.dir.path.c_str()));
    ASSERT_TRUE(menuopen(p));
    p.send(c.keys);
    if (c.keys.empty() || c.keys == down) p.sendesc();
    ASSERT_TRUE(p.waitfortext("Dovra-Plintago V1.10 -", 3000)) << p.screen().dump();
    // The banner: rules above and below the line, dark grey on black.
    EXPECT_EQ(p.screen().text(10, 9, 64), [] { std::string r; for (int i = 0; i < 64; ++i) r += hline; return r; }());
    EXPECT_EQ(p.screen().at(10, 9).fg, ansi(8));
    EXPECT_EQ(p.screen().at(10, 9).bg, ansi(0));
    // Keys pressed during the banner neither shorten nor end it.
    p.send("xyz\r");
    int status = p.waitexit(5000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        cell x = p.screen().at(col, r);
        ASSERT_EQ(x.ch, U' ') << col << "," << r;
        ASSERT_EQ(x.bg, ansi(0)) << col << "," << r;
      }
    EXPECT_EQ(p.screen().cursorrow(), 1);
    EXPECT_EQ(p.screen().cursorcol(), 1);
    EXPECT_EQ(readfile(h.dir / "FAREAS.DAT"), before);
    EXPECT_FALSE(std::ifstream(h.dir / "FAREAS.BAK").good());
  }
}

TEST(Menu, TheBannerFadesThroughItsColoursInOrder) {
  // Also on a terminal that answers where its cursor stands, to which the
  // program may send a picture only once it has answered: each pass still
  // shows during its pause.
  for (bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "a terminal that answers" : "a terminal that does not answer");
    host h;
    ptyprog p(prog(), progenv(h.dir.path.c_str()));
    p.answer(answers);
    ASSERT_TRUE(menuopen(p));
    p.sendesc();
    std::vector<int> seen;
    for (;;) {
      bool shown = p.waitfor([&](const vtscreen& s) {
        int fg = s.at(11, 10).fg;
        return s.at(11, 10).ch == U'D' && (seen.empty() || fg != seen.back());
      }, 2000);
      if (!shown) break;
      seen.push_back(p.screen().at(11, 10).fg);
    }
    EXPECT_EQ(seen, (std::vector<int>{ansi(8), ansi(7), ansi(15), ansi(7), ansi(8)}));
    int status = p.waitexit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(Terminal, ModesAndColoursAreGivenBackAtExit) {
  host h;
  // A shell records the terminal's modes before and after the program and
  // prints a word of its own behind it.
  std::string script = "stty -g > " + h.dir / "before" + "; " + PLINTAGO_BIN + "; echo \"rc=$?\"; stty -g > " +
                       h.dir / "after" + "; printf DONE; sleep 0.3";
  ptyprog p({"/bin/sh", "-c", script}, progenv(h.dir.path.c_str()));
  ASSERT_TRUE(menuopen(p));
  // Ctrl-C and Ctrl-\ end nothing; Ctrl-Z, with no job control under this
  // shell (it leads the session), only draws the screen again.
  p.send("\x03\x1c\x1a");
  p.settle(100);
  EXPECT_TRUE(menushown(p.screen()));
  p.send(keys::down);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return highlighted(s) == 2; }, 2000));
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("DONE", 5000)) << p.screen().dump();
  EXPECT_EQ(readfile(h.dir / "before"), readfile(h.dir / "after"));
  EXPECT_NE(p.screen().dump().find("rc=0"), std::string::npos);
  // What the shell prints next is in the terminal's own colours.
  for (int r = 1; r <= 25; ++r) {
    std::string row = p.screen().rowtext(r);
    size_t at = row.find("DONE");
    if (at == std::string::npos) continue;
    cell x = p.screen().at(static_cast<int>(at) + 1, r);
    EXPECT_EQ(x.fg, defaultcolour);
    EXPECT_EQ(x.bg, defaultcolour);
  }
}

TEST(Terminal, SigintFromOutsideIsIgnoredAndSigtermGivesTheTerminalBack) {
  host h;
  std::string script = "stty -g > " + h.dir / "before" + "; " + PLINTAGO_BIN + " </dev/tty & pid=$!; sleep 0.5; " +
                       "kill -INT $pid; sleep 0.2; kill -0 $pid && echo alive > " + h.dir / "alive" +
                       "; kill -TERM $pid; wait $pid; " +
                       "echo \"rc=$?\"; stty -g > " + h.dir / "after" + "; printf DONE; sleep 0.3";
  ptyprog p({"/bin/sh", "-c", script}, progenv(h.dir.path.c_str()));
  ASSERT_TRUE(p.waitfortext("DONE", 8000)) << p.screen().dump();
  // Written to a file: the shell's lines go below the screen and scroll.
  EXPECT_EQ(readfile(h.dir / "alive"), "alive\n");
  EXPECT_NE(p.screen().dump().find("rc=143"), std::string::npos) << p.screen().dump();
  EXPECT_EQ(readfile(h.dir / "before"), readfile(h.dir / "after"));
}

// SIGTERM, SIGHUP and the fatal signals, with an area list open (the
// cursor parked on the title line): the terminal is given back with the
// cursor at the start of the line below the 80 x 25 screen, so that the
// shell's next lines go there, and every cell of the screen stays as it was.
TEST(Terminal, SignalsLeaveTheCursorBelowTheScreenAndTheScreenAsItWas) {
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    host h;
    // No core file from the fatal signals.
    ptyprog p({"/bin/sh", "-c", std::string("ulimit -c 0; exec ") + PLINTAGO_BIN}, progenv(h.dir.path.c_str()),
              80, 30);
    ASSERT_TRUE(menuopen(p));
    p.send(keys::enter);
    ASSERT_TRUE(p.waitfortext("Group Name", 3000)) << p.screen().dump();
    p.settle(100);
    ASSERT_EQ(p.screen().cursorrow(), 2);
    std::vector<cell> before;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) before.push_back(p.screen().at(c, r));
    kill(p.childpid(), sig);
    int status = p.waitexit(5000);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(p.screen().cursorrow(), 26);
    EXPECT_EQ(p.screen().cursorcol(), 1);
    size_t i = 0;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c, ++i) {
        cell x = p.screen().at(c, r);
        ASSERT_TRUE(x.ch == before[i].ch && x.fg == before[i].fg && x.bg == before[i].bg)
            << "cell (" << c << ", " << r << ") changed\n" << p.screen().dump();
      }
  }
}

// Ctrl-C and Ctrl-\ held down while the program ends: the key repeat
// keeps sending them through the exit banner and past the moment the
// terminal gets its line mode (and its signal keys) back. Neither may end
// the program by its signal; many runs, since the moment is short. Each
// run is a test of its own, so that CTest runs them side by side.
class CtrlCHeld : public ::testing::TestWithParam<int> {};

TEST_P(CtrlCHeld, ThroughTheExitBannerStillEndsWithZero) {
  host h;
  SCOPED_TRACE("run " + std::to_string(GetParam()));
  ptyprog p(prog(), progenv(h.dir.path.c_str()));
  ASSERT_TRUE(menuopen(p));
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Dovra-Plintago V1.10 -", 3000)) << p.screen().dump();
  // Both keys about every millisecond (no faster: the banner reads no
  // key, and a full input queue would stop the typing), until the end.
  for (int i = 0; p.running() && i < 10000; ++i) {
    p.send("\x03\x1c");
    p.settle(1, 1);
  }
  int status = p.waitexit(5000);
  ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no end");
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminal, CtrlCHeld, ::testing::Range(0, 20));

TEST(Terminal, TooSmallTerminalIsRefused) {
  host h;
  for (auto size : {std::pair{79, 25}, std::pair{80, 23}}) {
    ptyprog p(prog(), progenv(h.dir.path.c_str()), size.first, size.second);
    int status = p.waitexit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string all = p.screen().dump();
    EXPECT_NE(all.find("at least 80 x 24"), std::string::npos) << all;
    EXPECT_NE(all.find("80 x 25"), std::string::npos) << all;
    EXPECT_EQ(p.output().find("\x1b["), std::string::npos) << "something was drawn";
  }
}

namespace {

struct result {
  int status;
  std::string out, err;
};

// Runs the program with stdin from /dev/null and stdout and stderr on pipes.
result runpiped(const std::vector<std::string>& args, const char* concord = "/tmp") {
  int outp[2], errp[2];
  EXPECT_EQ(pipe(outp), 0);
  EXPECT_EQ(pipe(errp), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
  std::vector<std::string> env = progenv(concord);
  std::vector<char*> argv = cstrings(args), envp = cstrings(env);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
  close(outp[1]);
  close(errp[1]);
  result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(outp[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  while ((n = read(errp[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(outp[0]);
  close(errp[0]);
  waitpid(pid, &r.status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return r;
}

}  // namespace

TEST(Arguments, HelpVersionAndRefusals) {
  result help = runpiped({PLINTAGO_BIN, "--help"});
  EXPECT_EQ(WEXITSTATUS(help.status), 0);
  EXPECT_NE(help.out.find("CONCORD"), std::string::npos);
  EXPECT_NE(help.out.find("F8"), std::string::npos);
  // The other ways to give Alt-M, for terminals whose Alt does not reach it.
  size_t altm = help.out.find("Alt-M");
  ASSERT_NE(altm, std::string::npos);
  std::string altmline = help.out.substr(altm, help.out.find('\n', altm) - altm);
  EXPECT_NE(altmline.find("Esc m"), std::string::npos) << altmline;
  EXPECT_NE(altmline.find(" 2"), std::string::npos) << altmline;
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);

  result version = runpiped({PLINTAGO_BIN, "--version"});
  EXPECT_EQ(WEXITSTATUS(version.status), 0);
  EXPECT_NE(version.out.find("1.10"), std::string::npos);

  // A directory given by mistake is refused (the next test has them all).
  result extra = runpiped({PLINTAGO_BIN, "/srv/bbs"});
  EXPECT_EQ(WEXITSTATUS(extra.status), 2);
  EXPECT_TRUE(extra.out.empty());
  EXPECT_EQ(extra.err,
            "plintago: unexpected argument \"/srv/bbs\" (the host directory comes from CONCORD); "
            "plintago --help shows the usage\n");

  // Not a terminal: one line on stderr, nothing on stdout.
  result piped = runpiped({PLINTAGO_BIN});
  EXPECT_EQ(WEXITSTATUS(piped.status), 1);
  EXPECT_TRUE(piped.out.empty());
  EXPECT_EQ(std::count(piped.err.begin(), piped.err.end(), '\n'), 1) << piped.err;
  EXPECT_NE(piped.err.find("terminal"), std::string::npos) << piped.err;
}

TEST(Arguments, ABadArgumentGetsOneLineSayingWhatWasWrongAndExitCodeTwo) {
  struct {
    std::vector<std::string> args;
    const char* named;  // what the line must name
  } cases[] = {
      {{"/srv/bbs"}, "\"/srv/bbs\""},
      {{"--frobnicate"}, "\"--frobnicate\""},
      {{""}, "\"\""},
      {{"--list"}, "fareas or mareas"},
      {{"--list", "files"}, "\"files\""},
      {{"--list", "FAREAS.DAT"}, "\"FAREAS.DAT\""},
      {{"--list", ""}, "\"\""},
      {{"--list", "fareas", "mareas"}, "\"mareas\""},
      {{"--list=files"}, "\"files\""},
      {{"--list=fareas=x"}, "\"fareas=x\""},
      {{"fareas", "--list"}, "\"fareas\""},
      // What the argument holds cannot drive the terminal.
      {{"bad\x1b[2J\x07"}, "\"bad?[2J?\""},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = {PLINTAGO_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    result r = runpiped(args);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.rfind("plintago: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    // The pointer to the usage, or the option or list most likely meant.
    EXPECT_TRUE(r.err.find("plintago --help shows the usage") != std::string::npos ||
                r.err.find("; did you mean fareas?") != std::string::npos)
        << r.err;
    for (char byte : r.err) {
      unsigned char b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 32 || b == '\n') << "control byte " << int(b);
    }
  }
}

// The command line as GNU tools take theirs: options in any order around
// the mode, -h, "--", and a line for each repeat, misplaced option and
// likely typo. Each case: the arguments, the exit code, the first line
// written (stdout for an answer, else stderr).
TEST(Arguments, AnyOrderRepeatsTyposAndTheirFirstLines) {
  host h;
  const std::string whole = h.dir / "whole.txt", some = h.dir / "some.txt";
  std::string reverse;
  for (int pos = 30; pos >= 1; --pos) reverse += std::to_string(pos) + "\n";
  writefile(whole, reverse);
  writefile(some, "3\n1\n");
  const std::string usage = "Usage: plintago [-h | --help | --version]";
  const std::string saved = "plintago: FAREAS.DAT would be saved: 29 areas moved";
  const std::string partial = "plintago: FAREAS.DAT would be saved: 1 area moved";
  const std::string help = "; plintago --help shows the usage";
  struct {
    std::vector<std::string> args;
    int code;
    std::string first;
  } cases[] = {
      {{"-h"}, 0, usage},
      {{"--help", "x"}, 0, usage},
      {{"--list", "mareas", "--help"}, 0, usage},
      {{"--keep", "x", "-h"}, 0, usage},
      {{"--version", "--help"}, 0, "plintago (Dovra-Plintago) 1.10"},
      // The options and the mode's words in any order around the mode.
      {{"--order", "fareas", whole, "--keep", "5", "--dry-run"}, 0, saved},
      {{"--keep", "5", "--order", "fareas", whole, "-n"}, 0, saved},
      {{"-n", whole, "--keep=5", "--order=FAREAS"}, 0, saved},
      {{"-pn", "--order", "fareas", some}, 0, partial},
      {{"--order", "fareas", "-p", "--", some, "-n"}, 2, "plintago: unexpected argument \"-n\" after --order fareas " + some + help},
      {{"--order", "fareas", "--", "-x"}, 1, "plintago: cannot read -x: No such file or directory"},
      {{"--", "--help"}, 2, "plintago: unexpected argument \"--help\" (the host directory comes from CONCORD)" + help},
      {{"--dry-run", "--dry-run", "--order", "fareas", whole}, 0, saved},
      // Likely typos.
      {{"--histroy", "fareas"}, 2, "plintago: unknown option --histroy; did you mean --history?"},
      {{"--hist", "fareas"}, 2, "plintago: unknown option --hist; did you mean --history?"},
      {{"--order", "fareas", whole, "--dryrun"}, 2, "plintago: unknown option --dryrun; did you mean --dry-run?"},
      {{"-list", "fareas"}, 2, "plintago: unknown option -list; did you mean --list?"},
      {{"--list", "fraeas"}, 2, "plintago: --list takes fareas or mareas, not \"fraeas\"; did you mean fareas?"},
      {{"--list", "MAREAS.DAT"}, 2, "plintago: --list takes fareas or mareas, not \"MAREAS.DAT\"; did you mean mareas?"},
      {{"--list", "xareas"}, 2, "plintago: --list takes fareas or mareas, not \"xareas\"" + help},
      {{"--frobnicate"}, 2, "plintago: unknown option \"--frobnicate\"" + help},
      // Given twice, or where it does not belong.
      {{"--restore", "fareas", "--restore", "fareas"}, 2, "plintago: --restore is given twice; the mode is named once" + help},
      {{"--list", "fareas", "--order", "fareas", whole}, 2, "plintago: --list and --order are two modes; give one" + help},
      {{"--keep", "1", "--order", "fareas", whole, "--keep", "2"}, 2, "plintago: --keep is given twice; it takes one value" + help},
      {{"--order", "fareas", whole, "--backup"}, 2, "plintago: --backup is an option of --list, not of --order" + help},
      {{"--partial", "x"}, 2, "plintago: --partial is an option of --order, which the command line does not name" + help},
      {{"fareas", "--list"}, 2, "plintago: \"fareas\" stands apart from --list; the list goes right behind it: --list fareas" + help},
      {{"--order", "-n", "fareas", whole}, 2,
       "plintago: --order needs the list to put in order right behind it (fareas or mareas), not \"-n\"" + help},
      {{"mareas"}, 2, "plintago: unexpected argument \"mareas\"; a list is named behind a mode: plintago --list mareas" + help},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = {PLINTAGO_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    result r = runpiped(args, h.dir.path.c_str());
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), c.code) << r.err;
    const std::string& said = c.code == 0 && !r.out.empty() ? r.out : r.err;
    EXPECT_EQ(said.substr(0, said.find('\n')), c.first) << said;
    if (c.code == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  // None of it wrote anything.
  EXPECT_EQ(dirnames(h.dir.path), (std::set<std::string>{"FAREAS.DAT", "MAREAS.DAT", "whole.txt", "some.txt"}));
}

TEST(Menu, AfterAVisitTheMenuReturnsWithTheFirstItemAndTheFrameIntact) {
  using namespace keys;
  host h;
  ptyprog p(prog(), progenv(h.dir.path.c_str()));
  ASSERT_TRUE(menuopen(p));
  std::string frame = p.screen().text(1, 1, 80) + p.screen().text(1, 2, 80) + p.screen().text(1, 3, 80);
  p.send(down + enter);  // the mail areas
  ASSERT_TRUE(p.waitfortext("Group Name", 3000)) << p.screen().dump();
  p.sendesc();
  ASSERT_TRUE(p.waitfor(menushown, 3000)) << p.screen().dump();
  EXPECT_EQ(highlighted(p.screen()), 1);
  EXPECT_EQ(p.screen().text(1, 1, 80) + p.screen().text(1, 2, 80) + p.screen().text(1, 3, 80), frame);
  // The editor's header and status lines are grey bars again.
  EXPECT_EQ(p.screen().rowtext(4), "");
  EXPECT_EQ(p.screen().rowtext(24), "");
  EXPECT_EQ(p.screen().at(1, 24).bg, ansi(7));
}
