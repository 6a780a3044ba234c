// The screen: colours, the cursor, writing, clearing and scrolling of the
// 80 x 25 screen at the top left of the terminal, and the layer's record
// of it.
//
// The record holds the code and attribute of every cell and the cursor,
// changed by each operation exactly as the screen changes. It is what the
// terminal shows: an operation compares the cells it writes with the
// record and sends only those that differ, with the shortest moves
// between them, before it returns. The cursor itself goes out when the
// program waits (a look at the keyboard, the pause), so the moves of a
// drawing that writes nothing new cost nothing. When the terminal's
// picture is lost (a resize, Ctrl-L, the shell's output while the program
// was stopped) the whole picture is drawn again from the record.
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
//   LF               one row down (to scroll)
//   ESC [ 30..37 m / ESC [ 90..97 m   text colour, normal / bright
//   ESC [ 40..47 m   background colour
//   ESC [ 5 m / ESC [ 25 m   blink on / off
//   ESC [ 0 m        the terminal's own colours (at the end, and before a
//                    repaint)
//   ESC [ K          erase to the end of the row (terminal at most 80 wide)
//   ESC [ n X        erase n cells to column 80 (a wider terminal)
//   ESC [ J          erase to the end of the screen (terminal at most 80 x 25)
//   ESC [ 2 J        erase the whole terminal in its own colours (repaint)
//   ESC [ 1 ; 25 r, ESC [ r   scroll region rows 1..25 and back, so that
//                    the 80 x 25 screen scrolls on a taller terminal; ESC [ r
//                    also opens the reset of every way out, of a suspend and
//                    the repaint when the program ended or stopped inside
//                    that write
//   ESC [ ? 25 h     cursor visible (at the end, and on a suspend)
// With TERM=screen* blanks in colours are written as real blanks, because
// GNU screen erases in the default colours.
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
//   CR, LF, CR LF         Enter (also CR LF split over two reads); DEL and BS Backspace
//   Ctrl-L                no code: the screen is drawn again
//   Ctrl-Z                no code: the program suspends (where job control is)
//   UTF-8 characters      their code page 437 code
//   0xED, or U+00ED in UTF-8   Alt-M with Alt sent as the eighth bit
// Other CSI and SS3 sequences, mouse and focus reports are taken whole
// and deliver nothing.
#include <cstring>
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
bool repaintwanted = false;
uint64_t termcalls = 0;

// A cell of the record: its code and its look. The look is the attribute
// byte, or plaincell for the terminal's own colours, or unknowncell for a
// cell the layer has not written since the start (whatever the terminal
// showed before).
struct cellstate {
  uint8_t code;
  uint16_t look;
  bool operator==(const cellstate&) const = default;
};
constexpr uint16_t plaincell = 0x100;
constexpr uint16_t unknowncell = 0xFFFF;

// Rows and columns 1-based; index 0 is unused.
static cellstate screen[screenrows + 1][screencols + 1];
static const cellstate blankplain{' ', plaincell};

// The terminal's cursor as far as the layer knows it: 0 when unknown;
// atedge when a character went into the terminal's last column, where
// the terminal waits to wrap.
static int termcol = 0;
static int termrow = 0;
static bool atedge = false;
// A write that narrows the scroll region has not gone out whole, so the
// region may be left narrowed: the ways out and the repaint reset it.
static bool regionleft = false;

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
  termcol = 0;
  termrow = 0;
  atedge = false;
  repaintwanted = false;
  for (auto& row : screen)
    for (auto& c : row) c = {' ', unknowncell};
}

screencell cellat(uint8_t col, uint8_t row) {
  if (col == 0 || row == 0 || col > screencols || row > screenrows) return {' ', startattr, false, false};
  cellstate c = screen[row][col];
  bool known = c.look != unknowncell;
  bool plain = c.look == plaincell;
  return {c.code, plain || !known ? startattr : static_cast<uint8_t>(c.look), plain, known};
}

uint8_t screencursorcol() { return static_cast<uint8_t>(cursorcol); }
uint8_t screencursorrow() { return static_cast<uint8_t>(cursorrow); }

void setfore(uint8_t colour) {
  uint8_t c = colour <= 15 ? colour : static_cast<uint8_t>((colour & 0x0F) | 0x80);
  curattr = static_cast<uint8_t>((curattr & 0x70) | c);
  penplain = false;
}

void setback(uint8_t colour) {
  curattr = static_cast<uint8_t>((curattr & 0x8F) | ((colour & 7) << 4));
  penplain = false;
}

// The look the operations give the cells they write now.
static uint16_t penlook() { return penplain ? plaincell : curattr; }

// The part of the screen the terminal shows: all of it on a terminal of
// 80 x 25 or more (or of unknown size), less on a smaller one.
static int showncols() { return termcols > 0 && termcols < screencols ? termcols : screencols; }
static int shownrows() { return termrows > 0 && termrows < screenrows ? termrows : screenrows; }
// ESC [ K stays inside the screen's 80 columns.
static bool rowendok() { return termcols > 0 && termcols <= screencols; }
// ESC [ J stays inside the screen's 80 x 25 cells.
static bool screenendok() { return rowendok() && termrows > 0 && termrows <= screenrows; }

// The digits of n behind buf[len]; returns the new length.
static size_t putdigits(char* buf, size_t len, int n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) buf[len++] = digits[--k];
  return len;
}

static void addnumber(std::string& out, int n) {
  char digits[12];
  out.append(digits, putdigits(digits, 0, n));
}

static void addsgr(std::string& sgr, int n) {
  sgr += sgr.empty() ? "\x1b[" : ";";
  addnumber(sgr, n);
}

// Brings the terminal's pen to the look, changing only what differs.
static void syncpen(std::string& out, uint16_t look) {
  if (look == plaincell || look == unknowncell) {
    if (!termplain) out += "\x1b[0m";
    termplain = true;
    return;
  }
  uint8_t attr = static_cast<uint8_t>(look);
  if (!termplain && termattr == attr) return;
  std::string sgr;
  int fore = attr & 0x0F;
  int back = (attr >> 4) & 7;
  bool blink = (attr & 0x80) != 0;
  if (termplain || (termattr & 0x0F) != fore) addsgr(sgr, (fore >= 8 ? 90 : 30) + ansiorder[fore & 7]);
  if (termplain || ((termattr >> 4) & 7) != back) addsgr(sgr, 40 + ansiorder[back]);
  if (termplain ? blink : ((termattr & 0x80) != 0) != blink) addsgr(sgr, blink ? 5 : 25);
  if (!sgr.empty()) out += sgr + "m";
  termattr = attr;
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

// A step of by columns along the row, forward or back.
static void addstep(std::string& out, int by, char dir) {
  out += "\x1b[";
  if (by != 1) addnumber(out, by);
  out += dir;
}

// The shortest way from the terminal's cursor to (col, row). Along the row
// the cursor steps forward or back (CUF, CUB), which every VT100 and its
// successors know, unlike the absolute column move a VT220 lacks. Waiting
// at the edge, only CR (and CR LF to the next row) or an absolute move
// bring it to the same place on every terminal.
static void addmove(std::string& out, int col, int row) {
  if (termcol == col && termrow == row && !atedge) return;
  bool nextrow = termrow != 0 && row == termrow + 1 && col == 1;
  if (termcol == 0 || termrow == 0) {
    addcup(out, col, row);
  } else if (atedge) {
    if (row == termrow && col == 1)
      out += '\r';
    else if (nextrow)
      out += "\r\n";
    else
      addcup(out, col, row);
  } else if (row == termrow) {
    if (col == 1) {
      out += '\r';
    } else {
      std::string step, fromstart = "\r", cup;
      addstep(step, col > termcol ? col - termcol : termcol - col, col > termcol ? 'C' : 'D');
      addstep(fromstart, col - 1, 'C');
      addcup(cup, col, row);
      const std::string* best = &step;
      if (fromstart.size() < best->size()) best = &fromstart;
      if (cup.size() < best->size()) best = &cup;
      out += *best;
    }
  } else if (nextrow) {
    out += "\r\n";
  } else {
    addcup(out, col, row);
  }
  termcol = col;
  termrow = row;
  atedge = false;
}

// The terminal's cursor stands behind the character just written at col.
static void advance(int col) {
  int edge = termcols > 0 ? termcols : screencols;
  if (col >= edge) {
    termcol = col;
    atedge = true;
  } else {
    termcol = col + 1;
  }
}

// A blank can be erased rather than written: not under GNU screen unless
// in the terminal's own colours, and never blinking (an erase does not
// blink).
static bool erasable(cellstate c) {
  if (c.code != ' ' || c.look == unknowncell) return false;
  if (c.look == plaincell) return true;
  return !realblanks && (c.look & 0x80) == 0;
}

static size_t glyphbytes(uint8_t code) {
  if (!utf8glyphs || (code >= 32 && code < 127)) return 1;
  std::string g;
  appendglyph(g, code, true);
  return g.size();
}

// Sends what the terminal needs so that row shows now[from..to] where it
// showed was[from..to]: only the cells that differ, the shortest moves
// between them, a run of blanks to the row's end erased. Cells the
// terminal does not show are not sent. now holds the whole row, the cells
// outside from..to as the terminal shows them, so that an erase may
// reach the row's end.
static void sendrow(std::string& out, int row, int from, int to, const cellstate* was, const cellstate* now) {
  if (row > shownrows()) return;
  int last = to < showncols() ? to : showncols();
  int col = from;
  while (col <= last) {
    if (was[col] == now[col]) {
      ++col;
      continue;
    }
    cellstate c = now[col];
    if (erasable(c)) {
      // The run of the same blank from here.
      int end = col;
      while (end < screencols && now[end + 1] == c) ++end;
      // Only a run to the row's end: tmux loses the colour of cells erased
      // inside a row.
      if (end == screencols) {
        addmove(out, col, row);
        syncpen(out, c.look);
        if (rowendok())
          out += "\x1b[K";
        else
          addstep(out, end - col + 1, 'X');
        return;
      }
    }
    addmove(out, col, row);
    syncpen(out, c.look);
    appendglyph(out, c.code, utf8glyphs);
    advance(col);
    ++col;
    // A short stretch of unchanged cells in the same look is written
    // again when that is shorter than stepping over it.
    int next = col;
    while (next <= last && was[next] == now[next]) ++next;
    if (next > last || next == col || atedge) {
      col = next;
      continue;
    }
    size_t bytes = 0;
    bool same = true;
    for (int k = col; k < next && same; ++k) {
      same = now[k].look == c.look && now[k].look != unknowncell;
      bytes += glyphbytes(now[k].code);
    }
    std::string step;
    addstep(step, next - col, 'C');
    if (same && bytes <= step.size()) {
      for (int k = col; k < next; ++k) appendglyph(out, now[k].code, utf8glyphs);
      advance(next - 1);
    }
    col = next;
  }
}

// Puts now[from..to] into the record's row and onto the terminal.
static void setcells(std::string& out, int row, int from, int to, const cellstate* now) {
  sendrow(out, row, from, to, screen[row], now);
  for (int col = from; col <= to; ++col) screen[row][col] = now[col];
}

// Scrolls the screen up one row: rows 2 to 25 onto rows 1 to 24, row 25
// blank in curattr; the cursor ends at column 1 of row 25. The terminal
// scrolls with it; what then stands on its last shown row is drawn.
static void scrollup(std::string& out) {
  std::memmove(&screen[1], &screen[2], sizeof(screen[0]) * (screenrows - 1));
  for (int col = 1; col <= screencols; ++col) screen[screenrows][col] = {' ', penlook()};
  int bottom = shownrows();
  if (termrows > screenrows || termrows == 0) {
    // A taller terminal would not scroll on row 25: narrow the scroll
    // region to the screen's rows for the one line feed.
    out += "\x1b[1;25r\x1b[25H\n\x1b[r\x1b[25H";
    regionleft = true;
    termcol = 1;
    termrow = screenrows;
    atedge = false;
  } else {
    addmove(out, 1, bottom);
    out += '\n';
  }
  cellstate unknown[screencols + 1];
  for (auto& c : unknown) c = {' ', unknowncell};
  sendrow(out, bottom, 1, screencols, unknown, screen[bottom]);
  cursorcol = 1;
  cursorrow = screenrows;
}

// Sends what may hold a scroll: once it has gone out whole, the scroll
// region is back to the whole terminal.
static void sendscroll(const std::string& out) {
  sendout(out);
  if (!behind) regionleft = false;
}

// Writes blanks and then text, each byte as its glyph, in curattr: the
// record's cells first, then the terminal's where they changed, one row's
// stretch at a time; behind column 80 the next row, behind the
// bottom-right cell a scroll.
static void writecells(std::string_view text, int blanks) {
  if (blanks < 0) blanks = 0;
  if (text.empty() && blanks == 0) return;
  checklocale(false);
  freshline = false;
  std::string out;
  if (cursorcol == 0) {
    // The position is unknown: the text goes where the terminal's cursor
    // stands, and nothing is recorded.
    syncpen(out, penlook());
    for (int i = 0; i < blanks; ++i) out += ' ';
    for (char c : text) appendglyph(out, static_cast<uint8_t>(c), utf8glyphs);
    sendout(out);
    return;
  }
  uint16_t look = penlook();
  size_t total = static_cast<size_t>(blanks) + text.size();
  size_t done = 0;
  cellstate now[screencols + 1];
  while (done < total) {
    int row = cursorrow;
    int from = cursorcol;
    std::memcpy(now, screen[row], sizeof now);
    int col = from;
    while (col <= screencols && done < total) {
      uint8_t code = done < static_cast<size_t>(blanks) ? ' ' : static_cast<uint8_t>(text[done - static_cast<size_t>(blanks)]);
      now[col++] = {code, look};
      ++done;
    }
    setcells(out, row, from, col - 1, now);
    if (col <= screencols) {
      cursorcol = col;
    } else if (row < screenrows) {
      cursorcol = 1;
      cursorrow = row + 1;
    } else {
      scrollup(out);
    }
  }
  sendscroll(out);
}

void moveto(uint8_t col, uint8_t row) {
  ++termcalls;
  if (col == 0 || row == 0 || col > screencols || row > screenrows) return;
  cursorcol = col;
  cursorrow = row;
}

void clearscreen() {
  ++termcalls;
  std::string out;
  uint16_t look = penlook();
  cellstate blank{' ', look};
  cellstate now[screencols + 1];
  for (auto& c : now) c = blank;
  if (screenendok() && erasable(blank)) {
    // One erase from the first cell that changes to the end of the screen.
    int rows = shownrows(), cols = showncols();
    for (int row = 1; row <= rows; ++row) {
      int col = 1;
      while (col <= cols && screen[row][col] == blank) ++col;
      if (col <= cols) {
        addmove(out, col, row);
        syncpen(out, look);
        out += "\x1b[J";
        break;
      }
    }
    for (int row = 1; row <= screenrows; ++row)
      for (int col = 1; col <= screencols; ++col) screen[row][col] = blank;
  } else {
    // Row by row, so that nothing beyond the 80 x 25 screen is wiped.
    for (int row = 1; row <= screenrows; ++row) setcells(out, row, 1, screencols, now);
  }
  cursorcol = 1;
  cursorrow = 1;
  sendout(out);
}

void cleareol() {
  ++termcalls;
  std::string out;
  if (cursorcol == 0) {
    syncpen(out, penlook());
    out += "\x1b[K";  // position unknown: the terminal's own row end
  } else {
    cellstate now[screencols + 1];
    std::memcpy(now, screen[cursorrow], sizeof now);
    for (int col = cursorcol; col <= screencols; ++col) now[col] = {' ', penlook()};
    setcells(out, cursorrow, cursorcol, screencols, now);
  }
  sendout(out);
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
    sendout("\r\n");
  } else if (cursorrow < screenrows) {
    cursorcol = 1;
    ++cursorrow;
  } else {
    std::string out;
    scrollup(out);
    sendscroll(out);
  }
}

// The terminal's cursor to the screen's, or as near as the terminal's
// size allows.
static void addcursor(std::string& out) {
  if (cursorcol == 0) return;
  int col = cursorcol < showncols() ? cursorcol : showncols();
  int row = cursorrow < shownrows() ? cursorrow : shownrows();
  addmove(out, col, row);
}

void placecursor() {
  if (cursorcol == 0 || (termcol == cursorcol && termrow == cursorrow && !atedge)) return;
  std::string out;
  addcursor(out);
  sendout(out);
}

void resetterminal() {
  // Built in place: no allocation.
  char reset[48];
  size_t len = 0;
  auto add = [&](const char* seq) {
    while (*seq) reset[len++] = *seq++;
  };
  if (regionleft) {
    // The program ends inside the write of a scroll, whose narrowed
    // region may be in effect. ESC [ r takes the cursor to the top.
    add("\x1b[r");
    termcol = 0;
    termrow = 0;
    regionleft = false;
  }
  if (cursorcol != 0 && !(termcol == cursorcol && termrow == cursorrow && !atedge)) {
    int col = cursorcol < showncols() ? cursorcol : showncols();
    int row = cursorrow < shownrows() ? cursorrow : shownrows();
    add("\x1b[");
    len = putdigits(reset, len, row);
    reset[len++] = ';';
    len = putdigits(reset, len, col);
    reset[len++] = 'H';
    termcol = col;
    termrow = row;
    atedge = false;
  }
  if (!termplain) add("\x1b[0m");
  if (started) add("\x1b[?25h");
  termplain = true;
  if (len > 0) sendquiet(std::string_view(reset, len));
}

void repaint() {
  repaintwanted = false;
  if (cursorcol == 0) return;  // nothing drawn yet
  checklocale(false);
  // The whole terminal blank in its own colours, then every cell of the
  // record that is not such a blank, cut to the terminal's size.
  std::string out = regionleft ? "\x1b[r\x1b[0m\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
  termplain = true;
  termcol = 1;
  termrow = 1;
  atedge = false;
  cellstate blanks[screencols + 1];
  for (auto& c : blanks) c = blankplain;
  for (int row = 1; row <= shownrows(); ++row) {
    cellstate now[screencols + 1];
    for (int col = 1; col <= screencols; ++col)
      now[col] = screen[row][col].look == unknowncell ? blankplain : screen[row][col];
    sendrow(out, row, 1, screencols, blanks, now);
  }
  addcursor(out);
  sendscroll(out);
}

}  // namespace plintago
