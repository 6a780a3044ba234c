// A real terminal emulator (libvterm) that the program's output is fed
// into, so that tests assert on what a user sees: the glyph, the text
// colour and the background of each cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace testing_support {

// Colours as the terminal sees them: the 16 indexed colours in ANSI order,
// or -1 for the terminal's own default colour.
constexpr int defaultcolour = -1;

// The PC colour numbers the program's screens use, turned into the ANSI
// index a terminal shows them with. Written out here on its own so that a
// wrong table in the program cannot hide behind the same table in a test.
int ansi(int pccolour);

struct cell {
  char32_t ch;   // the glyph, U+0020 for a blank or an erased cell
  int fg;        // ANSI index 0..15, or defaultcolour
  int bg;        // ANSI index 0..15, or defaultcolour
  bool blink;
};

class vtscreen {
 public:
  explicit vtscreen(int cols = 80, int rows = 25);
  ~vtscreen();
  vtscreen(const vtscreen&) = delete;
  vtscreen& operator=(const vtscreen&) = delete;

  void feed(std::string_view bytes);
  // What the terminal answered to the bytes fed so far (a report of where
  // its cursor stands, say), since the last call; a real terminal sends it
  // back to the program as input.
  std::string takeanswers();
  // The terminal window takes a new size, as a user drags it: cells
  // outside the new size are lost, new ones are blank.
  void resize(int cols, int rows);

  // 1-based column and row, as the program counts them.
  cell at(int col, int row) const;
  // The glyphs of len cells from (col, row), as UTF-8.
  std::string text(int col, int row, int len) const;
  // A whole row, as UTF-8, trailing blanks removed.
  std::string rowtext(int row) const;
  // A line that runs on over the rows from row: those rows joined, up to
  // the first empty one.
  std::string runon(int row) const;
  // The whole screen, one line per row, for failure messages.
  std::string dump() const;
  int cursorcol() const;
  int cursorrow() const;
  int cols() const { return ncols; }
  int rows() const { return nrows; }

 private:
  VTerm* vt;
  VTermScreen* screen;
  int ncols;
  int nrows;
  std::string pending;  // the start of a UTF-8 character still to come
  std::string answers;  // what the terminal answered, not yet taken
};

// UTF-8 of one code point.
std::string utf8(char32_t c);

// Expects the cells from (col, row) to show text in the PC colours fg on
// bg, each cell a failure of its own.
void expecttext(const vtscreen& s, int col, int row, const std::string& text, int fg, int bg);

}  // namespace testing_support
