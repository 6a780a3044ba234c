// The screen survives its terminal: the built program on a pseudo-terminal
// whose window is made smaller, bigger and back, or scribbled over by
// another program, on every screen; and a start at 80 x 24, which shows
// rows 1 to 24 exactly as 80 x 25 does.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

struct host {
  tempdir dir;
  host() {
    std::string cmd = std::string(MKHOST_BIN) + " " + dir.path + " 60 5";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
};

// What the terminal shows in its top-left cols x rows cells, and its cursor.
struct picture {
  std::vector<cell> cells;
  int cols = 0, rows = 0;
  int cursorcol = 0, cursorrow = 0;
};

picture take(const vtscreen& s, int cols = 80, int rows = 25) {
  picture p;
  p.cols = cols;
  p.rows = rows;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) p.cells.push_back(s.at(c, r));
  p.cursorcol = s.cursorcol();
  p.cursorrow = s.cursorrow();
  return p;
}

bool samecell(const cell& a, const cell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}

// The first cell of the terminal's top-left part that differs from the
// picture (cut to the terminal's size), or "" when none does; the cursor
// is compared too when it lies inside.
std::string firstdiff(const vtscreen& s, const picture& p) {
  int cols = std::min(p.cols, s.cols()), rows = std::min(p.rows, s.rows());
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      cell want = p.cells[static_cast<size_t>((r - 1) * p.cols + (c - 1))];
      cell got = s.at(c, r);
      if (!samecell(want, got))
        return "cell (" + std::to_string(c) + ", " + std::to_string(r) + ") shows '" + utf8(got.ch) + "' " +
               std::to_string(got.fg) + "/" + std::to_string(got.bg) + ", was '" + utf8(want.ch) + "' " +
               std::to_string(want.fg) + "/" + std::to_string(want.bg);
    }
  if (p.cursorcol <= cols && p.cursorrow <= rows &&
      (s.cursorcol() != p.cursorcol || s.cursorrow() != p.cursorrow))
    return "the cursor stands at (" + std::to_string(s.cursorcol()) + ", " + std::to_string(s.cursorrow()) +
           "), was at (" + std::to_string(p.cursorcol) + ", " + std::to_string(p.cursorrow) + ")";
  return "";
}

// Every cell outside the top-left 80 x 25 is blank in the terminal's own colours.
std::string restblank(const vtscreen& s) {
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) {
      if (r <= 25 && c <= 80) continue;
      cell x = s.at(c, r);
      if (x.ch != U' ' || x.fg != defaultcolour || x.bg != defaultcolour)
        return "cell (" + std::to_string(c) + ", " + std::to_string(r) + ") is not blank";
    }
  return "";
}

// Waits until the terminal shows the picture (cut to its size); returns
// the difference left when it does not come.
std::string waitshows(ptyprog& p, const picture& want, int ms = 5000) {
  p.waitfor([&](const vtscreen& s) { return firstdiff(s, want).empty(); }, ms);
  return firstdiff(p.screen(), want);
}

// The notice of a terminal too small for the screen: on the top row,
// every other cell blank in the terminal's own colours.
std::string noticediff(const vtscreen& s) {
  const std::string notice =
      "The terminal is " + std::to_string(s.cols()) + " x " + std::to_string(s.rows()) + "; plintago needs 80 x 24";
  if (s.rowtext(1) != notice) return "row 1 shows \"" + s.rowtext(1) + "\"";
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = r == 1 ? static_cast<int>(notice.size()) + 1 : 1; c <= s.cols(); ++c) {
      const cell x = s.at(c, r);
      if (x.ch != U' ' || x.bg != defaultcolour) return "cell (" + std::to_string(c) + ", " + std::to_string(r) + ") is not blank";
    }
  if (s.at(1, 1).fg != defaultcolour || s.at(1, 1).bg != defaultcolour) return "the notice is not in the terminal's colours";
  return "";
}

// Brings the program from the start to one screen; true when it is there.
struct screencase {
  const char* name;
  std::function<bool(ptyprog&)> reach;
  // Keys that leave the program from that screen.
  std::string leave;
  // A key that would change that screen.
  std::string change;
};

bool openlist(ptyprog& p) {
  if (!p.waitfor(menuready)) return false;
  p.send(keys::enter);
  return p.waitfortext("Group Name");
}

const screencase screens[] = {
    {"the menu", [](ptyprog& p) { return p.waitfor(menuready); }, "\x1b", keys::down},
    {"the editor with a block tagged",
     [](ptyprog& p) {
       if (!openlist(p)) return false;
       p.send(keys::down + keys::space + keys::down + keys::down + keys::space + keys::down);
       return p.waitfortext("Tagged:    3");
     },
     "\x1b|\x1b", keys::down},
    {"the help box",
     [](ptyprog& p) {
       if (!openlist(p)) return false;
       p.send(keys::space + keys::down + keys::space + keys::f1);
       return p.waitfortext("Keys: ");
     },
     "x|\x1b|\x1b", "x"},
    {"a refusal box",
     [](ptyprog& p) {
       if (!openlist(p)) return false;
       p.send(keys::space + keys::down + keys::altm);
       return p.waitfortext("Still in marking-mode");
     },
     "x|\x1b|\x1b", "x"},
    {"the save question",
     [](ptyprog& p) {
       if (!openlist(p)) return false;
       p.send(keys::down + keys::enter + keys::f8);
       if (!p.waitfortext("Changes: Yes")) return false;
       p.sendesc();
       return p.waitfortext("Save changes [Y/n]");
     },
     "n|\x1b", "n"},
};

// Sends the keys of a way out, a lone Esc (|-separated) on its own.
void leave(ptyprog& p, const std::string& keyrun) {
  size_t start = 0;
  for (;;) {
    size_t bar = keyrun.find('|', start);
    std::string k = keyrun.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (k == "\x1b")
      p.sendesc();
    else
      p.send(k);
    p.settle(100);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

}  // namespace

TEST(Resize, EveryScreenComesBackAfterTheTerminalWasSmallerOrBigger) {
  for (const auto& c : screens) {
    SCOPED_TRACE(c.name);
    host h;
    ptyprog p({PLINTAGO_BIN}, progenv(h.dir.path.c_str()));
    ASSERT_TRUE(c.reach(p)) << p.screen().dump();
    p.settle(100);
    const picture before = take(p.screen());

    // Too small: the notice in the screen's place, also again after
    // Ctrl-L; a key that would change the screen is not taken.
    p.resize(70, 20);
    p.waitfor([](const vtscreen& v) { return noticediff(v).empty(); });
    EXPECT_EQ(noticediff(p.screen()), "") << "at 70 x 20\n" << p.screen().dump();
    p.send(c.change);
    p.scribble("\x1b[0m\x1b[2J");
    p.send("\x0c");
    p.waitfor([](const vtscreen& v) { return noticediff(v).empty(); });
    EXPECT_EQ(noticediff(p.screen()), "") << "after Ctrl-L at 70 x 20\n" << p.screen().dump();
    p.resize(79, 25);
    p.waitfor([](const vtscreen& v) { return noticediff(v).empty(); });
    EXPECT_EQ(noticediff(p.screen()), "") << "at 79 x 25\n" << p.screen().dump();

    // Back to 80 x 25: the screen exactly as before.
    p.resize(80, 25);
    EXPECT_EQ(waitshows(p, before), "") << "back at 80 x 25\n" << p.screen().dump();
    p.settle(150);
    EXPECT_EQ(firstdiff(p.screen(), before), "") << "a key pressed while too small acted\n" << p.screen().dump();

    // Bigger: the screen at the top left, the rest blank in the terminal's colours.
    p.resize(100, 30);
    p.scribble("\x1b[0m\x1b[2J\x1b[27;85Hleft over");
    EXPECT_EQ(waitshows(p, before), "") << "at 100 x 30\n" << p.screen().dump();
    EXPECT_EQ(restblank(p.screen()), "") << p.screen().dump();

    p.resize(80, 25);
    EXPECT_EQ(waitshows(p, before), "") << "back at 80 x 25 from 100 x 30\n" << p.screen().dump();

    // The keys act as before: the way out of this screen ends the program.
    leave(p, c.leave);
    int status = p.waitexit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << p.screen().dump();
  }
}

TEST(Resize, KeysPressedWhileTheTerminalIsTooSmallAreNotTaken) {
  host h;
  ptyprog p({PLINTAGO_BIN}, progenv(h.dir.path.c_str()));
  ASSERT_TRUE(openlist(p));
  p.settle(100);
  const picture before = take(p.screen());

  // The keys at 50 x 12, where the screen cannot be seen: none acts.
  p.resize(50, 12);
  p.send(keys::down + keys::space + keys::pgdn + keys::f8);
  p.settle(200);
  EXPECT_EQ(noticediff(p.screen()), "") << p.screen().dump();
  p.resize(80, 25);
  EXPECT_EQ(waitshows(p, before), "") << p.screen().dump();
  // Keys act again at once.
  p.send(keys::down);
  EXPECT_TRUE(p.waitfor([](const vtscreen& v) { return v.at(3, 6).bg == ansi(1); })) << p.screen().dump();
}

TEST(Resize, CtrlLDrawsTheScreenAgainAndDeliversNoCode) {
  const struct {
    const char* name;
    std::function<bool(ptyprog&)> reach;
  } cases[] = {
      {"the menu", screens[0].reach},
      {"the editor with a block tagged", screens[1].reach},
      // Any key closes the help box: Ctrl-L must not.
      {"the help box", screens[2].reach},
      {"the save question", screens[4].reach},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host h;
    ptyprog p({PLINTAGO_BIN}, progenv(h.dir.path.c_str()));
    ASSERT_TRUE(c.reach(p)) << p.screen().dump();
    p.settle(100);
    const picture before = take(p.screen());
    // Another program writes over the screen: text, colours, a cleared
    // part, the cursor elsewhere.
    p.scribble("\x1b[1;1H\x1b[41;97mwall: the system goes down\x1b[K\r\n\x1b[0mbye\x1b[12;30H\x1b[J\x1b[44m  \x1b[3;70H");
    ASSERT_NE(firstdiff(p.screen(), before), "");
    p.send("\x0c");
    EXPECT_EQ(waitshows(p, before), "") << p.screen().dump();
    p.settle(150);
    EXPECT_EQ(firstdiff(p.screen(), before), "") << "a code of Ctrl-L acted\n" << p.screen().dump();
  }
}

TEST(Resize, ABannerPauseRepaintsAfterAResize) {
  host h;
  ptyprog p({PLINTAGO_BIN}, progenv(h.dir.path.c_str()));
  ASSERT_TRUE(p.waitfor(menuready));
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Dovra-Plintago V1.10 - reorders"));
  p.resize(90, 28);
  p.scribble("\x1b[0m\x1b[2J");
  // The banner stands for about a second and a half; the repaint comes at
  // once, within the pause.
  EXPECT_TRUE(p.waitfortext("Dovra-Plintago V1.10 - reorders", 1200)) << p.screen().dump();
  EXPECT_EQ(p.screen().text(10, 9, 1), "\u2500");
  int status = p.waitexit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The same keys on two terminals, 80 x 25 and 80 x 24: after each step the
// 24 rows of the smaller one equal rows 1 to 24 of the other.
// No generations are kept, so that the line after the save names the
// backup alone: a generation's name holds the second of its save, which
// the two runs need not share.
std::vector<std::string> withoutgenerations(const host& h) {
  std::vector<std::string> env = progenv(h.dir.path.c_str());
  env.push_back("PLINTAGO_KEEP=0");
  return env;
}

TEST(Resize, At80By24Rows1To24ShowAsAt80By25) {
  host h25, h24;
  ptyprog big({PLINTAGO_BIN}, withoutgenerations(h25), 80, 25);
  ptyprog small({PLINTAGO_BIN}, withoutgenerations(h24), 80, 24);
  auto both = [&](const std::function<void(ptyprog&)>& act, const std::function<bool(const vtscreen&)>& done,
                  const char* step) {
    SCOPED_TRACE(step);
    for (ptyprog* p : {&big, &small}) {
      act(*p);
      ASSERT_TRUE(p->waitfor(done)) << p->screen().dump();
      p->settle(100);
    }
    picture want = take(big.screen(), 80, 24);
    EXPECT_EQ(firstdiff(small.screen(), want), "") << small.screen().dump();
  };
  // The banner changes colour as it goes, at its own pace in each: its
  // glyphs are compared.
  auto bannerglyphs = [&] {
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(small.screen().rowtext(r), big.screen().rowtext(r)) << "row " << r;
  };
  auto text = [](const char* t) {
    std::string s = t;
    return [s](const vtscreen& v) { return v.dump().find(s) != std::string::npos; };
  };
  both([](ptyprog&) {}, menuready, "the menu");
  both([](ptyprog& p) { p.send(keys::enter); }, text("Group Name"), "the list opened");
  both([](ptyprog& p) { p.send(keys::down + keys::space + keys::down + keys::space + keys::pgdn); },
       text("Tagged:    2"), "a block tagged, a page down");
  both([](ptyprog& p) { p.send(keys::f8); }, text("Changes: Yes"), "the block moved to the top");
  both([](ptyprog& p) { p.send(keys::f1); }, text("Keys: "), "the help box");
  both([](ptyprog& p) { p.send("x"); }, [](const vtscreen& v) { return v.dump().find("Keys: ") == std::string::npos; },
       "the help box closed");
  both([](ptyprog& p) { p.sendesc(); }, text("Save changes [Y/n]"), "the save question");
  both([](ptyprog& p) { p.send("y"); }, menuready, "saved, back in the menu");
  for (ptyprog* p : {&big, &small}) {
    p->sendesc();
    // The banner's three rows go out one after the other: wait for the
    // last cell of the rule below the line, the last of them.
    ASSERT_TRUE(p->waitfor([](const vtscreen& v) {
      return v.dump().find("Dovra-Plintago V1.10 - reorders") != std::string::npos && v.text(73, 11, 1) == "\u2500";
    })) << p->screen().dump();
  }
  bannerglyphs();
  for (ptyprog* p : {&big, &small}) {
    int status = p->waitexit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // After the banner both are blank, light grey on black, below the lines
  // about the save at the top.
  picture want = take(big.screen(), 80, 24);
  EXPECT_EQ(firstdiff(small.screen(), want), "") << small.screen().dump();
  EXPECT_EQ(small.screen().rowtext(1).rfind("plintago: FAREAS.DAT saved", 0), 0u) << small.screen().dump();
  EXPECT_EQ(want.cells[static_cast<std::size_t>(80 * 9)].bg, ansi(0));
  // The saves wrote the same list.
  EXPECT_EQ(readfile(h25.dir / "FAREAS.DAT"), readfile(h24.dir / "FAREAS.DAT"));
}

namespace {

// The find box and a jump at 80 x 24: the screen's rows 1 to 24 as at
// 80 x 25, and the cursor behind the text while it is typed.
TEST(Resize, At80By24TheFindBoxAndAJumpShowAsAt80By25) {
  host h25, h24;
  ptyprog big({PLINTAGO_BIN}, progenv(h25.dir.path.c_str()), 80, 25);
  ptyprog small({PLINTAGO_BIN}, progenv(h24.dir.path.c_str()), 80, 24);
  auto both = [&](const std::string& keys, const std::function<bool(const vtscreen&)>& done, const char* step) {
    SCOPED_TRACE(step);
    for (ptyprog* p : {&big, &small}) {
      p->send(keys);
      ASSERT_TRUE(p->waitfor(done)) << p->screen().dump();
      p->settle(100);
    }
    picture want = take(big.screen(), 80, 24);
    EXPECT_EQ(firstdiff(small.screen(), want), "") << small.screen().dump();
  };
  for (ptyprog* p : {&big, &small}) ASSERT_TRUE(p->waitfor(menuready)) << p->screen().dump();
  both(keys::enter, [](const vtscreen& v) { return v.dump().find("Group Name") != std::string::npos; }, "the list");
  both("/", [](const vtscreen& v) { return v.text(26, 11, 6) == "Find: " && v.cursorcol() == 32; }, "the find box");
  both("#4", [](const vtscreen& v) { return v.text(32, 11, 2) == "#4" && v.cursorcol() == 34; }, "a number typed");
  both("5\r", [](const vtscreen& v) { return v.text(2, 8, 5) == "   45" && v.cursorrow() == 2; }, "area 45");
  for (ptyprog* p : {&big, &small}) {
    EXPECT_EQ(p->screen().at(2, 8).bg, ansi(1)) << "the bar on area 45, in the last page";
    EXPECT_EQ(p->screen().text(2, 5, 5), "   42");
  }
}

}  // namespace
