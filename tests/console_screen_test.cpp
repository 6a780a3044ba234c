// The screen operations seen through a terminal: every case drives the
// real operations on a pseudo-terminal and feeds what they wrote into
// libvterm, then looks at the cells (glyph, colours, blink) and the cursor.
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/consoleprobe.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace plintago;
using namespace testing_support;

namespace {

// A started console on a pseudo-terminal of the given size, TERM and
// locale, and the terminal emulator that shows what it wrote.
struct terminal {
  ptypair pty;
  vtscreen screen;
  std::string raw;  // every byte the console wrote

  explicit terminal(int cols = 80, int rows = 25, const char* term = "xterm", const char* locale = "C.UTF-8")
      : pty(cols, rows), screen(cols, rows) {
    setenv("TERM", term, 1);
    setenv("LC_ALL", locale, 1);
    ttyin = pty.slave;
    ttyout = pty.slave;
    startconsole();
    breakexits = false;
  }
  ~terminal() { endconsole(); }

  // Feeds what has been written since the last look; returns those bytes.
  // The look is one the program makes when it waits for a key: the
  // terminal's cursor is put where the screen's cursor is.
  std::string show() {
    keywaiting();
    std::string bytes = pty.drain(20);
    raw += bytes;
    screen.feed(bytes);
    return bytes;
  }
  // Puts text on the terminal behind the console's back, to see what an
  // operation leaves alone.
  void paint(const std::string& bytes) {
    ASSERT_EQ(write(pty.slave, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    show();
  }
  // Fills every cell of the terminal with X.
  void fillx() {
    std::string s;
    for (int r = 1; r <= screen.rows(); ++r)
      s += "\x1b[" + std::to_string(r) + ";1H" + std::string(static_cast<size_t>(screen.cols()), 'X');
    paint(s + "\x1b[H");
  }
};

std::string cellpos(int col, int row) { return "(" + std::to_string(col) + "," + std::to_string(row) + ")"; }

}  // namespace

TEST(Screen, MovetoOutsideTheScreenLeavesTheCursor) {
  struct { int col, row; } outside[] = {{0, 5}, {81, 1}, {1, 26}, {0, 0}, {255, 255}, {80, 0}};
  for (auto o : outside) {
    SCOPED_TRACE(cellpos(o.col, o.row));
    terminal t;
    moveto(10, 3);
    t.show();
    moveto(static_cast<uint8_t>(o.col), static_cast<uint8_t>(o.row));
    EXPECT_EQ(t.show(), "");
    writestr("x");
    t.show();
    EXPECT_EQ(t.screen.at(10, 3).ch, U'x');
    EXPECT_EQ(t.screen.cursorcol(), 11);
    EXPECT_EQ(t.screen.cursorrow(), 3);
  }
}

TEST(Screen, ColoursFollowTheAttributeArithmetic) {
  struct colourcase {
    const char* name;
    std::vector<std::pair<char, int>> calls;  // 'f' setfore, 'b' setback
    uint8_t attr;
    int fore, back;
    bool blink;
  };
  const colourcase cases[] = {
      {"yellow on red", {{'b', 4}, {'f', 14}}, 0x4E, 14, 4, false},
      {"above 15 blinks", {{'f', 30}}, 0x8E, 14, 0, true},
      {"background folds onto 0 to 7", {{'b', 9}}, 0x17, 7, 1, false},
      {"a text colour ends the blink", {{'f', 30}, {'f', 7}}, 0x07, 7, 0, false},
      {"setback keeps the blink", {{'b', 4}, {'f', 30}, {'b', 2}}, 0xAE, 14, 2, true},
      {"setfore keeps the background", {{'b', 1}, {'f', 10}, {'f', 12}}, 0x1C, 12, 1, false},
      {"white on grey", {{'f', 15}, {'b', 15}}, 0x7F, 15, 7, false},
      {"255", {{'f', 255}}, 0x8F, 15, 0, true},
      {"black on black", {{'f', 0}, {'b', 0}}, 0x00, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal t;
    for (auto [which, value] : c.calls) {
      if (which == 'f')
        setfore(static_cast<uint8_t>(value));
      else
        setback(static_cast<uint8_t>(value));
    }
    EXPECT_EQ(curattr, c.attr);
    moveto(5, 5);
    writestr("x");
    t.show();
    cell x = t.screen.at(5, 5);
    EXPECT_EQ(x.fg, ansi(c.fore));
    EXPECT_EQ(x.bg, ansi(c.back));
    EXPECT_EQ(x.blink, c.blink);
  }
}

TEST(Screen, TheSixteenColoursReachTheTerminal) {
  terminal t;
  for (int c = 0; c < 16; ++c) {
    setfore(static_cast<uint8_t>(c));
    setback(static_cast<uint8_t>(7 - (c & 7)));
    moveto(static_cast<uint8_t>(c + 1), 7);
    writechar('#');
  }
  t.show();
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(t.screen.at(c + 1, 7).fg, ansi(c));
    EXPECT_EQ(t.screen.at(c + 1, 7).bg, ansi(7 - (c & 7)));
    EXPECT_FALSE(t.screen.at(c + 1, 7).blink);
  }
}

TEST(Screen, WritingBehindColumn80GoesOnAtColumn1OfTheNextRow) {
  for (int cols : {80, 100}) {
    SCOPED_TRACE(std::to_string(cols) + " columns");
    terminal t(cols, 25);
    setfore(white);
    setback(blue);
    moveto(79, 3);
    writestr("abc");
    t.show();
    EXPECT_EQ(t.screen.at(79, 3).ch, U'a');
    EXPECT_EQ(t.screen.at(80, 3).ch, U'b');
    EXPECT_EQ(t.screen.at(1, 4).ch, U'c');
    if (cols > 80) {
      EXPECT_EQ(t.screen.at(81, 3).ch, U' ');
    }
    EXPECT_EQ(t.screen.cursorcol(), 2);
    EXPECT_EQ(t.screen.cursorrow(), 4);
    writestr("d");
    t.show();
    EXPECT_EQ(t.screen.at(2, 4).ch, U'd');
  }
}

TEST(Screen, Row25ScrollsTheScreenUpOneRow) {
  struct scrollcase {
    int cols, rows;
    const char* term;
    bool by80chars;  // 80 characters from (1, 25), or newline on row 25
  };
  const scrollcase cases[] = {
      {80, 25, "xterm", true},  {80, 25, "xterm", false},  {100, 30, "xterm", true}, {100, 30, "xterm", false},
      {80, 30, "xterm", true},  {80, 25, "screen", true},  {100, 30, "screen", true}, {100, 30, "screen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " " + c.term +
                 (c.by80chars ? ", 80 characters" : ", newline"));
    terminal t(c.cols, c.rows, c.term);
    // Below a taller screen stands text of the shell's that must not move.
    if (c.rows > 25) t.paint("\x1b[28;1Hbelow");
    setfore(white);
    setback(blue);
    for (int r = 1; r <= 25; ++r) {
      moveto(1, static_cast<uint8_t>(r));
      writestr("row " + std::to_string(r));
    }
    setback(red);
    moveto(1, 25);
    if (c.by80chars) {
      writestr(std::string(80, '='));
    } else {
      moveto(7, 25);
      newline();
    }
    t.show();
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(t.screen.rowtext(r), "row " + std::to_string(r + 1)) << "row " << r;
    EXPECT_EQ(t.screen.rowtext(24), c.by80chars ? std::string(80, '=') : "row 25");
    for (int col = 1; col <= 80; ++col) {
      cell x = t.screen.at(col, 25);
      ASSERT_EQ(x.ch, U' ') << "column " << col;
      ASSERT_EQ(x.bg, ansi(red)) << "column " << col;
    }
    if (c.rows > 25) {
      EXPECT_EQ(t.screen.rowtext(28), "below");
    }
    EXPECT_EQ(t.screen.cursorcol(), 1);
    EXPECT_EQ(t.screen.cursorrow(), 25);
    writestr("z");
    t.show();
    EXPECT_EQ(t.screen.at(1, 25).ch, U'z');
    EXPECT_EQ(t.screen.rowtext(24), c.by80chars ? std::string(80, '=') : "row 25");
  }
}

TEST(Screen, CleareolBlanksToColumn80AndNeverScrolls) {
  struct { int cols; const char* term; } cases[] = {{80, "xterm"}, {100, "xterm"}, {80, "screen"}, {100, "screen"}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " columns, " + c.term);
    terminal t(c.cols, 25, c.term);
    t.fillx();
    setfore(white);
    setback(blue);
    moveto(50, 5);
    cleareol();
    t.show();
    EXPECT_EQ(t.screen.at(49, 5).ch, U'X');
    for (int col = 50; col <= 80; ++col) {
      EXPECT_EQ(t.screen.at(col, 5).ch, U' ') << col;
      EXPECT_EQ(t.screen.at(col, 5).bg, ansi(blue)) << col;
    }
    for (int col = 81; col <= c.cols; ++col) EXPECT_EQ(t.screen.at(col, 5).ch, U'X') << col;
    EXPECT_EQ(t.screen.cursorcol(), 50);
    EXPECT_EQ(t.screen.cursorrow(), 5);

    // In column 80 of row 25: that one cell, and no scroll.
    setback(red);
    moveto(80, 25);
    cleareol();
    t.show();
    EXPECT_EQ(t.screen.at(79, 25).ch, U'X');
    EXPECT_EQ(t.screen.at(80, 25).ch, U' ');
    EXPECT_EQ(t.screen.at(80, 25).bg, ansi(red));
    EXPECT_EQ(t.screen.at(50, 5).bg, ansi(blue)) << "the screen scrolled";
    EXPECT_EQ(t.screen.at(1, 1).ch, U'X');
    EXPECT_EQ(t.screen.cursorcol(), 80);
    EXPECT_EQ(t.screen.cursorrow(), 25);
    // The cursor stayed: the next write goes into column 80.
    writechar('!');
    t.show();
    EXPECT_EQ(t.screen.at(80, 24).ch, U'!') << "the write into the bottom-right cell scrolls";
  }
}

TEST(Screen, ClearscreenBlanksOnlyThe80By25Screen) {
  struct { int cols, rows; const char* term; } cases[] = {
      {80, 25, "xterm"}, {100, 30, "xterm"}, {80, 30, "xterm"}, {100, 25, "xterm"},
      {80, 25, "screen"}, {100, 30, "screen"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " " + c.term);
    terminal t(c.cols, c.rows, c.term);
    t.fillx();
    moveto(40, 12);
    setfore(yellow);
    setback(green);
    clearscreen();
    t.show();
    for (int r = 1; r <= c.rows; ++r)
      for (int col = 1; col <= c.cols; ++col) {
        cell x = t.screen.at(col, r);
        bool inside = r <= 25 && col <= 80;
        ASSERT_EQ(x.ch, inside ? U' ' : U'X') << cellpos(col, r);
        if (inside) {
          ASSERT_EQ(x.bg, ansi(green)) << cellpos(col, r);
        }
      }
    EXPECT_EQ(t.screen.cursorcol(), 1);
    EXPECT_EQ(t.screen.cursorrow(), 1);
    writestr("top");
    t.show();
    EXPECT_EQ(t.screen.text(1, 1, 3), "top");
    EXPECT_EQ(t.screen.at(1, 1).fg, ansi(yellow));
  }
}

TEST(Screen, EveryCodeIsShownAsItsCodePage437Glyph) {
  terminal t;
  moveto(1, 1);
  for (int code = 0; code < 256; ++code) writechar(static_cast<uint8_t>(code));
  t.show();
  // 256 cells from (1, 1): codes 10 and 13 drew glyphs and moved nothing.
  EXPECT_EQ(t.screen.cursorcol(), 17);
  EXPECT_EQ(t.screen.cursorrow(), 4);
  auto at = [&](int code) { return t.screen.at(code % 80 + 1, code / 80 + 1).ch; };
  struct { int code; char32_t glyph; } spots[] = {
      {0, U' '},        {1, U'\u263A'},   {10, U'\u25D9'},  {13, U'\u266A'},  {16, U'\u25BA'},  {17, U'\u25C4'},
      {30, U'\u25B2'},  {31, U'\u25BC'},  {32, U' '},       {65, U'A'},       {126, U'~'},      {127, U'\u2302'},
      {129, U'\u00FC'}, {130, U'\u00E9'}, {179, U'\u2502'}, {191, U'\u2510'}, {192, U'\u2514'}, {196, U'\u2500'},
      {205, U'\u2550'}, {217, U'\u2518'}, {218, U'\u250C'}, {219, U'\u2588'}, {224, U'\u03B1'}, {250, U'\u00B7'},
      {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (auto s : spots) EXPECT_EQ(at(s.code), s.glyph) << "code " << s.code;
  // Apart from code 0, which is a blank like 32, no two codes look alike.
  std::set<char32_t> glyphs;
  for (int code = 1; code < 256; ++code) glyphs.insert(at(code));
  EXPECT_EQ(glyphs.size(), 255u);

  // Codes 10 and 13 inside a name stay glyphs as well.
  moveto(1, 10);
  writestr("a\nb\rc");
  t.show();
  EXPECT_EQ(t.screen.text(1, 10, 5), "a\u25D9b\u266Ac");
  EXPECT_EQ(t.screen.cursorcol(), 6);
  EXPECT_EQ(t.screen.cursorrow(), 10);
}

TEST(Screen, OutsideUtf8TheBoxAndArrowGlyphsHave7BitStandIns) {
  terminal t(80, 25, "xterm", "C");
  moveto(1, 1);
  const std::vector<uint8_t> list = {218, 196, 191, 179, 192, 217, 16, 17, 30, 31, 219,
                                     250, 130, 0,   ' ', 'A', 'z', '~', 127, 205, 186, 201};
  const std::string codes(list.begin(), list.end());
  writestr(codes);
  std::string bytes = t.show();
  EXPECT_EQ(t.screen.text(1, 1, static_cast<int>(codes.size())), "+-+|++><^v#.?  Az~?-|+");
  for (char byte : bytes) {
    unsigned char b = static_cast<unsigned char>(byte);
    ASSERT_LT(b, 0x80) << "a byte outside 7 bits";
  }
}

TEST(Screen, TextInTheStartingAttributeCarriesNoColourAndGoesWhereTheCursorIs) {
  terminal t;
  t.paint("$ plintago\r\n$ ");
  const std::string msg = "Error: CONCORD-variable missing in environment!";
  writestr(msg);
  newline();
  EXPECT_EQ(t.show(), msg + "\r\n");
  EXPECT_EQ(t.screen.text(3, 2, static_cast<int>(msg.size())), msg);
  EXPECT_EQ(t.screen.at(3, 2).fg, defaultcolour);
  EXPECT_EQ(t.screen.at(3, 2).bg, defaultcolour);
  EXPECT_EQ(t.screen.cursorcol(), 1);
  EXPECT_EQ(t.screen.cursorrow(), 3);
  EXPECT_EQ(curattr, startattr);
}

TEST(Screen, OutputIsLeanColoursAndMovesOnlyWhenTheyChange) {
  terminal t;
  setfore(yellow);
  setback(blue);
  moveto(5, 5);
  writestr("a");
  t.show();
  // The same colours again: no colour sequence.
  setfore(yellow);
  setback(blue);
  writestr("b");
  EXPECT_EQ(t.show(), "b");
  // Only the text colour changed: only the text colour is sent.
  setfore(white);
  writestr("c");
  EXPECT_EQ(t.show(), "\x1b[97mc");
  setback(green);
  writestr("d");
  EXPECT_EQ(t.show(), "\x1b[42md");
  // A colour set and set back before anything is written sends nothing.
  setfore(red);
  setfore(white);
  writestr("e");
  EXPECT_EQ(t.show(), "e");
  // The cursor stands at (10, 5) already.
  moveto(10, 5);
  EXPECT_EQ(t.show(), "");
  struct { int col, row; std::string bytes; } moves[] = {
      {1, 7, "\x1b[7H"}, {1, 1, "\x1b[H"}, {12, 9, "\x1b[9;12H"}, {30, 9, "\x1b[18C"},
      {29, 9, "\x1b[D"},  {31, 9, "\x1b[2C"}, {1, 9, "\r"},
  };
  for (const auto& m : moves) {
    moveto(static_cast<uint8_t>(m.col), static_cast<uint8_t>(m.row));
    EXPECT_EQ(t.show(), m.bytes) << cellpos(m.col, m.row);
    EXPECT_EQ(t.screen.cursorcol(), m.col);
    EXPECT_EQ(t.screen.cursorrow(), m.row);
  }
  EXPECT_EQ(t.screen.text(5, 5, 5), "abcde");
  EXPECT_EQ(t.screen.at(9, 5).bg, ansi(green));
}

TEST(Screen, WidthsRightAlignAndNeverCut) {
  struct widthcase {
    const char* name;
    std::function<void()> write;
    std::string shown;
  };
  const widthcase cases[] = {
      {"writestr padded", [] { writestr("ab", 5); }, "   ab"},
      {"writestr longer than width", [] { writestr("abcdef", 3); }, "abcdef"},
      {"writestr empty in width", [] { writestr("", 3); }, "   "},
      {"writeint negative", [] { writeint(-42, 5); }, "  -42"},
      {"writeint zero", [] { writeint(0); }, "0"},
      {"writeint width 4", [] { writeint(7, 4); }, "   7"},
      {"writeint longer than width", [] { writeint(123456, 4); }, "123456"},
      {"writeint smallest", [] { writeint(INT32_MIN, 5); }, "-2147483648"},
      {"writechar width 3", [] { writechar('x', 3); }, "  x"},
      {"writechar width 0", [] { writechar('x', 0); }, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal t;
    setfore(yellow);
    setback(red);
    moveto(3, 4);
    c.write();
    t.show();
    int len = static_cast<int>(c.shown.size());
    EXPECT_EQ(t.screen.text(3, 4, len), c.shown);
    EXPECT_EQ(t.screen.at(3 + len, 4).ch, U' ');
    EXPECT_EQ(t.screen.cursorcol(), 3 + len);
    // The blanks in front are cells in the current colours too.
    for (int col = 3; col < 3 + len; ++col) EXPECT_EQ(t.screen.at(col, 4).bg, ansi(red)) << col;
  }
}

TEST(Screen, EndconsoleGivesBackModesAndColoursAndClearsNothing) {
  terminal t;
  termios before{};
  endconsole();  // the fixture's console, to see the modes it found
  t.show();
  tcgetattr(t.pty.slave, &before);
  startconsole();
  termios during{};
  tcgetattr(t.pty.slave, &during);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  setfore(yellow);
  setback(blue);
  moveto(1, 1);
  clearscreen();
  moveto(5, 5);
  writestr("kept");
  t.show();
  endconsole();
  std::string bytes = t.show();
  EXPECT_NE(bytes.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos);
  termios after{};
  tcgetattr(t.pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(t.screen.text(5, 5, 4), "kept");
  EXPECT_EQ(t.screen.at(1, 25).bg, ansi(blue));
  // What comes next is in the terminal's own colours.
  t.screen.feed("!");
  EXPECT_EQ(t.screen.at(9, 5).fg, defaultcolour);
  EXPECT_EQ(t.screen.at(9, 5).bg, defaultcolour);
  // A second call changes nothing.
  endconsole();
  EXPECT_EQ(t.show(), "");
}

// Only the cells that differ from what the terminal shows go out, with the
// shortest moves between them; the cursor follows when the program waits.
TEST(Screen, OnlyTheCellsThatChangeGoOut) {
  struct changecase {
    const char* name;
    std::function<void()> setup;
    std::function<void()> act;
    std::string bytes;
  };
  auto hello = [] {
    moveto(10, 5);
    writestr("hello");
  };
  const changecase cases[] = {
      {"the same text again", hello, hello, ""},
      {"one letter changed", hello, [] { moveto(10, 5); writestr("hallo"); }, "\x1b[4Da\x1b[3C"},
      {"a short unchanged stretch is written again", hello, [] { moveto(10, 5); writestr("jelly"); },
       "\x1b[5Djelly"},
      {"a long unchanged stretch is stepped over", [] { moveto(10, 6); writestr("abcdefghij"); },
       [] { moveto(10, 6); writestr("Xbcdefghi!"); }, "\x1b[10DX\x1b[8C!"},
      {"only the colour changed", hello, [] { moveto(10, 5); setfore(white); writestr("hello"); },
       "\x1b[5D\x1b[97mhello"},
      {"a colour set and nothing written", hello, [] { setfore(red); setback(green); }, ""},
      {"cleareol on a cleared row", [] {}, [] { moveto(20, 7); cleareol(); }, "\x1b[7;20H"},
      {"cleareol behind text", hello, [] { moveto(12, 5); cleareol(); }, "\x1b[3D\x1b[K"},
      {"clearscreen on a cleared screen", [] {}, [] { clearscreen(); }, ""},
      {"clearscreen from the first changed cell", hello, [] { clearscreen(); }, "\x1b[5D\x1b[J\x1b[H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal t;
    setfore(yellow);
    setback(blue);
    clearscreen();
    c.setup();
    t.show();
    c.act();
    EXPECT_EQ(t.show(), c.bytes);
    // What the terminal shows is the record, cell by cell.
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        screencell m = cellat(static_cast<uint8_t>(col), static_cast<uint8_t>(r));
        cell x = t.screen.at(col, r);
        ASSERT_EQ(x.bg, ansi((m.attr >> 4) & 7)) << cellpos(col, r);
        ASSERT_EQ(utf8(x.ch), std::string(1, static_cast<char>(m.code))) << cellpos(col, r);
      }
    EXPECT_EQ(t.screen.cursorcol(), screencursorcol());
    EXPECT_EQ(t.screen.cursorrow(), screencursorrow());
  }
}

// On 80 x 24 row 25 is kept: it is written, scrolls and comes into view
// on row 24 as on the 80 x 25 screen, and the cursor stays on the terminal.
TEST(Screen, At80By24Row25IsKeptAndScrollsIntoView) {
  for (bool by80chars : {true, false}) {
    SCOPED_TRACE(by80chars ? "80 characters from (1, 25)" : "newline on row 25");
    terminal t(80, 24);
    setfore(white);
    setback(blue);
    for (int r = 1; r <= 25; ++r) {
      moveto(1, static_cast<uint8_t>(r));
      writestr("row " + std::to_string(r));
    }
    t.show();
    EXPECT_EQ(t.screen.rowtext(24), "row 24");
    EXPECT_EQ(cellat(1, 25).code, 'r');
    setback(red);
    if (by80chars) {
      moveto(1, 25);
      writestr(std::string(80, '='));
    } else {
      moveto(7, 25);
      newline();
    }
    t.show();
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(t.screen.rowtext(r), "row " + std::to_string(r + 1)) << "row " << r;
    EXPECT_EQ(t.screen.rowtext(24), by80chars ? std::string(80, '=') : "row 25");
    EXPECT_EQ(t.screen.at(1, 24).bg, ansi(by80chars ? red : blue));
    EXPECT_EQ(cellat(1, 25).code, ' ');
    EXPECT_EQ(cellat(80, 25).attr, 0x4F);
    EXPECT_EQ(t.screen.cursorcol(), 1);
    EXPECT_EQ(t.screen.cursorrow(), 24);
    // Row 25 is not shown: writing there changes no cell of the terminal,
    // whose cursor follows as near as it can.
    writestr("z");
    EXPECT_EQ(t.show(), "\x1b[C");
    EXPECT_EQ(cellat(1, 25).code, 'z');
    EXPECT_EQ(t.screen.rowtext(24), by80chars ? std::string(80, '=') : "row 25");
    EXPECT_EQ(t.screen.cursorcol(), 2);
    EXPECT_EQ(t.screen.cursorrow(), 24);
  }
}

// A line that fades through its colours, a pause after each: what the
// program drew while it acted on a key is on the terminal during each
// pause, before the pause ends.
TEST(Screen, WhatWasDrawnIsOnTheTerminalDuringThePauseAfterIt) {
  terminal t;
  moveto(1, 1);
  t.show();
  ASSERT_EQ(write(t.pty.master, "x", 1), 1);
  waitkey();
  ASSERT_EQ(getkey(), 'x');  // acting on a key: what is drawn is held
  const uint8_t passes[] = {darkgrey, lightgrey, white, lightgrey, darkgrey};
  for (uint8_t colour : passes) {
    SCOPED_TRACE(static_cast<int>(colour));
    setfore(colour);
    moveto(10, 10);
    writestr("a fading line");
    auto pause = std::async(std::launch::async, [] { sleepms(400); });
    t.screen.feed(t.pty.drain(300));
    EXPECT_EQ(pause.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the pause ended before the pass was seen";
    pause.wait();
    EXPECT_EQ(t.screen.text(10, 10, 13), "a fading line");
    EXPECT_EQ(t.screen.at(10, 10).fg, ansi(colour));
    EXPECT_EQ(t.screen.at(22, 10).fg, ansi(colour));
  }
}
