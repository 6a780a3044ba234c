// Backspace in the editor: the built program on a pseudo-terminal, both
// lists. Each undo gives back the screen as it stood before the move it
// takes back, cell for cell; every move undone leaves the list as loaded,
// so that Esc asks nothing and writes nothing; a save after an undo holds
// the order of the moves left.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

// The two lists: the menu keys that open each, and its files.
struct listcase {
  const char* name;
  std::string open;  // from the menu
  const char* file;
  const char* backup;
  std::size_t recsize;
};
const listcase lists[] = {
    {"file areas", keys::enter, "FAREAS.DAT", "FAREAS.BAK", 391},
    {"mail areas", keys::down + keys::enter, "MAREAS.DAT", "MAREAS.BAK", 405},
};

// What the terminal shows, every cell and the cursor.
struct picture {
  std::vector<cell> cells;
  int cursorcol = 0, cursorrow = 0;
};
picture take(const vtscreen& s) {
  picture p;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) p.cells.push_back(s.at(c, r));
  p.cursorcol = s.cursorcol();
  p.cursorrow = s.cursorrow();
  return p;
}
// The first difference of the screen from a picture, or "".
std::string firstdiff(const vtscreen& s, const picture& p) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const cell want = p.cells[static_cast<std::size_t>((r - 1) * 80 + (c - 1))], got = s.at(c, r);
      if (want.ch != got.ch || want.fg != got.fg || want.bg != got.bg || want.blink != got.blink)
        return "cell (" + std::to_string(c) + ", " + std::to_string(r) + ") shows '" + utf8(got.ch) + "' " +
               std::to_string(got.fg) + "/" + std::to_string(got.bg) + ", was '" + utf8(want.ch) + "' " +
               std::to_string(want.fg) + "/" + std::to_string(want.bg);
    }
  if (s.cursorcol() != p.cursorcol || s.cursorrow() != p.cursorrow) return "the cursor moved";
  return "";
}

// A host of 60 file and 40 mail areas, the program on it, its standard
// error in a file.
struct session {
  tempdir host, errs;
  std::string files, mails;
  ptyprog* p = nullptr;
  session() {
    EXPECT_EQ(std::system((std::string(MKHOST_BIN) + " " + host.path + " 60 40").c_str()), 0);
    files = readfile(host / "FAREAS.DAT");
    mails = readfile(host / "MAREAS.DAT");
    p = new ptyprog({"/bin/sh", "-c", std::string("ulimit -c 0; exec ") + PLINTAGO_BIN + " 2>" + errs / "stderr"},
                    [&] {
                      std::vector<std::string> env = progenv(host.path.c_str());
                      env.push_back("PLINTAGO_KEEP=0");
                      return env;
                    }());
  }
  ~session() { delete p; }
  std::string loaded(const listcase& l) const { return l.recsize == 391 ? files : mails; }

  // Opens the list from the menu and waits for its first page.
  void open(const listcase& l) {
    ASSERT_TRUE(p->waitfor(menuready)) << p->screen().dump();
    p->send(l.open);
    ASSERT_TRUE(p->waitfor([](const vtscreen& s) { return s.text(2, 4, 16) == "    # Group Name" && s.cursorrow() == 2; }))
        << p->screen().dump();
    p->settle(100);
  }
  // Sends keys and waits until the screen has stopped changing.
  void keys(const std::string& k) {
    p->send(k);
    p->settle(150);
  }
  // Leaves the program from the menu.
  void quit() {
    ASSERT_TRUE(p->waitfor(menuready)) << p->screen().dump();
    p->sendesc();
    const int status = p->waitexit(15000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string err() const { return readfile(errs / "stderr"); }
};

// Three moves of different kinds from the opening screen, each the keys
// that lead to it and its own key: a block of three to the top (F8), one
// area in front of the bar (Alt-M), and a block marked upward to the end
// (F9).
struct move {
  std::string lead, key;
};
const std::vector<move> threemoves = {
    {keys::down + keys::down + keys::down + keys::down + keys::space + keys::down + keys::down + keys::space, keys::f8},
    {keys::pgdn + keys::enter + keys::up + keys::up + keys::up, keys::altm},
    {keys::down + keys::space + keys::up + keys::up + keys::space, keys::f9},
};
// The order each leaves, the one before it given: positions from 1.
std::vector<int> aftermoves(int n, int moves) {
  std::vector<int> order;
  for (int k = 1; k <= n; ++k) order.push_back(k);
  auto rotate = [&](int first, int count, int to) {  // block [first, first + count) in front of to (from 1)
    std::vector<int> block(order.begin() + first - 1, order.begin() + first - 1 + count);
    order.erase(order.begin() + first - 1, order.begin() + first - 1 + count);
    const int at = to <= first ? to : to - count;
    order.insert(order.begin() + at - 1, block.begin(), block.end());
  };
  if (moves >= 1) rotate(5, 3, 1);    // areas 5..7 to the top
  if (moves >= 2) rotate(19, 1, 16);  // the bar's area on the bottom row, in front of three rows up
  if (moves >= 3) rotate(15, 3, n + 1);
  return order;
}

}  // namespace

TEST(Undo, EachUndoGivesBackTheScreenBeforeItsMoveAndEveryMoveUndoneAsksNothing) {
  for (const listcase& l : lists) {
    SCOPED_TRACE(l.name);
    session s;
    s.open(l);
    // The screen before each move, then the moves.
    std::vector<picture> before;
    for (const move& m : threemoves) {
      s.keys(m.lead);
      before.push_back(take(s.p->screen()));
      s.keys(m.key);
      ASSERT_EQ(s.p->screen().text(67, 24, 12), "Changes: Yes") << s.p->screen().dump();
    }
    // Backspace as DEL and as BS (Ctrl-H), as terminals send it.
    const char* const backspace[] = {"\x7f", "\x08", "\x7f"};
    for (int k = 2; k >= 0; --k) {
      SCOPED_TRACE("undo of move " + std::to_string(k + 1));
      s.p->send(backspace[k]);
      EXPECT_TRUE(s.p->waitfor([&](const vtscreen& scr) { return firstdiff(scr, before[static_cast<std::size_t>(k)]).empty(); }))
          << firstdiff(s.p->screen(), before[static_cast<std::size_t>(k)]) << "\n" << s.p->screen().dump();
    }
    EXPECT_EQ(s.p->screen().text(67, 24, 12), "Changes: No ");
    // Nothing left to undo: Backspace changes nothing.
    s.keys("\x7f");
    EXPECT_EQ(firstdiff(s.p->screen(), before[0]), "");
    // Esc leaves without the question; nothing is written.
    s.p->sendesc();
    s.quit();
    EXPECT_EQ(readfile(s.host / l.file), s.loaded(l));
    EXPECT_FALSE(fileexists(s.host / l.backup));
    EXPECT_EQ(s.err(), "");
  }
}

TEST(Undo, ASaveAfterUndoesHoldsTheOrderOfTheMovesLeft) {
  for (const listcase& l : lists) {
    for (int undone : {1, 2}) {
      SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(undone) + " of three moves undone");
      session s;
      s.open(l);
      for (const move& m : threemoves) s.keys(m.lead + m.key);
      for (int k = 0; k < undone; ++k) s.keys("\x7f");
      EXPECT_EQ(s.p->screen().text(67, 24, 12), "Changes: Yes");
      s.p->sendesc();
      ASSERT_TRUE(s.p->waitfortext("Save changes [Y/n]")) << s.p->screen().dump();
      s.p->send(keys::enter);
      s.quit();
      const int areas = l.recsize == 391 ? 60 : 40;
      EXPECT_EQ(readfile(s.host / l.file), inorder(s.loaded(l), l.recsize, aftermoves(areas, 3 - undone)));
      EXPECT_EQ(readfile(s.host / l.backup), s.loaded(l));
    }
  }
}
