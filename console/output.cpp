// The operations the screens call: the colours, the cursor, writing,
// clearing and scrolling of the 80 x 25 screen at the top left of the
// terminal. Each changes the record (console/screen.cpp) exactly as the
// screen changes and tells the outbox (console/outbox.cpp), which sends
// the difference when the program waits. Only a scroll and text at an
// unknown position are sent in order, behind what was drawn before them.
#include <string>

#include "console/console.h"
#include "console/consoleprobe.h"
#include "console/outbox.h"
#include "console/record.h"
#include "console/sending.h"
#include "console/ttystate.h"

namespace plintago {

uint64_t termcalls = 0;
bool repaintwanted = false;

void resetscreen() {
  resetrecord();
  forgetterminal();
  resetoutput();
  repaintwanted = false;
}

void setfore(uint8_t colour) {
  uint8_t c = colour <= 15 ? colour : static_cast<uint8_t>((colour & 0x0F) | 0x80);
  curattr = static_cast<uint8_t>((curattr & 0x70) | c);
  penplain = false;
}

void setback(uint8_t colour) {
  curattr = static_cast<uint8_t>((curattr & 0x8F) | ((colour & 7) << 4));
  penplain = false;
}

void moveto(uint8_t col, uint8_t row) {
  ++termcalls;
  if (col == 0 || row == 0 || col > screencols || row > screenrows) return;
  cursorcol = col;
  cursorrow = row;
}

// ---- Steps shared by the operations ----

// Scrolls the screen up one row: rows 2 to 25 onto rows 1 to 24, row 25
// blank in curattr; the cursor ends at column 1 of row 25. The terminal
// scrolls with it, once it shows what was drawn before.
static void scrollup() {
  std::string& out = heldbytes();
  recordscroll();
  sendscrollup(out);
  cursorcol = 1;
  cursorrow = screenrows;
}

// Writes the cells of text behind blanks, from done on, into the cursor's
// row up to column 80 in the pen's look; returns the column behind the
// last one written.
static int writerow(std::string_view text, size_t blanks, size_t& done) {
  cellrow now;
  copyrow(now, cursorrow);
  uint16_t look = penlook();
  size_t total = blanks + text.size();
  int col = cursorcol;
  while (col <= screencols && done < total) {
    uint8_t code = done < blanks ? ' ' : static_cast<uint8_t>(text[done - blanks]);
    now[col++] = {code, look};
    ++done;
  }
  recordrow(cursorrow, cursorcol, col - 1, now);
  return col;
}

// Writes blanks and then text, each byte as its glyph, in curattr, one
// row's stretch at a time; behind column 80 the next row, behind the
// bottom-right cell a scroll.
static void writecells(std::string_view text, int blanks) {
  if (blanks < 0) blanks = 0;
  if (text.empty() && blanks == 0) return;
  checklocale(false);
  freshline = false;
  if (cursorcol == 0) {
    // The position is unknown: the text goes where the terminal's cursor
    // stands, and nothing is recorded.
    sendunplaced(heldbytes(), text, blanks);
    drawn();
    return;
  }
  size_t before = static_cast<size_t>(blanks);
  size_t done = 0;
  while (done < before + text.size()) {
    int col = writerow(text, before, done);
    if (col <= screencols) {
      cursorcol = col;
    } else if (cursorrow < screenrows) {
      cursorcol = 1;
      ++cursorrow;
    } else {
      scrollup();
    }
  }
  drawn();
}

// ---- The operations ----

void clearscreen() {
  ++termcalls;
  recordall({' ', penlook()});
  notecleared();
  cursorcol = 1;
  cursorrow = 1;
  drawn();
}

void cleareol() {
  ++termcalls;
  if (cursorcol == 0) {
    sendunplacedeol(heldbytes());  // position unknown: the terminal's own row end
  } else {
    cellrow now;
    copyrow(now, cursorrow);
    for (int col = cursorcol; col <= screencols; ++col) now[col] = {' ', penlook()};
    recordrow(cursorrow, cursorcol, screencols, now);
  }
  drawn();
}

void writestr(std::string_view text, int width) {
  ++termcalls;
  writecells(text, width - static_cast<int>(text.size()));
}

void writeint(int32_t value, int width) {
  ++termcalls;
  std::string digits = std::to_string(value);
  writecells(digits, width - static_cast<int>(digits.size()));
}

void writechar(uint8_t code, int width) {
  ++termcalls;
  char c = static_cast<char>(code);
  writecells(std::string_view(&c, 1), width - 1);
}

void newline() {
  ++termcalls;
  freshline = true;
  if (cursorcol == 0) {
    heldbytes() += "\r\n";
    drawn();
  } else if (cursorrow < screenrows) {
    cursorcol = 1;
    ++cursorrow;
  } else {
    scrollup();
    drawn();
  }
}

}  // namespace plintago
