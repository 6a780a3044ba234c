// Cursor navigation: steps, page moves, Home and End, the block that
// follows the bar while marking, and how much of the screen each move
// repaints.
#include <algorithm>
#include <string>
#include <vector>

#include "editor_harness.h"

namespace edtest {
namespace {

using namespace plintago;
namespace k = testing_support::keys;

std::vector<std::string> repeat(const std::string& key, int n) {
  return std::vector<std::string>(static_cast<size_t>(n), key);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class editornavigation : public editortest {
 protected:
  // The position number shown on a window row (1..19).
  std::string shown(int windowrow) { return term.text(2, windowrow + 4, 5); }
  static std::string number(int n) {
    std::string s = std::to_string(n);
    return std::string(5 - s.size(), ' ') + s;
  }
  // The window shows areas top.. on its rows, and the bar on currow.
  void expectwindow(int top, int rows = windowrows) {
    for (int r = 1; r <= rows; ++r) EXPECT_EQ(shown(r), number(top + r - 1)) << "window row " << r;
    EXPECT_EQ(term.at(2, ed().currow + 4).bg, ansi(ed().tagstart <= ed().curarea && ed().curarea <= ed().tagend ? green : blue));
    EXPECT_EQ(ed().curarea - ed().currow + 1, top);
  }
};

struct position {
  int curarea, currow, tagstart, tagend;
};

void expectposition(const position& p, const char* after) {
  EXPECT_EQ(ed().curarea, p.curarea) << after;
  EXPECT_EQ(ed().currow, p.currow) << after;
  EXPECT_EQ(ed().tagstart, p.tagstart) << after;
  EXPECT_EQ(ed().tagend, p.tagend) << after;
}

// Marking with page moves in a list of 100 areas, the bar on area 10 on
// the top window row.
TEST_F(editornavigation, MarkingWithPageMoves) {
  writelist(hostwriter::numberedareas(100));
  open();
  pressall(repeat(k::down, 27) + std::vector<std::string>{k::pgup});
  expectposition({10, 1, 0, 0}, "reaching area 10 on the top row");
  pressall({k::space});
  expectposition({10, 1, 10, 10}, "Space");
  pressall({k::pgdn});
  expectposition({28, 19, 10, 28}, "PgDn");
  expectwindow(10);
  for (int r = 1; r <= 18; ++r) EXPECT_EQ(term.at(2, r + 4).bg, ansi(red)) << "row " << r;
  pressall({k::pgup});
  expectposition({10, 1, 10, 10}, "PgUp back to the anchor");
  EXPECT_EQ(term.at(2, 6).bg, ansi(black));
  pressall({k::pgup});
  expectposition({1, 1, 1, 10}, "PgUp from the top row");
  expectwindow(1);
  for (int r = 2; r <= 10; ++r) EXPECT_EQ(term.at(2, r + 4).bg, ansi(red)) << "row " << r;
  EXPECT_EQ(term.at(2, 15).bg, ansi(black));
  EXPECT_TRUE(ed().tagging);
  finish();
}

TEST_F(editornavigation, StepsScrollByOneAtTheWindowEdges) {
  writelist(hostwriter::numberedareas(60));
  open();
  pressall(repeat(k::down, 18));
  expectposition({19, 19, 0, 0}, "18 steps down");
  expectwindow(1);
  pressall({k::down});
  expectposition({20, 19, 0, 0}, "a step below the window");
  expectwindow(2);
  pressall({k::down});
  expectwindow(3);
  pressall(repeat(k::up, 18));
  expectposition({3, 1, 0, 0}, "back to the top row");
  expectwindow(3);
  pressall({k::up});
  expectposition({2, 1, 0, 0}, "a step above the window");
  expectwindow(2);
  pressall({k::up, k::up});
  expectposition({1, 1, 0, 0}, "Up on area 1");
  expectwindow(1);
  pressall({k::end, k::down});
  expectposition({60, 19, 0, 0}, "Down on the last area");
  expectwindow(42);
  finish();
}

struct pagecase {
  const char* what;
  std::vector<std::string> keys;  // in a list of 60 areas
  position after;
  int top;
};
void PrintTo(const pagecase& c, std::ostream* os) { *os << c.what; }

class editorpagemoves : public editornavigation, public ::testing::WithParamInterface<pagecase> {};

TEST_P(editorpagemoves, LandOnTheWindowEdgeThenAPageOn) {
  const pagecase& c = GetParam();
  writelist(hostwriter::numberedareas(60));
  open();
  pressall(c.keys);
  expectposition(c.after, c.what);
  expectwindow(c.top);
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    editor, editorpagemoves,
    ::testing::Values(
        pagecase{"PgUpFromRowFive", repeat(k::down, 4) + std::vector<std::string>{k::pgup}, {1, 1, 0, 0}, 1},
        pagecase{"PgUpFromInsideALaterPage", repeat(k::down, 30) + std::vector<std::string>{k::up, k::pgup},
                 {13, 1, 0, 0}, 13},
        pagecase{"PgUpFromTheTopRowAPageUp", repeat(k::down, 40) + std::vector<std::string>{k::pgup, k::pgup},
                 {4, 1, 0, 0}, 4},
        pagecase{"PgUpFromTheTopRowWithinTheFirstPage",
                 repeat(k::down, 30) + std::vector<std::string>{k::pgup, k::up, k::pgup, k::pgup}, {1, 1, 0, 0}, 1},
        pagecase{"PgUpOnAreaOne", {k::pgup}, {1, 1, 0, 0}, 1},
        pagecase{"PgDnToTheBottomRow", {k::down, k::pgdn}, {19, 19, 0, 0}, 1},
        pagecase{"PgDnAPageOn", {k::pgdn, k::pgdn}, {38, 19, 0, 0}, 20},
        pagecase{"PgDnLessThanAPageBeforeTheEnd", {k::pgdn, k::pgdn, k::pgdn, k::pgdn}, {60, 19, 0, 0}, 42},
        pagecase{"PgDnOnTheLastArea", {k::end, k::pgdn}, {60, 19, 0, 0}, 42},
        pagecase{"EndThenHome", {k::down, k::down, k::end, k::home}, {1, 1, 0, 0}, 1},
        pagecase{"HomeFromAnywhere", repeat(k::down, 33) + std::vector<std::string>{k::home}, {1, 1, 0, 0}, 1}),
    [](const ::testing::TestParamInfo<pagecase>& i) { return std::string(i.param.what); });

// While marking the block follows the bar; its anchor stays where Space was pressed.
struct markcase {
  const char* what;
  std::vector<std::string> keys;  // in a list of 100 areas
  position after;
};
void PrintTo(const markcase& c, std::ostream* os) { *os << c.what; }

class editormarking : public editornavigation, public ::testing::WithParamInterface<markcase> {};

TEST_P(editormarking, BlockRunsFromTheAnchorToTheBar) {
  const markcase& c = GetParam();
  writelist(hostwriter::numberedareas(100));
  open();
  pressall(c.keys);
  expectposition(c.after, c.what);
  EXPECT_TRUE(ed().tagging);
  EXPECT_TRUE(ed().curarea == ed().tagstart || ed().curarea == ed().tagend);
  // The status line shows the block in order.
  EXPECT_EQ(term.text(25, 24, 4), number(c.after.tagstart).substr(1));
  EXPECT_EQ(term.text(37, 24, 4), number(c.after.tagend).substr(1));
  EXPECT_EQ(term.text(52, 24, 4), number(c.after.tagend - c.after.tagstart + 1).substr(1));
  finish();
}

const std::vector<std::string> spaceon10 = repeat(k::down, 9) + std::vector<std::string>{k::space};
const std::vector<std::string> spaceon41 = repeat(k::down, 40) + std::vector<std::string>{k::space};

INSTANTIATE_TEST_SUITE_P(
    editor, editormarking,
    ::testing::Values(
        markcase{"UpGrowsTheBlockUpward", spaceon10 + repeat(k::up, 3), {7, 7, 7, 10}},
        markcase{"DownBackShrinksItToTheAnchor", spaceon10 + repeat(k::up, 3) + repeat(k::down, 3), {10, 10, 10, 10}},
        markcase{"FurtherDownGrowsItBelowTheAnchor", spaceon10 + repeat(k::up, 3) + repeat(k::down, 5),
                 {12, 12, 10, 12}},
        markcase{"DownThenUpGivesUpTheLastArea", spaceon10 + repeat(k::down, 4) + repeat(k::up, 1), {13, 13, 10, 13}},
        markcase{"EndStretchesToTheLastArea", spaceon41 + std::vector<std::string>{k::end}, {100, 19, 41, 100}},
        markcase{"HomeStretchesToAreaOne", spaceon41 + std::vector<std::string>{k::home}, {1, 1, 1, 41}},
        markcase{"EndThenHomeKeepsTheAnchor", spaceon41 + std::vector<std::string>{k::end, k::home}, {1, 1, 1, 41}},
        markcase{"PgDnThenPgUpAcrossTheAnchor", spaceon41 + std::vector<std::string>{k::pgup, k::pgup, k::pgdn},
                 {22, 19, 22, 41}}),
    [](const ::testing::TestParamInfo<markcase>& i) { return std::string(i.param.what); });

// Lists shorter than the window: a page move goes to the first or last
// area at once, and a list of one area goes nowhere.
TEST_F(editornavigation, ShortListsPageToTheirEnds) {
  writelist(hostwriter::numberedareas(7));
  open();
  pressall({k::down, k::pgdn});
  expectposition({7, 7, 0, 0}, "PgDn in 7 areas");
  expectwindow(1, 7);
  pressall({k::up, k::pgup});
  expectposition({1, 1, 0, 0}, "PgUp in 7 areas");
  pressall({k::end, k::down});
  expectposition({7, 7, 0, 0}, "End and Down");
  for (int row = 12; row <= 23; ++row) EXPECT_EQ(term.rowtext(row), "");
  finish();

  writelist(hostwriter::numberedareas(1));
  open();
  for (const std::string& key : {k::up, k::down, k::pgup, k::pgdn, k::home, k::end, k::space, k::up, k::pgdn}) {
    press(key);
    EXPECT_EQ(ed().curarea, 1);
    EXPECT_EQ(ed().currow, 1);
  }
  finish();
}

// What each move repaints: a mark is put on every window row and on the
// status line, and a row counts as repainted when its mark is gone. A step
// that does not scroll repaints the bar's row and the row it left only.
struct repaintcase {
  const char* what;
  std::vector<std::string> setup;  // in a list of 60 areas
  std::string key;
  std::vector<int> rows;           // window rows repainted; 0 stands for all
  bool status;                     // the status values rewritten
};
void PrintTo(const repaintcase& c, std::ostream* os) { *os << c.what; }

class editorrepaint : public editornavigation, public ::testing::WithParamInterface<repaintcase> {};

TEST_P(editorrepaint, OnlyTheRowsThatChange) {
  const repaintcase& c = GetParam();
  writelist(hostwriter::numberedareas(60));
  open();
  pressall(c.setup);
  // Column 75 lies under the bar and past every name; column 13 of row 24
  // is inside the Tagging value.
  setfore(lightmagenta);
  setback(black);
  for (int r = 1; r <= windowrows; ++r) {
    moveto(75, static_cast<uint8_t>(r + 4));
    writestr("#");
  }
  moveto(13, 24);
  writestr("#");
  term.sync();
  press(c.key);
  term.sync();
  for (int r = 1; r <= windowrows; ++r) {
    bool expect = c.rows == std::vector<int>{0} ||
                  std::find(c.rows.begin(), c.rows.end(), r) != c.rows.end();
    EXPECT_EQ(term.at(75, r + 4).ch != U'#', expect) << "window row " << r << "\n" << term.dump();
  }
  EXPECT_EQ(term.at(13, 24).ch != U'#', c.status);
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    editor, editorrepaint,
    ::testing::Values(repaintcase{"DownInTheWindow", repeat(k::down, 5), k::down, {6, 7}, true},
                      repaintcase{"UpInTheWindow", repeat(k::down, 5), k::up, {5, 6}, true},
                      repaintcase{"DownFromTheTopRow", {}, k::down, {1, 2}, true},
                      repaintcase{"DownOnTheBottomRowScrolls", repeat(k::down, 18), k::down, {0}, true},
                      repaintcase{"UpOnTheTopRowScrolls", repeat(k::down, 19) + repeat(k::up, 18), k::up, {0}, true},
                      repaintcase{"UpOnAreaOne", {}, k::up, {}, false},
                      repaintcase{"DownOnTheLastArea", {k::end}, k::down, {}, false},
                      repaintcase{"PgDnOnTheLastArea", {k::end}, k::pgdn, {}, false},
                      repaintcase{"PgUpOnAreaOne", {}, k::pgup, {1, 2}, true},
                      repaintcase{"PgDnInTheWindow", {k::down}, k::pgdn, {0}, true},
                      repaintcase{"LowerCaseLetter", {k::down}, "h", {}, false}),
    [](const ::testing::TestParamInfo<repaintcase>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace edtest
