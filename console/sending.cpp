// The sending: what goes to the terminal. The terminal's cursor, pen and
// picture as far as the layer has sent them, the shortest moves and the
// fewest colour changes, the cells that differ from that picture, the
// scroll, the repaint and the reset of the ways out. The sequences are
// those listed in console/console.h; the outbox (console/outbox.cpp)
// decides when they are composed and writes them.
//
// Output is kept lean for slow links: only the cells that differ from
// what the terminal was last sent go out, however often they were drawn
// over meanwhile; the cursor moves and the colours change only when they
// differ from what the terminal has, and the cursor itself goes out when
// the program waits, so the moves of a drawing that writes nothing new
// cost nothing.
#include <cstring>

#include "console/cp437.h"
#include "console/sending.h"
#include "console/ttystate.h"

namespace plintago {

bool termplain = true;
// The attribute of the terminal's pen while termplain is false.
static uint8_t termattr = 0x07;

// The terminal's cursor as far as the layer knows it: 0 when unknown;
// atedge when a character went into the terminal's last column, where
// the terminal waits to wrap.
static int termcol = 0;
static int termrow = 0;
static bool atedge = false;
// Bytes that narrow the scroll region have been composed and not yet all
// written, so the region may be left narrowed: the ways out and the
// repaint reset it.
static bool regionleft = false;

// The picture the terminal shows once it has read every byte composed so
// far: the record as it stood then, unknowncell where the layer has sent
// nothing. Rows 1 to 25; row 0 is unused.
static cellrow sent[screenrows + 1];

void forgetterminal() {
  termplain = true;
  termattr = startattr;
  termcol = 0;
  termrow = 0;
  atedge = false;
  for (auto& row : sent) fillrow(row, {' ', unknowncell});
}

void notedelivered() {
  if (!behind) regionleft = false;
}

// The terminal's cursor and pen, kept while a second way of sending the
// same change is tried.
struct termstate {
  bool plain;
  uint8_t attr;
  int col, row;
  bool edge;
};
static termstate termnow() { return {termplain, termattr, termcol, termrow, atedge}; }
static void termback(const termstate& t) {
  termplain = t.plain;
  termattr = t.attr;
  termcol = t.col;
  termrow = t.row;
  atedge = t.edge;
}

// ---- The terminal's size ----

// The part of the screen the terminal shows: all of it on a terminal of
// 80 x 25 or more (or of unknown size), less on a smaller one.
static int showncols() { return termcols > 0 && termcols < screencols ? termcols : screencols; }
static int shownrows() { return termrows > 0 && termrows < screenrows ? termrows : screenrows; }
// ESC [ K stays inside the screen's 80 columns.
static bool rowendok() { return termcols > 0 && termcols <= screencols; }
// ESC [ J stays inside the screen's 80 x 25 cells.
static bool screenendok() { return rowendok() && termrows > 0 && termrows <= screenrows; }

// ---- Numbers and colours ----

std::size_t putdigits(char* buf, std::size_t len, int n) {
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

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// against the terminal's (black, red, green, yellow, blue, magenta, cyan,
// white).
static const int ansiorder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

// ---- Moves ----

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

// The shortest way to col along the cursor's row (not column 1): a step
// forward or back, CR and a step forward, or the absolute move.
static void addalong(std::string& out, int col) {
  std::string step, fromstart = "\r", cup;
  addstep(step, col > termcol ? col - termcol : termcol - col, col > termcol ? 'C' : 'D');
  addstep(fromstart, col - 1, 'C');
  addcup(cup, col, termrow);
  const std::string* best = &step;
  if (fromstart.size() < best->size()) best = &fromstart;
  if (cup.size() < best->size()) best = &cup;
  out += *best;
}

// The terminal's cursor stands at (col, row), ready to write there.
static bool cursorat(int col, int row) { return termcol == col && termrow == row && !atedge; }

// The shortest way from the terminal's cursor to (col, row). Along the row
// the cursor steps forward or back (CUF, CUB), which every VT100 and its
// successors know, unlike the absolute column move a VT220 lacks. Waiting
// at the edge, only CR (and CR LF to the next row) or an absolute move
// bring it to the same place on every terminal.
static void addmove(std::string& out, int col, int row) {
  if (cursorat(col, row)) return;
  bool known = termcol != 0 && termrow != 0;
  bool samerow = known && row == termrow;
  bool nextrow = known && row == termrow + 1 && col == 1;
  if (samerow && col == 1)
    out += '\r';
  else if (nextrow)
    out += "\r\n";
  else if (samerow && !atedge)
    addalong(out, col);
  else
    addcup(out, col, row);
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

// The terminal's cursor at the screen's, or as near as the terminal's
// size allows; (0, 0) while the screen's is unknown.
static int placedcol() { return cursorcol < showncols() ? cursorcol : showncols(); }
static int placedrow() { return cursorrow < shownrows() ? cursorrow : shownrows(); }

void terminalcursor(int& col, int& row) {
  const bool known = termcol != 0 && termrow != 0 && !atedge;
  col = known ? termcol : 0;
  row = known ? termrow : 0;
}

static void addcursor(std::string& out) {
  if (cursorcol != 0) addmove(out, placedcol(), placedrow());
}

// ---- The cells of a row ----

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

// A cell written: the move to it, its colours, its glyph.
static void sendcell(std::string& out, int col, int row, cellstate c) {
  addmove(out, col, row);
  syncpen(out, c.look);
  appendglyph(out, c.code, utf8glyphs);
  advance(col);
}

// A changed blank at col whose run of the same blank reaches column 80 is
// erased to the row's end; true when it was. Only such a run: tmux loses
// the colour of cells erased inside a row.
static bool erasetoend(std::string& out, int col, int row, const cellrow& now) {
  cellstate c = now[col];
  if (!erasable(c)) return false;
  int end = col;
  while (end < screencols && now[end + 1] == c) ++end;
  if (end != screencols) return false;
  addmove(out, col, row);
  syncpen(out, c.look);
  if (rowendok())
    out += "\x1b[K";
  else
    addstep(out, end - col + 1, 'X');
  return true;
}

// Behind a cell written in look, the unchanged cells col..next-1 before
// the next changed one are written again when that is shorter than
// stepping over them: all in the same look, their glyphs no longer than
// the step.
static void bridge(std::string& out, int col, int next, uint16_t look, const cellrow& now) {
  size_t bytes = 0;
  for (int k = col; k < next; ++k) {
    if (now[k].look != look || look == unknowncell) return;
    bytes += glyphbytes(now[k].code);
  }
  std::string step;
  addstep(step, next - col, 'C');
  if (bytes > step.size()) return;
  for (int k = col; k < next; ++k) appendglyph(out, now[k].code, utf8glyphs);
  advance(next - 1);
}

// Sends only the cells that differ, the shortest moves between them, a
// run of blanks to the row's end erased, and a short unchanged stretch
// between two changes written again when that is shorter than the move.
// Cells the terminal does not show are not sent.
void sendrow(std::string& out, int row, int from, int to, const cellrow& was, const cellrow& now) {
  if (row > shownrows()) return;
  int last = to < showncols() ? to : showncols();
  int col = from;
  while (col <= last) {
    if (was[col] == now[col]) {
      ++col;
      continue;
    }
    if (erasetoend(out, col, row, now)) return;
    sendcell(out, col, row, now[col]);
    int next = col + 1;
    while (next <= last && was[next] == now[next]) ++next;
    if (next <= last && next > col + 1 && !atedge) bridge(out, col + 1, next, now[col].look, now);
    col = next;
  }
}

// ---- The changes ----

// The first cell, in reading order, where the picture sent and the record
// differ; false when none does on the rows the terminal shows.
static bool firstchange(int& col, int& row) {
  int rows = shownrows(), cols = showncols();
  for (row = 1; row <= rows; ++row)
    for (col = 1; col <= cols; ++col)
      if (!(sent[row][col] == record[row][col])) return true;
  return false;
}

// The changes from (col, row) on as one erase to the end of the screen in
// blank, then every cell that is not that blank: what a cleared screen
// with a few lines on it costs least as.
static void sendaftererase(std::string& out, int col, int row, cellstate blank) {
  addmove(out, col, row);
  syncpen(out, blank.look);
  out += "\x1b[J";
  cellrow was;
  for (int r = row; r <= shownrows(); ++r) {
    for (int c = 0; c <= screencols; ++c) was[c] = r == row && c < col ? sent[r][c] : blank;
    sendrow(out, r, 1, screencols, was, record[r]);
  }
}

// The screen was cleared since the changes were last composed.
static bool clearedsince = false;
void notecleared() { clearedsince = true; }

// The record becomes the picture sent, also where the terminal does not
// show it.
static void sentisrecord() { std::memcpy(sent, record, sizeof sent); }

void sendchanges(std::string& out) {
  checklocale(false);
  int col = 0, row = 0;
  if (!firstchange(col, row)) {
    sentisrecord();
    clearedsince = false;
    return;
  }
  termstate before = termnow();
  size_t mark = out.size();
  for (int r = row; r <= shownrows(); ++r) sendrow(out, r, 1, screencols, sent[r], record[r]);
  // After a clear, the erase to the end of the screen, when it stays
  // inside the 80 x 25 screen and the screen ends in a blank it can make:
  // taken when it is no longer than the rows one by one.
  cellstate blank = record[shownrows()][showncols()];
  bool cleared = clearedsince;
  clearedsince = false;
  if (cleared && screenendok() && erasable(blank)) {
    termstate byrows = termnow();
    termback(before);
    static std::string aftererase;
    aftererase.clear();
    sendaftererase(aftererase, col, row, blank);
    if (aftererase.size() <= out.size() - mark) {
      out.resize(mark);
      out += aftererase;
    } else {
      termback(byrows);
    }
  }
  sentisrecord();
}

void sendrowchanges(std::string& out, int row) {
  sendrow(out, row, 1, screencols, sent[row], record[row]);
  std::memcpy(sent[row], record[row], sizeof sent[row]);
}

// ---- Scrolling ----

void sendscrollup(std::string& out) {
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
  // The terminal's rows moved up with the record's; its last shown row is
  // new, and whatever it shows there is not known.
  std::memmove(&sent[1], &sent[2], sizeof(sent[0]) * (screenrows - 1));
  for (int row = bottom; row <= screenrows; ++row) fillrow(sent[row], {' ', unknowncell});
}

void sendunplaced(std::string& out, std::string_view text, int blanks) {
  syncpen(out, penlook());
  for (int i = 0; i < blanks; ++i) out += ' ';
  for (char c : text) appendglyph(out, static_cast<uint8_t>(c), utf8glyphs);
}

void sendunplacedeol(std::string& out) {
  syncpen(out, penlook());
  out += "\x1b[K";
}

// ---- The cursor, the ways out and the repaint ----

void sendcursor(std::string& out) { addcursor(out); }

bool cursorplaced() { return cursorcol == 0 || cursorat(placedcol(), placedrow()); }

void resetterminal() {
  // First whatever the terminal has not been given yet, so that the reset
  // lands on the finished picture and not inside a sequence.
  deliverheld();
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
  if (cursorcol != 0 && !cursorat(cursorcol, cursorrow)) {
    int col = placedcol(), row = placedrow();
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

void sendtoosmall(std::string& out) {
  out += regionleft ? "\x1b[r\x1b[0m\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
  out += "The terminal is " + std::to_string(termcols) + " x " + std::to_string(termrows) + "; plintago needs " +
         std::to_string(screencols) + " x " + std::to_string(screenrows - 1);
  // The terminal shows nothing of the screen now, and where its cursor
  // stands behind a line that may have wrapped is not known.
  forgetterminal();
}

void sendrepaint(std::string& out) {
  repaintwanted = false;
  if (cursorcol == 0) return;  // nothing drawn yet
  checklocale(false);
  // The whole terminal blank in its own colours, then every cell of the
  // record that is not such a blank, cut to the terminal's size.
  out += regionleft ? "\x1b[r\x1b[0m\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
  termplain = true;
  termcol = 1;
  termrow = 1;
  atedge = false;
  const cellstate blankplain{' ', plaincell};
  for (int row = 1; row <= screenrows; ++row)
    for (int col = 0; col <= screencols; ++col)
      sent[row][col] = record[row][col].look == unknowncell ? record[row][col] : blankplain;
  sendchanges(out);
  addcursor(out);
}

}  // namespace plintago
