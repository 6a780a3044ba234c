// The list screen as the user sees it: column header, list window, bar,
// status and hint lines, the help box and the message boxes.
#include <string>
#include <thread>
#include <vector>

#include "editor_harness.h"

namespace edtest {
namespace {

using namespace plintago;
using hostwriter::area;
namespace k = testing_support::keys;

const std::u32string statustemplate =
    U"  Tagging: No  \u00B7 Start:    0 \u00B7 End:    0 \u00B7 Tagged:    0 area(s) \u00B7 Changes: No";
const std::u32string hintline = U"  \u25BC\u25B2 Press F1 for help \u25BC\u25B2";

std::u32string rule(int n) { return std::u32string(static_cast<size_t>(n), U'\u2500'); }

// The five status values: Tagging, Start, End, Tagged, Changes.
struct statusvalues {
  std::string tagging, start, end, tagged, changes;
};

void expectstatus(const terminal& t, const statusvalues& v) {
  EXPECT_EQ(t.text(12, 24, 3), v.tagging);
  EXPECT_EQ(t.text(25, 24, 4), v.start);
  EXPECT_EQ(t.text(37, 24, 4), v.end);
  EXPECT_EQ(t.text(52, 24, 4), v.tagged);
  EXPECT_EQ(t.text(76, 24, 3), v.changes);
}

class editorscreen : public editortest {};

TEST_F(editorscreen, OpeningScreenShowsHeaderFirstPageBarStatusAndHint) {
  std::vector<area> list = hostwriter::numberedareas(60);
  list[0].name = std::string(60, 'L') + "CUT";  // 63 characters, shown as 60
  list[1].name = "";
  writelist(list);
  open();

  EXPECT_TRUE(shows(term, 1, 4, U"     # Group Name", black, lightgrey));
  EXPECT_TRUE(blankcells(term, 18, 4, 63, lightgrey));
  EXPECT_TRUE(shows(term, 1, 24, statustemplate, black, lightgrey));
  EXPECT_TRUE(blankcells(term, 78, 24, 3, lightgrey));
  EXPECT_TRUE(shows(term, 1, 25, hintline, black, lightgrey));
  EXPECT_TRUE(blankcells(term, 26, 25, 55, lightgrey));

  // Number right-aligned in 2..6, group in 8..10 (empty positions blank),
  // name from 14, cyan on black to the end of the row.
  EXPECT_TRUE(shows(term, 2, 7, U"    3 CCC   Area 3", cyan, black));
  EXPECT_TRUE(shows(term, 2, 8, U"    4       Area 4", cyan, black));
  EXPECT_TRUE(shows(term, 2, 9, U"    5 DDD   Area 5", cyan, black));
  EXPECT_TRUE(shows(term, 2, 23, U"   19       Area 19", cyan, black));
  EXPECT_TRUE(blankcells(term, 21, 23, 60, black));
  for (int row = 6; row <= 23; ++row) {
    int n = row - 4;
    std::string expect = std::string(n < 10 ? "    " : "   ") + std::to_string(n);
    EXPECT_EQ(term.text(2, row, 5), expect) << "row " << row;
  }

  // The bar: area 1 with its name cut to 60, blanks to column 79 in yellow
  // on blue, and column 80 in the colour of the row under it.
  EXPECT_TRUE(shows(term, 2, 5, u32("    1 A     " + std::string(60, 'L')), yellow, blue));
  EXPECT_TRUE(blankcells(term, 74, 5, 6, blue));
  EXPECT_EQ(term.at(80, 5).bg, ansi(black));
  // Column 1 of the window is never written.
  for (int row = 5; row <= 23; ++row) EXPECT_EQ(term.at(1, row).ch, U' ');
  EXPECT_EQ(term.cursorcol(), 1);
  EXPECT_EQ(term.cursorrow(), 2);

  // An empty name: 66 blanks of bar after the name's column.
  press(k::down);
  term.sync();
  EXPECT_TRUE(shows(term, 2, 6, U"    2 BB", yellow, blue));
  EXPECT_TRUE(blankcells(term, 10, 6, 70, blue));
  EXPECT_EQ(term.at(80, 6).bg, ansi(black));
  EXPECT_TRUE(shows(term, 2, 5, u32("    1 A     " + std::string(60, 'L')), cyan, black));
  EXPECT_TRUE(blankcells(term, 74, 5, 7, black));
  finish();
}

TEST_F(editorscreen, TaggedRowsAreRedToTheRowEndAndTheBarOnATaggedAreaIsGreen) {
  writelist(hostwriter::numberedareas(60));
  open();
  pressall({k::down, k::down, k::space, k::down, k::down});
  expectstatus(term, {"Yes", "   3", "   5", "   3", "No "});
  press(k::space);
  term.sync();
  expectstatus(term, {"No ", "   3", "   5", "   3", "No "});
  EXPECT_TRUE(shows(term, 2, 7, U"    3 CCC   Area 3", yellow, red));
  EXPECT_TRUE(blankcells(term, 20, 7, 61, red));
  EXPECT_TRUE(shows(term, 2, 8, U"    4       Area 4", yellow, red));
  EXPECT_TRUE(shows(term, 2, 9, U"    5 DDD   Area 5", yellow, green));
  EXPECT_TRUE(blankcells(term, 20, 9, 60, green));
  EXPECT_EQ(term.at(80, 9).bg, ansi(red));  // the bar stops short of column 80
  EXPECT_TRUE(shows(term, 2, 10, U"    6 A     Area 6", cyan, black));

  // Off the block the bar is blue again, and the row it left is red across.
  press(k::down);
  term.sync();
  EXPECT_TRUE(shows(term, 2, 9, U"    5 DDD   Area 5", yellow, red));
  EXPECT_TRUE(blankcells(term, 20, 9, 61, red));
  EXPECT_TRUE(shows(term, 2, 10, U"    6 A     Area 6", yellow, blue));
  EXPECT_EQ(term.at(80, 10).bg, ansi(black));
  finish();
}

TEST_F(editorscreen, StatusValues) {
  writelist(hostwriter::numberedareas(60));
  open();
  for (int i = 1; i < 7; ++i) press(k::down);
  press(k::enter);
  term.sync();
  expectstatus(term, {"No ", "   7", "   7", "   1", "No "});
  EXPECT_TRUE(shows(term, 1, 24, statustemplate.substr(0, 11), black, lightgrey));

  // A range that reaches the status line the wrong way round is shown in
  // order and stays in order.
  ed().tagstart = 12;
  ed().tagend = 9;
  drawstatus(ed());
  term.sync();
  expectstatus(term, {"No ", "   9", "  12", "   4", "No "});
  EXPECT_EQ(ed().tagstart, 9);
  EXPECT_EQ(ed().tagend, 12);

  press(k::f8);
  term.sync();
  expectstatus(term, {"No ", "   1", "   4", "   4", "Yes"});
  EXPECT_TRUE(shows(term, 67, 24, U"Changes: Yes", black, lightgrey));
  finish();
}

TEST_F(editorscreen, AListShorterThanTheWindowLeavesTheRowsBelowBlank) {
  writelist(hostwriter::numberedareas(5));
  open();
  EXPECT_EQ(ed().pagerows, 5);
  EXPECT_TRUE(shows(term, 2, 9, U"    5 DDD   Area 5", cyan, black));
  for (int row = 10; row <= 23; ++row) EXPECT_EQ(term.rowtext(row), "") << "row " << row;

  // A full page repaint clears the unused rows, in cyan on black.
  press(k::space);
  term.sync();
  for (int row = 10; row <= 23; ++row) EXPECT_TRUE(blankcells(term, 2, row, 79, black));

  // So does closing the help box, which reached far below the list.
  term.type(k::f1 + k::enter);
  keyturn();
  term.sync();
  EXPECT_TRUE(shows(term, 2, 5, U"    1 A     Area 1", yellow, green));
  EXPECT_TRUE(shows(term, 2, 9, U"    5 DDD   Area 5", cyan, black));
  for (int row = 10; row <= 23; ++row) EXPECT_TRUE(blankcells(term, 2, row, 79, black));
  EXPECT_TRUE(shows(term, 1, 24, U"  Tagging: Yes", black, lightgrey));
  finish();
}

TEST_F(editorscreen, AOneAreaListKeepsTheHeaderAndShowsNothingBelowTheBar) {
  writelist(hostwriter::numberedareas(1));
  open();
  EXPECT_TRUE(shows(term, 2, 5, U"    1 A     Area 1", yellow, blue));
  EXPECT_EQ(term.rowtext(6), "");
  for (const std::string& key : {k::enter, k::f9, k::up, k::down, k::pgdn, k::end}) {
    press(key);
    term.sync();
    EXPECT_TRUE(shows(term, 1, 4, U"     # Group Name", black, lightgrey));
    EXPECT_TRUE(blankcells(term, 18, 4, 63, lightgrey));
    EXPECT_TRUE(shows(term, 2, 5, U"    1 A     Area 1", yellow, green));
    EXPECT_TRUE(blankcells(term, 2, 6, 79, black));
    EXPECT_EQ(ed().curarea, 1);
    EXPECT_EQ(ed().currow, 1);
  }
  expectstatus(term, {"No ", "   1", "   1", "   1", "Yes"});
  finish();
}

// The one line of an empty window: in the window's colours, from column 2,
// and nothing else in the window.
::testing::AssertionResult showsnoareas(const terminal& t) {
  const std::u32string line = U"This list holds no areas.";
  auto r = shows(t, 2, 5, line, cyan, black);
  if (r) r = blankcells(t, 2 + static_cast<int>(line.size()), 5, 79 - static_cast<int>(line.size()), black);
  if (r && t.at(1, 5).ch != U' ') r = ::testing::AssertionFailure() << "column 1 of row 5 was written";
  for (int row = 6; r && row <= 23; ++row) r = blankcells(t, 1, row, 80, black);
  return r;
}

TEST_F(editorscreen, AnEmptyListSaysSoInTheWindowAndOnlyHelpAndEscAct) {
  writelist({});
  const std::string before = readfile(farea());
  open();
  EXPECT_EQ(ed().areacount(), 0);
  EXPECT_TRUE(shows(term, 1, 4, U"     # Group Name", black, lightgrey));
  EXPECT_TRUE(blankcells(term, 18, 4, 63, lightgrey));
  EXPECT_TRUE(shows(term, 1, 24, statustemplate, black, lightgrey));
  EXPECT_TRUE(blankcells(term, 78, 24, 3, lightgrey));
  EXPECT_TRUE(shows(term, 1, 25, hintline, black, lightgrey));
  EXPECT_TRUE(blankcells(term, 26, 25, 55, lightgrey));
  EXPECT_TRUE(showsnoareas(term));
  EXPECT_EQ(term.cursorcol(), 1);
  EXPECT_EQ(term.cursorrow(), 2);

  const std::vector<look> frame = term.cells();
  const std::vector<std::string> inert = {k::up,    k::down,  k::pgup, k::pgdn, k::left, k::right,
                                          k::home,  k::end,   k::space, k::enter, k::f6, k::altm,
                                          k::f8,    k::f9,    "H",     "P",     "G",     "O",
                                          "B",      "C",      "2",     "@",     "x"};
  for (const std::string& key : inert) {
    press(key);
    term.sync();
    EXPECT_TRUE(term.cells() == frame) << "key " << testing::PrintToString(key) << "\n" << term.dump();
    EXPECT_EQ(ed().tagstart, 0);
    EXPECT_EQ(ed().tagend, 0);
    EXPECT_FALSE(ed().tagging);
    EXPECT_FALSE(ed().changed);
    EXPECT_FALSE(ed().leave);
  }

  // F1 shows the help; closing it repaints the window with its one line.
  term.type(k::f1);
  waitingturn help(term, [] { keyturn(); });
  ASSERT_TRUE(term.waitfor([](const terminal& t) {
    return t.text(9, 6, 6) == "Keys: " && t.cursorrow() == 2 && t.at(8, 22).bg == ansi(black) &&
           t.text(54, 21, 14) == "Press Enter...";
  })) << term.dump();
  help.close(k::enter);
  term.sync();
  EXPECT_TRUE(showsnoareas(term));
  EXPECT_TRUE(shows(term, 1, 24, statustemplate, black, lightgrey));

  // Esc leaves without a question and without touching the file.
  term.type(k::esc);
  keyturn();
  EXPECT_TRUE(ed().leave);
  closevisit();
  EXPECT_EQ(readfile(farea()), before);
  EXPECT_FALSE(fileexists(fbak()));
}

// The help box, every line of it, over a list whose top areas are tagged
// so that the cells beside the top line show they carry no shadow.
TEST_F(editorscreen, HelpBoxShowsEveryLineInItsColoursWithItsShadow) {
  writelist(hostwriter::numberedareas(60));
  open();
  pressall({k::space, k::down, k::space, k::up});  // rows 5 and 6 tagged, bar on area 1
  term.type(k::f1);
  waitingturn help(term, [] { keyturn(); });
  ASSERT_TRUE(term.waitfor([](const terminal& t) {
    return t.text(9, 6, 6) == "Keys: " && t.cursorcol() == 1 && t.cursorrow() == 2 &&
           t.at(76, 22).bg == ansi(black) && t.at(8, 22).ch == U' ';
  })) << term.dump();

  EXPECT_TRUE(shows(term, 6, 6, U"\u250C\u2500\u2500", lightcyan, blue));
  EXPECT_TRUE(shows(term, 9, 6, U"Keys:", yellow, blue));
  EXPECT_TRUE(shows(term, 15, 6, rule(59) + U"\u2510", lightcyan, blue));
  EXPECT_EQ(term.at(75, 6).bg, ansi(red));  // no shadow beside the top line
  EXPECT_EQ(term.at(76, 6).bg, ansi(red));
  for (int row : {7, 20}) {
    EXPECT_TRUE(shows(term, 6, row, U"\u2502", lightcyan, blue));
    EXPECT_TRUE(blankcells(term, 7, row, 67, blue));
    EXPECT_TRUE(shows(term, 74, row, U"\u2502", lightcyan, blue));
  }
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"Space", "- Start/End tagging"},
      {"ALT-M", "- Move tagged areas to current position"},
      {"Enter", "- Tag current area only"},
      {"F6", "- Clear all tags"},
      {"F8", "- Move tagged areas to position 1"},
      {"F9", "- Move tagged areas to end"},
      {"ESC", "- Exit to mainmenu"},
      {"F1", "- Display this help screen"},
      {"Up/Down", "- Move the cursor up/down"},
      {"PgUp/Dn", "- Go one page up/down"},
      {"Pos1", "- Goto first area"},
      {"End", "- Goto last area"},
  };
  int row = 8;
  for (const auto& [label, text] : lines) {
    int len = static_cast<int>(text.size());
    EXPECT_TRUE(shows(term, 6, row, U"\u2502", lightcyan, blue));
    EXPECT_TRUE(blankcells(term, 7, row, 2, blue));
    EXPECT_TRUE(shows(term, 9, row, u32(label), lightgreen, blue));
    EXPECT_TRUE(blankcells(term, 9 + static_cast<int>(label.size()), row,
                           8 - static_cast<int>(label.size()), blue));
    EXPECT_TRUE(shows(term, 17, row, u32(text), white, blue));
    EXPECT_TRUE(blankcells(term, 17 + len, row, 57 - len, blue));
    EXPECT_TRUE(shows(term, 74, row, U"\u2502", lightcyan, blue));
    ++row;
  }
  EXPECT_TRUE(shows(term, 6, 21, U"\u2514" + rule(47), lightcyan, blue));
  EXPECT_TRUE(shows(term, 54, 21, U"Press Enter...", lightred, blue));
  EXPECT_TRUE(blankcells(term, 68, 21, 1, blue));
  EXPECT_TRUE(shows(term, 69, 21, rule(5) + U"\u2518", lightcyan, blue));
  // The shadow: two columns right of rows 7..21, one row below from column 8.
  for (int r = 7; r <= 21; ++r) EXPECT_TRUE(blankcells(term, 75, r, 2, black)) << "row " << r;
  EXPECT_TRUE(blankcells(term, 8, 22, 69, black));
  EXPECT_TRUE(shows(term, 2, 22, U"   18", cyan, black));  // columns 6 and 7 of row 22 stay the list's
  EXPECT_TRUE(shows(term, 7, 22, U" ", anyfg, black));
  EXPECT_TRUE(shows(term, 77, 22, U" ", anyfg, black));

  // Down closes the box and then moves the bar.
  help.close(k::down);
  keyturn();
  term.sync();
  EXPECT_EQ(ed().curarea, 2);
  EXPECT_TRUE(shows(term, 2, 5, U"    1 A     Area 1", yellow, red));
  EXPECT_TRUE(shows(term, 2, 6, U"    2 BB    Area 2", yellow, green));
  EXPECT_TRUE(shows(term, 2, 7, U"    3 CCC   Area 3", cyan, black));
  EXPECT_TRUE(shows(term, 2, 22, U"   18 CCC   Area 18", cyan, black));
  EXPECT_TRUE(blankcells(term, 21, 22, 60, black));
  finish();
}

// The message box with and without its caption; names long enough to
// reach under the box show where its shadow is and where it is not.
struct boxcase {
  const char* what;
  std::vector<std::string> setup;  // keys before the command
  std::string message;             // white on blue from column 26
  int messagecol;
  bool withprompt;
};
void PrintTo(const boxcase& c, std::ostream* os) { *os << c.what; }

class editorbox : public editortest, public ::testing::WithParamInterface<boxcase> {};

TEST_P(editorbox, FrameCaptionTextAndShadow) {
  const boxcase& c = GetParam();
  std::vector<area> list;
  for (int i = 1; i <= 40; ++i) list.push_back({"Long name number " + std::to_string(i) + std::string(40, '='), "G"});
  writelist(list);
  open();
  pressall(c.setup);
  if (c.withprompt) term.type(k::altm);
  waitingturn box(term, [&] {
    if (c.withprompt) {
      keyturn();  // the refused Alt-M
    } else {
      closevisit();  // the save question
    }
  });
  ASSERT_TRUE(term.waitfor([&](const terminal& t) {
    return t.text(c.messagecol, 11, static_cast<int>(c.message.size())) == c.message &&
           t.at(59, 14).bg == ansi(black) && t.at(59, 14).ch == U' ' &&
           t.cursorrow() == (c.withprompt ? 2 : 11);
  })) << term.dump();

  EXPECT_TRUE(shows(term, 24, 9, U"\u250C" + rule(32) + U"\u2510", lightcyan, blue));
  for (int row = 10; row <= 12; ++row) {
    EXPECT_TRUE(shows(term, 24, row, U"\u2502", lightcyan, blue));
    EXPECT_TRUE(shows(term, 57, row, U"\u2502", lightcyan, blue));
  }
  EXPECT_TRUE(blankcells(term, 25, 10, 32, blue));
  EXPECT_TRUE(blankcells(term, 25, 12, 32, blue));
  EXPECT_TRUE(blankcells(term, 25, 11, c.messagecol - 25, blue));
  EXPECT_TRUE(shows(term, c.messagecol, 11, u32(c.message), white, blue));
  int after = c.messagecol + static_cast<int>(c.message.size());
  EXPECT_TRUE(blankcells(term, after, 11, 57 - after, blue));
  EXPECT_TRUE(shows(term, 24, 13, U"\u2514" + rule(18), lightcyan, blue));
  if (c.withprompt) {
    EXPECT_TRUE(shows(term, 43, 13, U"Press Enter", lightgreen, blue));
    EXPECT_TRUE(blankcells(term, 54, 13, 1, blue));
    EXPECT_EQ(term.cursorcol(), 1);
  } else {
    EXPECT_TRUE(shows(term, 43, 13, rule(12), lightcyan, blue));
    EXPECT_EQ(term.cursorcol(), 47);
  }
  EXPECT_TRUE(shows(term, 55, 13, U"\u2500\u2500\u2518", lightcyan, blue));
  for (int row = 10; row <= 13; ++row) EXPECT_TRUE(blankcells(term, 58, row, 2, black)) << row;
  EXPECT_TRUE(blankcells(term, 26, 14, 34, black));
  // Beside the top line and left of the bottom shadow the list shows through.
  EXPECT_EQ(term.at(58, 9).ch, U'=');
  EXPECT_EQ(term.at(59, 9).ch, U'=');
  EXPECT_EQ(term.at(25, 14).ch, U'u');  // "Long name number 10": "number" from column 24
  EXPECT_EQ(term.at(60, 14).ch, U'=');

  box.close(c.withprompt ? k::enter : "n");
  if (c.withprompt) finish();
}

INSTANTIATE_TEST_SUITE_P(
    editor, editorbox,
    ::testing::Values(
        boxcase{"marking", {k::space, k::down}, "Error: Still in marking-mode!", 26, true},
        boxcase{"inblock", {k::enter}, "Error: Cursor in marked block!", 26, true},
        boxcase{"savequestion", {k::down, k::enter, k::f8, k::esc}, "Save changes [Y/n]", 28, false}),
    [](const ::testing::TestParamInfo<boxcase>& i) { return std::string(i.param.what); });

// Positions of five digits: the window's number column holds them, and the
// status fields grow over the blank behind them.
TEST_F(editorscreen, PositionsOfTenThousandAndMore) {
  writelist(hostwriter::numberedareas(10500));
  open();
  press(k::end);
  term.sync();
  EXPECT_EQ(ed().curarea, 10500);
  EXPECT_EQ(ed().currow, 19);
  for (int row = 5; row <= 22; ++row) {
    int n = 10482 + row - 5;
    EXPECT_EQ(term.text(2, row, 5), std::to_string(n)) << "row " << row;
    EXPECT_EQ(term.at(7, row).ch, U' ');
  }
  EXPECT_TRUE(shows(term, 2, 23, U"10500 DDD   Area 10500", yellow, blue));

  pressall({k::space, k::up});
  EXPECT_EQ(term.text(25, 24, 5), "10499");
  EXPECT_EQ(term.text(37, 24, 5), "10500");
  EXPECT_EQ(term.text(52, 24, 4), "   2");
  EXPECT_EQ(term.text(30, 24, 1), "\u00B7");

  press(k::home);
  term.sync();
  EXPECT_EQ(ed().tagstart, 1);
  EXPECT_EQ(ed().tagend, 10500);
  EXPECT_EQ(term.text(25, 24, 4), "   1");
  EXPECT_EQ(term.text(37, 24, 5), "10500");
  EXPECT_EQ(term.text(52, 24, 12), "10500area(s)");
  EXPECT_TRUE(shows(term, 2, 5, U"    1 A     Area 1", yellow, green));
  EXPECT_TRUE(shows(term, 2, 6, U"    2 BB    Area 2", yellow, red));
  finish();
}

// A five-digit Start, End or Tagged value covers the blank behind its
// field; a shorter value after it gives the blank back, so that the line
// always reads as the template with the values in it.
TEST_F(editorscreen, AShorterStatusValueAfterAFiveDigitOneGivesTheBlankBack) {
  writelist(hostwriter::numberedareas(15000));
  open();
  struct step {
    std::vector<std::string> keys;
    std::u32string status;
  };
  const step steps[] = {
      {{k::space, k::end},
       U"  Tagging: Yes \u00B7 Start:    1 \u00B7 End: 15000\u00B7 Tagged: 15000area(s) \u00B7 Changes: No"},
      {{k::f6}, statustemplate},
      {{k::enter},
       U"  Tagging: No  \u00B7 Start: 15000\u00B7 End: 15000\u00B7 Tagged:    1 area(s) \u00B7 Changes: No"},
      {{k::home, k::enter},
       U"  Tagging: No  \u00B7 Start:    1 \u00B7 End:    1 \u00B7 Tagged:    1 area(s) \u00B7 Changes: No"},
      {{k::space, k::end, k::space, k::f9},
       U"  Tagging: No  \u00B7 Start:    1 \u00B7 End: 15000\u00B7 Tagged: 15000area(s) \u00B7 Changes: Yes"},
      {{k::pgup, k::enter},
       U"  Tagging: No  \u00B7 Start: 14982\u00B7 End: 14982\u00B7 Tagged:    1 area(s) \u00B7 Changes: Yes"},
      {{k::up, k::space, k::down},
       U"  Tagging: Yes \u00B7 Start: 14981\u00B7 End: 14982\u00B7 Tagged:    2 area(s) \u00B7 Changes: Yes"},
      {{k::home, k::f6},
       U"  Tagging: No  \u00B7 Start:    0 \u00B7 End:    0 \u00B7 Tagged:    0 area(s) \u00B7 Changes: Yes"},
  };
  for (const step& st : steps) {
    pressall(st.keys);
    EXPECT_TRUE(shows(term, 1, 24, st.status, black, lightgrey)) << "after " << testing::PrintToString(st.keys);
    EXPECT_TRUE(blankcells(term, 1 + static_cast<int>(st.status.size()), 24,
                           80 - static_cast<int>(st.status.size()), lightgrey));
  }
  finish();
}

}  // namespace
}  // namespace edtest
