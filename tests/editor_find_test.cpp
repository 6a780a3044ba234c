// The find box that "/" opens: its look while the text is typed, the keys
// that edit the text, the search by name and by number, the bar taken to
// the area found, and the boxes that say nothing was found.
#include <string>
#include <vector>

#include "editor_harness.h"

namespace edtest {
namespace {

using namespace plintago;
using hostwriter::area;
namespace k = testing_support::keys;

std::u32string rule(int n) { return std::u32string(static_cast<size_t>(n), U'\u2500'); }

// 60 areas "Area 1".."Area 60", with a few names to find among them. The
// name of area 20 begins with the code page 437 letter 0x9A (Ü).
std::vector<area> findlist() {
  std::vector<area> list;
  for (int i = 1; i <= 60; ++i) list.push_back({"Area " + std::to_string(i), "G"});
  list[4].name = "Fidonet nodelists";
  list[19].name = "\x9a" "bersicht der Netze";
  list[39].name = "fidonet echoes";
  list[54].name = "Files of FIDO";
  return list;
}

class editorfind : public editortest {
 protected:
  // Each test starts as a fresh run of the program: no text searched yet.
  void SetUp() override {
    editortest::SetUp();
    lastfind.clear();
  }
  // The window shows areas from top on, and the bar on area bar.
  void expectwindow(int top, int bar) {
    EXPECT_EQ(ed().curarea, bar);
    EXPECT_EQ(ed().curarea - ed().currow + 1, top);
    for (int r = 1; r <= windowrows; ++r) {
      const int n = top + r - 1;
      const bool tagged = ed().tagstart <= n && n <= ed().tagend;
      const int bg = n == bar ? (tagged ? green : blue) : (tagged ? red : black);
      std::string number = std::to_string(n);
      EXPECT_EQ(term.text(2, r + 4, 5), std::string(5 - number.size(), ' ') + number) << "window row " << r;
      EXPECT_EQ(term.at(2, r + 4).bg, ansi(bg)) << "window row " << r;
    }
  }
  // The find box is on the screen with text in its field, the cursor
  // behind it.
  static bool findboxshows(const terminal& t, const std::string& text) {
    return t.text(26, 11, 6) == "Find: " && t.text(32, 11, 24) == text + std::string(24 - text.size(), ' ') &&
           t.cursorrow() == 11 && t.cursorcol() == 32 + static_cast<int>(text.size());
  }
};

TEST_F(editorfind, TheBoxAsTheTextIsTyped) {
  writelist(findlist());
  open();
  waitingturn find(term, [] { keyturn(); });
  term.send("/");
  ASSERT_TRUE(term.waitfor([](const terminal& t) { return findboxshows(t, ""); })) << term.dump();
  // The message box's frame and shadow, with no caption in its bottom line.
  EXPECT_TRUE(shows(term, 24, 9, U"\u250C" + rule(32) + U"\u2510", lightcyan, blue));
  for (int row = 10; row <= 12; ++row) {
    EXPECT_TRUE(shows(term, 24, row, U"\u2502", lightcyan, blue));
    EXPECT_TRUE(shows(term, 57, row, U"\u2502", lightcyan, blue));
    EXPECT_TRUE(blankcells(term, 58, row, 2, black));
  }
  EXPECT_TRUE(shows(term, 24, 13, U"\u2514" + rule(32) + U"\u2518", lightcyan, blue));
  EXPECT_TRUE(blankcells(term, 26, 14, 34, black));
  EXPECT_TRUE(blankcells(term, 25, 10, 32, blue));
  EXPECT_TRUE(blankcells(term, 25, 11, 1, blue));
  EXPECT_TRUE(shows(term, 26, 11, U"Find: ", white, blue));
  EXPECT_TRUE(blankcells(term, 32, 11, 25, blue));

  term.send("Fido");
  ASSERT_TRUE(term.waitfor([](const terminal& t) { return findboxshows(t, "Fido"); })) << term.dump();
  EXPECT_TRUE(shows(term, 32, 11, U"Fido", yellow, blue));

  // A text longer than the field shows its end.
  term.send("net nodelists and more");
  const std::string whole = "Fidonet nodelists and more";
  ASSERT_TRUE(term.waitfor([&](const terminal& t) { return findboxshows(t, whole.substr(whole.size() - 24)); }))
      << term.dump();
  EXPECT_TRUE(shows(term, 32, 11, u32(whole.substr(whole.size() - 24)), yellow, blue));

  // Backspace (DEL and BS) takes the last characters back; Ctrl-U clears.
  term.send("\x7f\x08\x7f\x08\x7f\x08\x7f\x08\x7f");
  ASSERT_TRUE(term.waitfor([](const terminal& t) { return findboxshows(t, "Fidonet nodelists"); })) << term.dump();
  term.send("\x15");
  ASSERT_TRUE(term.waitfor([](const terminal& t) { return findboxshows(t, ""); })) << term.dump();
  // Extended keys change nothing in the box.
  term.send(k::down + k::f8 + "Area 1");
  ASSERT_TRUE(term.waitfor([](const terminal& t) { return findboxshows(t, "Area 1"); })) << term.dump();
  find.close(k::esc);
  finish();
}

TEST_F(editorfind, EscClosesTheBoxWithNothingChanged) {
  writelist(findlist());
  open();
  pressall({k::down, k::down, k::space, k::down});
  const std::vector<look> before = term.cells();
  const std::string keys = "/Files\x7f";
  press(keys + k::esc);
  term.sync();
  const std::vector<look> after = term.cells();
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_TRUE(after[i] == before[i]) << "cell (" << i % 80 + 1 << ", " << i / 80 + 1 << ")";
  EXPECT_EQ(ed().curarea, 4);
  EXPECT_EQ(ed().tagstart, 3);
  EXPECT_EQ(ed().tagend, 4);
  EXPECT_TRUE(ed().tagging);
  EXPECT_FALSE(ed().changed);
  finish();
}

// Where a search takes the bar: from the bar that keys put somewhere, the
// window's top area and the bar's area afterwards.
struct findcase {
  const char* what;
  std::vector<std::string> keys;  // the keys, "/" and the texts included
  int top, bar;
};
void PrintTo(const findcase& c, std::ostream* os) { *os << c.what; }

class editorfindcases : public editorfind, public ::testing::WithParamInterface<findcase> {};

TEST_P(editorfindcases, TheBarGoesToTheAreaFound) {
  const findcase& c = GetParam();
  writelist(findlist());
  open();
  pressall(c.keys);
  expectwindow(c.top, c.bar);
  EXPECT_EQ(term.cursorrow(), 2);
  EXPECT_EQ(term.cursorcol(), 1);
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    editor, editorfindcases,
    ::testing::Values(
        findcase{"OnThePageShown", {"/nodelists\r"}, 1, 5},
        findcase{"OnALaterPageToTheTopRow", {"/echoes\r"}, 40, 40},
        findcase{"InTheLastPageAsEndShowsIt", {"/files OF\r"}, 42, 55},
        findcase{"BeforeTheBarFromTheStartAgain", {k::end, "/nodelists\r"}, 5, 5},
        findcase{"TheBarsOwnAreaLast", {k::down, k::down, k::down, k::down, "/fidonet nodelists\r"}, 1, 5},
        findcase{"TheSameTextAgainFindsTheNext", {"/fido\r", "/\r", "/\r"}, 40, 55},
        findcase{"AndFromTheStartAgain", {"/fido\r", "/\r", "/\r", "/\r"}, 5, 5},
        findcase{"ANumber", {"/12\r"}, 1, 12},
        findcase{"ANumberWithHash", {"/#30\r"}, 30, 30},
        findcase{"ANumberInTheLastPage", {"/0045\r"}, 42, 45},
        findcase{"ALetterOfTheCodePageTypedAsUtf8", {"/\xc3\xbc" "bersicht\r"}, 20, 20},
        findcase{"AltVOpensTheBox", {"\x1bv" "echoes\r"}, 40, 40}),
    [](const ::testing::TestParamInfo<findcase>& i) { return std::string(i.param.what); });

// Nothing to go to: a box with the caption says why, any key closes it,
// and the screen is as before.
struct notfoundcase {
  const char* what;
  std::string text;
  std::string row11, row12;
};
void PrintTo(const notfoundcase& c, std::ostream* os) { *os << c.what; }

class editornotfound : public editorfind, public ::testing::WithParamInterface<notfoundcase> {};

TEST_P(editornotfound, ABoxSaysWhyAndNothingChanges) {
  const notfoundcase& c = GetParam();
  writelist(findlist());
  open();
  pressall({k::down, k::down});
  const std::vector<look> before = term.cells();
  term.type("/" + c.text + "\r");
  waitingturn find(term, [] { keyturn(); });
  ASSERT_TRUE(term.waitfor([&](const terminal& t) {
    return t.text(26, 11, static_cast<int>(c.row11.size())) == c.row11 && t.cursorrow() == 2;
  })) << term.dump();
  EXPECT_TRUE(shows(term, 26, 11, u32(c.row11), white, blue));
  if (!c.row12.empty()) {
    EXPECT_TRUE(shows(term, 26, 12, u32(c.row12), white, blue));
  }
  EXPECT_TRUE(shows(term, 43, 13, U"Press Enter", lightgreen, blue));
  find.close("x");
  term.sync();
  EXPECT_TRUE(term.cells() == before) << term.dump();
  EXPECT_EQ(ed().curarea, 3);
  EXPECT_EQ(lastfind, c.text);
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    editor, editornotfound,
    ::testing::Values(notfoundcase{"NoSuchName", "Fidonet Echos", "Not found: Fidonet Echos", ""},
                      notfoundcase{"ALongNameCutToFit", "a name that no area of the list holds", "Not found: a name that no area", ""},
                      notfoundcase{"AreaZero", "0", "No area 0:", "the list has 1..60"},
                      notfoundcase{"PastTheEnd", "#61", "No area 61:", "the list has 1..60"}),
    [](const ::testing::TestParamInfo<notfoundcase>& i) { return std::string(i.param.what); });

// While marking, the block runs from its anchor to the area found, and a
// move then takes all of it.
TEST_F(editorfind, WhileMarkingTheBlockFollowsAndF8MovesIt) {
  writelist(findlist());
  open();
  pressall({k::down, k::down, k::space, "/echoes\r"});
  expectwindow(40, 40);
  EXPECT_EQ(ed().tagstart, 3);
  EXPECT_EQ(ed().tagend, 40);
  EXPECT_EQ(term.text(52, 24, 4), "  38");
  pressall({k::space, k::f8});
  std::vector<int> order;
  for (int i = 3; i <= 40; ++i) order.push_back(i);
  for (int i : {1, 2}) order.push_back(i);
  for (int i = 41; i <= 60; ++i) order.push_back(i);
  EXPECT_EQ(recnos(), order);
  finish();
}

}  // namespace
}  // namespace edtest
