// The screen: colours, the cursor model, writing, clearing and scrolling
// of the 80 x 25 screen at the top left of the terminal.
//
// The layer speaks a small VT100/ECMA-48 subset that xterm and its kin,
// rxvt, the Linux console, GNU screen and tmux all understand; the fewer
// sequences, the more terminals it works on. Output is kept lean for slow
// links: the cursor moves and the colours change only when they differ
// from what the terminal has.
//
// Sequences written:
//   ESC [ r ; c H    cursor to row r, column c
//   ESC [ r H        cursor to column 1 of row r; ESC [ H for row 1
//   ESC [ n C, ESC [ n D   cursor n columns right or left on its row
//   CR               column 1 of the same row
//   CR LF            column 1 of the next row (behind column 80, newline)
//   LF               one row down (to scroll, and down the rows of a clear)
//   ESC [ 30..37 m / ESC [ 90..97 m   text colour, normal / bright
//   ESC [ 40..47 m   background colour
//   ESC [ 5 m / ESC [ 25 m   blink on / off
//   ESC [ 0 m        the terminal's own colours (at the end)
//   ESC [ K          erase to the end of the row (terminal exactly 80 wide)
//   ESC [ n X        erase n cells (a wider terminal)
//   ESC [ J          erase to the end of the screen (terminal exactly 80 x 25)
//   ESC [ 1 ; 25 r, ESC [ r   scroll region rows 1..25 and back, so that
//                    the 80 x 25 screen scrolls on a taller terminal
//   ESC [ ? 25 h     cursor visible (at the end)
// With TERM=screen* blanks are written as real blanks in the colours,
// because GNU screen erases in the default colours.
//
// Sequences accepted from the keyboard (console/keydecode.cpp):
//   CSI A B C D H F, SS3 A B C D H F   arrows, Home, End (both cursor-key modes)
//   CSI 1 ; m A ..., SS3 m A           the same with xterm modifiers m
//   CSI n ~ (n = 1..8)    1/7 Home, 2 Insert, 3 Delete, 4/8 End, 5 PgUp, 6 PgDn
//   CSI n ~ (n = 11..24)  F1..F12; 25..34 Shift-F3..F10 (rxvt)
//   CSI n ; m ~           the same with xterm modifiers
//   CSI n ^, CSI n $, CSI n @   rxvt: Ctrl, Shift, Ctrl-Shift
//   CSI a..d, SS3 a..d    rxvt: Shift- and Ctrl-arrows
//   SS3 P Q R S, CSI P Q R S, CSI 1 ; m P, SS3 m P   F1..F4
//   CSI [ A..E            F1..F5 of the Linux console
//   CSI Z                 Shift-Tab
//   SS3 M, SS3 j..y, SS3 X   the keypad in application mode
//   ESC ESC sequence      the Alt variant of the sequence's key
//   ESC letter, ESC digit, ESC -, ESC =   Alt and that key
//   ESC alone (nothing more within 100 ms)   Esc
//   CR, LF, CR LF         Enter; DEL and BS Backspace
//   UTF-8 characters      their code page 437 code
//   0xED, or U+00ED in UTF-8   Alt-M with Alt sent as the eighth bit
// Other CSI and SS3 sequences, mouse and focus reports are taken whole
// and deliver nothing.
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/ttystate.h"

namespace plintago {

uint8_t startattr = 0x07;
uint8_t curattr = 0x07;

int cursorcol = 0;
int cursorrow = 0;
bool freshline = true;
bool termplain = true;
uint8_t termattr = 0x07;
bool penplain = true;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// against the terminal's (black, red, green, yellow, blue, magenta, cyan,
// white).
static const int ansiorder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void resetscreen() {
  cursorcol = 0;
  cursorrow = 0;
  freshline = true;
  termplain = true;
  termattr = startattr;
  penplain = true;
  curattr = startattr;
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

static void addnumber(std::string& out, int n) { out += std::to_string(n); }

static void addsgr(std::string& sgr, int n) {
  sgr += sgr.empty() ? "\x1b[" : ";";
  addnumber(sgr, n);
}

// Brings the terminal's pen to curattr, changing only what differs.
static void syncpen(std::string& out) {
  if (penplain) {
    if (!termplain) out += "\x1b[0m";
    termplain = true;
    return;
  }
  if (!termplain && termattr == curattr) return;
  std::string sgr;
  int fore = curattr & 0x0F;
  int back = (curattr >> 4) & 7;
  bool blink = (curattr & 0x80) != 0;
  if (termplain || (termattr & 0x0F) != fore)
    addsgr(sgr, (fore >= 8 ? 90 : 30) + ansiorder[fore & 7]);
  if (termplain || ((termattr >> 4) & 7) != back) addsgr(sgr, 40 + ansiorder[back]);
  if (termplain ? blink : ((termattr & 0x80) != 0) != blink) addsgr(sgr, blink ? 5 : 25);
  if (!sgr.empty()) out += sgr + "m";
  termattr = curattr;
  termplain = false;
}

// The cursor position sequence for (col, row), in its shortest form.
static void addcup(std::string& out, int col, int row) {
  out += "\x1b[";
  if (row != 1 || col != 1) addnumber(out, row);
  if (col != 1) {
    out += ';';
    addnumber(out, col);
  }
  out += 'H';
}

// The shortest way from the tracked cursor to (col, row). Along the row
// the cursor steps forward or back (CUF, CUB), which every VT100 and its
// successors know, unlike the absolute column move a VT220 lacks.
static void addmove(std::string& out, int col, int row) {
  if (cursorcol == 0 || row != cursorrow) {
    addcup(out, col, row);
  } else if (col == 1) {
    out += '\r';
  } else {
    int by = col > cursorcol ? col - cursorcol : cursorcol - col;
    out += "\x1b[";
    if (by != 1) addnumber(out, by);
    out += col > cursorcol ? 'C' : 'D';
  }
  cursorcol = col;
  cursorrow = row;
}

// Blanks the cells from column col to column 80 of the cursor's row in
// the terminal's pen, never past column 80; the cursor stays at col.
static void blankto80(std::string& out, int col) {
  int n = screencols + 1 - col;
  if (realblanks) {
    out.append(static_cast<size_t>(n), ' ');
    // The terminal's cursor stands behind the blanks, or waits to wrap at
    // column 80 on an 80-column terminal; only an absolute move brings it
    // back to the same place on both.
    if (col == 1)
      out += '\r';
    else
      addcup(out, col, cursorrow);
  } else if (termcols == screencols) {
    out += "\x1b[K";
  } else {
    out += "\x1b[";
    if (n != 1) addnumber(out, n);
    out += 'X';
  }
}

// Scrolls the screen up one row and blanks row 25 in curattr; the cursor
// ends at column 1 of row 25.
static void scrollup(std::string& out) {
  if (termrows == screenrows) {
    out += "\r\n";
  } else {
    // A taller terminal would not scroll on row 25: narrow the scroll
    // region to the screen's rows for the one line feed.
    out += "\x1b[1;25r\x1b[25H\n\x1b[r\x1b[25H";
  }
  syncpen(out);
  blankto80(out, 1);
  cursorcol = 1;
  cursorrow = screenrows;
}

// Writes the glyph of one code at the cursor and moves the cursor on,
// to the next row behind column 80.
static void putcell(std::string& out, uint8_t code) {
  appendglyph(out, code, utf8glyphs);
  freshline = false;
  if (cursorcol == 0) return;
  if (++cursorcol <= screencols) return;
  // The explicit move: a wider terminal would not wrap, and an 80-column
  // one waits in its pending-wrap state.
  if (cursorrow < screenrows) {
    out += "\r\n";
    cursorcol = 1;
    ++cursorrow;
  } else {
    scrollup(out);
  }
}

// Writes blanks and then text, each byte as its glyph, in curattr.
static void writecells(std::string_view text, int blanks) {
  if (blanks < 0) blanks = 0;
  if (text.empty() && blanks == 0) return;
  checklocale(false);
  std::string out;
  syncpen(out);
  for (int i = 0; i < blanks; ++i) putcell(out, ' ');
  for (char c : text) putcell(out, static_cast<uint8_t>(c));
  sendout(out);
}

void moveto(uint8_t col, uint8_t row) {
  if (col == 0 || row == 0 || col > screencols || row > screenrows) return;
  if (col == cursorcol && row == cursorrow) return;
  std::string out;
  addmove(out, col, row);
  sendout(out);
}

void clearscreen() {
  std::string out;
  syncpen(out);
  if (termcols == screencols && termrows == screenrows && !realblanks) {
    out += "\x1b[H\x1b[J";
  } else {
    // Row by row, so that nothing beyond the 80 x 25 screen is wiped.
    out += "\x1b[H";
    cursorcol = 1;
    cursorrow = 1;
    for (int row = 1; row <= screenrows; ++row) {
      blankto80(out, 1);
      if (row < screenrows) out += '\n';
    }
    out += "\x1b[H";
  }
  cursorcol = 1;
  cursorrow = 1;
  sendout(out);
}

void cleareol() {
  std::string out;
  syncpen(out);
  if (cursorcol == 0)
    out += "\x1b[K";  // position unknown: the terminal's own row end
  else
    blankto80(out, cursorcol);
  sendout(out);
}

void writestr(std::string_view text, int width) {
  writecells(text, width - static_cast<int>(text.size()));
}

void writeint(int32_t value, int width) {
  std::string digits = std::to_string(value);
  writecells(digits, width - static_cast<int>(digits.size()));
}

void writechar(uint8_t code, int width) {
  char c = static_cast<char>(code);
  writecells(std::string_view(&c, 1), width - 1);
}

void newline() {
  std::string out;
  if (cursorcol == 0 || cursorrow < screenrows) {
    out += "\r\n";
    if (cursorcol != 0) {
      cursorcol = 1;
      ++cursorrow;
    }
  } else {
    scrollup(out);
  }
  freshline = true;
  sendout(out);
}

}  // namespace plintago
