// The record of the screen and the operations the screens call: the
// colours, the cursor, writing, clearing and scrolling of the 80 x 25
// screen at the top left of the terminal. Each operation changes the
// record exactly as the screen changes and tells the outbox
// (console/outbox.h), which sends the difference when the program waits.
// Only a scroll and text at an unknown position are sent in order, behind
// what was drawn before them.
#include "console/screen.h"

#include <cstring>
#include <string>

#include "console/consoleprobe.h"
#include "console/outbox.h"
#include "console/picture.h"
#include "console/terminal.h"

namespace plintago {

// The one screen of the process; the functions below alone write it.
screenrecord thescreen;
uint8_t& curattr = thescreen.attr;
uint8_t& startattr = thescreen.startattr;
uint64_t& termcalls = thescreen.calls;

uint16_t penlook(const screenrecord& s) { return s.penplain ? plaincell : s.attr; }

void fillrow(cellrow& row, cellstate c) {
  for (auto& cell : row) cell = c;
}

static void recordall(screenrecord& s, cellstate c) {
  for (auto& row : s.cells) fillrow(row, c);
}

void resetrecord(screenrecord& s) {
  s.cursorcol = 0;
  s.cursorrow = 0;
  s.freshline = true;
  s.penplain = true;
  s.attr = s.startattr;
  recordall(s, {' ', unknowncell});
}

// ---- Steps shared by the operations ----

// Scrolls the screen up one row: rows 2 to 25 onto rows 1 to 24, row 25
// blank in curattr; the cursor ends at column 1 of row 25. The terminal
// scrolls with it, once it shows what was drawn before.
static void scrollup(screenrecord& s) {
  std::string& out = heldbytes(theoutbox);
  std::memmove(&s.cells[1], &s.cells[2], sizeof(s.cells[0]) * (screenrows - 1));
  fillrow(s.cells[screenrows], {' ', penlook(s)});
  sendscrollup(thepicture, thetty, out);
  s.cursorcol = 1;
  s.cursorrow = screenrows;
}

// Moves the cursor to column 1 of the next row, or scrolls the screen up
// from the last row; true when it scrolled.
static bool tonextrow(screenrecord& s) {
  if (s.cursorrow < screenrows) {
    s.cursorcol = 1;
    ++s.cursorrow;
    return false;
  }
  scrollup(s);
  return true;
}

// Writes the cells of text behind blanks, from done on, into the cursor's
// row up to column 80 in the pen's look; returns the column behind the
// last one written.
static int writerow(screenrecord& s, std::string_view text, size_t blanks, size_t& done) {
  cellstate* row = s.cells[s.cursorrow];
  uint16_t look = penlook(s);
  size_t total = blanks + text.size();
  int col = s.cursorcol;
  while (col <= screencols && done < total) {
    uint8_t code = done < blanks ? ' ' : static_cast<uint8_t>(text[done - blanks]);
    row[col++] = {code, look};
    ++done;
  }
  return col;
}

// Writes blanks and then text, each byte as its glyph, in curattr, one
// row's stretch at a time; behind column 80 the next row, behind the
// bottom-right cell a scroll.
static void writecells(screenrecord& s, std::string_view text, int blanks) {
  if (blanks < 0) blanks = 0;
  if (text.empty() && blanks == 0) return;
  checklocale(thetty, false);
  s.freshline = false;
  if (s.cursorcol == 0) {
    // The position is unknown: the text goes where the terminal's cursor
    // stands, and nothing is recorded.
    sendunplaced(thepicture, s, thetty, heldbytes(theoutbox), text, blanks);
    drawn(theoutbox);
    return;
  }
  size_t before = static_cast<size_t>(blanks);
  size_t done = 0;
  while (done < before + text.size()) {
    int col = writerow(s, text, before, done);
    if (col <= screencols)
      s.cursorcol = col;
    else
      tonextrow(s);
  }
  drawn(theoutbox);
}

// ---- The operations ----

void setfore(uint8_t colour) {
  screenrecord& s = thescreen;
  uint8_t c = colour <= 15 ? colour : static_cast<uint8_t>((colour & 0x0F) | 0x80);
  s.attr = static_cast<uint8_t>((s.attr & 0x70) | c);
  s.penplain = false;
}

void setback(uint8_t colour) {
  screenrecord& s = thescreen;
  s.attr = static_cast<uint8_t>((s.attr & 0x8F) | ((colour & 7) << 4));
  s.penplain = false;
}

void moveto(uint8_t col, uint8_t row) {
  screenrecord& s = thescreen;
  ++s.calls;
  if (col == 0 || row == 0 || col > screencols || row > screenrows) return;
  s.cursorcol = col;
  s.cursorrow = row;
}

void clearscreen() {
  screenrecord& s = thescreen;
  ++s.calls;
  recordall(s, {' ', penlook(s)});
  notecleared(thepicture);
  s.cursorcol = 1;
  s.cursorrow = 1;
  drawn(theoutbox);
}

void cleareol() {
  screenrecord& s = thescreen;
  ++s.calls;
  if (s.cursorcol == 0) {
    sendunplacedeol(thepicture, s, heldbytes(theoutbox));  // position unknown: the terminal's own row end
  } else {
    for (int col = s.cursorcol; col <= screencols; ++col) s.cells[s.cursorrow][col] = {' ', penlook(s)};
  }
  drawn(theoutbox);
}

void writestr(std::string_view text, int width) {
  ++thescreen.calls;
  writecells(thescreen, text, width - static_cast<int>(text.size()));
}

void writeint(int32_t value, int width) {
  ++thescreen.calls;
  std::string digits = std::to_string(value);
  writecells(thescreen, digits, width - static_cast<int>(digits.size()));
}

void writechar(uint8_t code, int width) {
  ++thescreen.calls;
  char c = static_cast<char>(code);
  writecells(thescreen, std::string_view(&c, 1), width - 1);
}

void newline() {
  screenrecord& s = thescreen;
  ++s.calls;
  s.freshline = true;
  if (s.cursorcol == 0) {
    heldbytes(theoutbox) += "\r\n";
    drawn(theoutbox);
  } else if (tonextrow(s)) {
    drawn(theoutbox);
  }
}

// ---- What the tests look at ----

screencell cellat(uint8_t col, uint8_t row) {
  const screenrecord& s = thescreen;
  if (col == 0 || row == 0 || col > screencols || row > screenrows) return {' ', s.startattr, false, false};
  cellstate c = s.cells[row][col];
  bool known = c.look != unknowncell;
  bool plain = c.look == plaincell;
  return {c.code, plain || !known ? s.startattr : static_cast<uint8_t>(c.look), plain, known};
}

uint8_t screencursorcol() { return static_cast<uint8_t>(thescreen.cursorcol); }
uint8_t screencursorrow() { return static_cast<uint8_t>(thescreen.cursorrow); }

}  // namespace plintago
