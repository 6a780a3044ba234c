// The picture the terminal was last sent, and what goes to it: its cursor,
// pen and cells as far as the layer has sent them, the shortest moves and the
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
#include "console/picture.h"

#include <cstring>
#include <string>

#include "console/cp437.h"

namespace plintago {

// The one picture of the process; the functions below alone write it.
sentpicture thepicture;

// Nothing known of what the terminal shows: its cursor, its pen (attr)
// and its picture as at the start.
static void forget(sentpicture& p, uint8_t attr) {
  p.plain = true;
  p.attr = attr;
  p.col = 0;
  p.row = 0;
  p.atedge = false;
  for (auto& row : p.sent) fillrow(row, {' ', unknowncell});
}

void resetpicture(sentpicture& p, uint8_t attr) {
  forget(p, attr);
  p.clearedsince = false;
  p.repaintwanted = false;
  p.noticeshown = false;
}

void wantrepaint(sentpicture& p) { p.repaintwanted = true; }

void notedelivered(sentpicture& p, const tty& t) {
  if (!t.behind) p.regionleft = false;
}

void noteplain(sentpicture& p) { p.plain = true; }

// The terminal's cursor and pen, kept while a second way of sending the
// same change is tried.
struct penandcursor {
  bool plain;
  uint8_t attr;
  int col, row;
  bool edge;
};
static penandcursor termnow(const sentpicture& p) { return {p.plain, p.attr, p.col, p.row, p.atedge}; }
static void termback(sentpicture& p, const penandcursor& t) {
  p.plain = t.plain;
  p.attr = t.attr;
  p.col = t.col;
  p.row = t.row;
  p.atedge = t.edge;
}

// ---- The terminal's size ----

// The part of the screen the terminal shows: all of it on a terminal of
// 80 x 25 or more (or of unknown size), less on a smaller one.
static int showncols(const tty& t) { return t.cols > 0 && t.cols < screencols ? t.cols : screencols; }
static int shownrows(const tty& t) { return t.rows > 0 && t.rows < screenrows ? t.rows : screenrows; }
// ESC [ K stays inside the screen's 80 columns.
static bool rowendok(const tty& t) { return t.cols > 0 && t.cols <= screencols; }
// ESC [ J stays inside the screen's 80 x 25 cells.
static bool screenendok(const tty& t) { return rowendok(t) && t.rows > 0 && t.rows <= screenrows; }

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
static void syncpen(sentpicture& p, std::string& out, uint16_t look) {
  if (look == plaincell || look == unknowncell) {
    if (!p.plain) out += "\x1b[0m";
    p.plain = true;
    return;
  }
  uint8_t attr = static_cast<uint8_t>(look);
  if (!p.plain && p.attr == attr) return;
  std::string sgr;
  int fore = attr & 0x0F;
  int back = (attr >> 4) & 7;
  bool blink = (attr & 0x80) != 0;
  if (p.plain || (p.attr & 0x0F) != fore) addsgr(sgr, (fore >= 8 ? 90 : 30) + ansiorder[fore & 7]);
  if (p.plain || ((p.attr >> 4) & 7) != back) addsgr(sgr, 40 + ansiorder[back]);
  if (p.plain ? blink : ((p.attr & 0x80) != 0) != blink) addsgr(sgr, blink ? 5 : 25);
  if (!sgr.empty()) out += sgr + "m";
  p.attr = attr;
  p.plain = false;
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
static void addalong(const sentpicture& p, std::string& out, int col) {
  std::string step, fromstart = "\r", cup;
  addstep(step, col > p.col ? col - p.col : p.col - col, col > p.col ? 'C' : 'D');
  addstep(fromstart, col - 1, 'C');
  addcup(cup, col, p.row);
  const std::string* best = &step;
  if (fromstart.size() < best->size()) best = &fromstart;
  if (cup.size() < best->size()) best = &cup;
  out += *best;
}

// The terminal's cursor stands at (col, row), ready to write there.
static bool cursorat(const sentpicture& p, int col, int row) { return p.col == col && p.row == row && !p.atedge; }

// The shortest way from the terminal's cursor to (col, row). Along the row
// the cursor steps forward or back (CUF, CUB), which every VT100 and its
// successors know, unlike the absolute column move a VT220 lacks. Waiting
// at the edge, only CR (and CR LF to the next row) or an absolute move
// bring it to the same place on every terminal.
static void addmove(sentpicture& p, std::string& out, int col, int row) {
  if (cursorat(p, col, row)) return;
  bool known = p.col != 0 && p.row != 0;
  bool samerow = known && row == p.row;
  bool nextrow = known && row == p.row + 1 && col == 1;
  if (samerow && col == 1)
    out += '\r';
  else if (nextrow)
    out += "\r\n";
  else if (samerow && !p.atedge)
    addalong(p, out, col);
  else
    addcup(out, col, row);
  p.col = col;
  p.row = row;
  p.atedge = false;
}

// The terminal's cursor stands behind the character just written at col.
static void advance(sentpicture& p, const tty& t, int col) {
  int edge = t.cols > 0 ? t.cols : screencols;
  if (col >= edge) {
    p.col = col;
    p.atedge = true;
  } else {
    p.col = col + 1;
  }
}

// The terminal's cursor at the screen's, or as near as the terminal's
// size allows; (0, 0) while the screen's is unknown.
static int placedcol(const screenrecord& s, const tty& t) {
  return s.cursorcol < showncols(t) ? s.cursorcol : showncols(t);
}
static int placedrow(const screenrecord& s, const tty& t) {
  return s.cursorrow < shownrows(t) ? s.cursorrow : shownrows(t);
}

void terminalcursor(const sentpicture& p, int& col, int& row) {
  const bool known = p.col != 0 && p.row != 0 && !p.atedge;
  col = known ? p.col : 0;
  row = known ? p.row : 0;
}

void sendcursor(sentpicture& p, const screenrecord& s, const tty& t, std::string& out) {
  if (s.cursorcol != 0) addmove(p, out, placedcol(s, t), placedrow(s, t));
}

bool cursorplaced(const sentpicture& p, const screenrecord& s, const tty& t) {
  return s.cursorcol == 0 || cursorat(p, placedcol(s, t), placedrow(s, t));
}

// ---- The cells of a row ----

// A blank can be erased rather than written: not under GNU screen unless
// in the terminal's own colours, and never blinking (an erase does not
// blink).
static bool erasable(const tty& t, cellstate c) {
  if (c.code != ' ' || c.look == unknowncell) return false;
  if (c.look == plaincell) return true;
  return !t.realblanks && (c.look & 0x80) == 0;
}

static size_t glyphbytes(const tty& t, uint8_t code) {
  if (!t.utf8glyphs || (code >= 32 && code < 127)) return 1;
  std::string g;
  appendglyph(g, code, true);
  return g.size();
}

// A cell written: the move to it, its colours, its glyph.
static void sendcell(sentpicture& p, const tty& t, std::string& out, int col, int row, cellstate c) {
  addmove(p, out, col, row);
  syncpen(p, out, c.look);
  appendglyph(out, c.code, t.utf8glyphs);
  advance(p, t, col);
}

// A changed blank at col whose run of the same blank reaches column 80 is
// erased to the row's end; true when it was. Only such a run: tmux loses
// the colour of cells erased inside a row.
static bool erasetoend(sentpicture& p, const tty& t, std::string& out, int col, int row, const cellrow& now) {
  cellstate c = now[col];
  if (!erasable(t, c)) return false;
  int end = col;
  while (end < screencols && now[end + 1] == c) ++end;
  if (end != screencols) return false;
  addmove(p, out, col, row);
  syncpen(p, out, c.look);
  if (rowendok(t))
    out += "\x1b[K";
  else
    addstep(out, end - col + 1, 'X');
  return true;
}

// Behind a cell written in look, the unchanged cells col..next-1 before
// the next changed one are written again when that is shorter than
// stepping over them: all in the same look, their glyphs no longer than
// the step.
static void bridge(sentpicture& p, const tty& t, std::string& out, int col, int next, uint16_t look,
                   const cellrow& now) {
  size_t bytes = 0;
  for (int k = col; k < next; ++k) {
    if (now[k].look != look || look == unknowncell) return;
    bytes += glyphbytes(t, now[k].code);
  }
  std::string step;
  addstep(step, next - col, 'C');
  if (bytes > step.size()) return;
  for (int k = col; k < next; ++k) appendglyph(out, now[k].code, t.utf8glyphs);
  advance(p, t, next - 1);
}

// Adds to out what the terminal needs so that row shows now[from..to]
// where it showed was[from..to]: only the cells that differ, the shortest
// moves between them, a run of blanks to the row's end erased, and a short
// unchanged stretch between two changes written again when that is
// shorter than the move. Cells the terminal does not show are not sent.
static void sendrow(sentpicture& p, const tty& t, std::string& out, int row, int from, int to, const cellrow& was,
                    const cellrow& now) {
  if (row > shownrows(t)) return;
  int last = to < showncols(t) ? to : showncols(t);
  int col = from;
  while (col <= last) {
    if (was[col] == now[col]) {
      ++col;
      continue;
    }
    if (erasetoend(p, t, out, col, row, now)) return;
    sendcell(p, t, out, col, row, now[col]);
    int next = col + 1;
    while (next <= last && was[next] == now[next]) ++next;
    if (next <= last && next > col + 1 && !p.atedge) bridge(p, t, out, col + 1, next, now[col].look, now);
    col = next;
  }
}

// ---- The changes ----

// The first cell, in reading order, where the picture sent and the record
// differ; false when none does on the rows the terminal shows.
static bool firstchange(const sentpicture& p, const screenrecord& s, const tty& t, int& col, int& row) {
  int rows = shownrows(t), cols = showncols(t);
  for (row = 1; row <= rows; ++row)
    for (col = 1; col <= cols; ++col)
      if (!(p.sent[row][col] == s.cells[row][col])) return true;
  return false;
}

// The changes from (col, row) on as one erase to the end of the screen in
// blank, then every cell that is not that blank: what a cleared screen
// with a few lines on it costs least as.
static void sendaftererase(sentpicture& p, const screenrecord& s, const tty& t, std::string& out, int col, int row,
                           cellstate blank) {
  addmove(p, out, col, row);
  syncpen(p, out, blank.look);
  out += "\x1b[J";
  cellrow was;
  for (int r = row; r <= shownrows(t); ++r) {
    for (int c = 0; c <= screencols; ++c) was[c] = r == row && c < col ? p.sent[r][c] : blank;
    sendrow(p, t, out, r, 1, screencols, was, s.cells[r]);
  }
}

void notecleared(sentpicture& p) { p.clearedsince = true; }

// The record becomes the picture sent, also where the terminal does not
// show it.
static void sentisrecord(sentpicture& p, const screenrecord& s) { std::memcpy(p.sent, s.cells, sizeof p.sent); }

void sendchanges(sentpicture& p, const screenrecord& s, const tty& t, std::string& out) {
  int col = 0, row = 0;
  if (!firstchange(p, s, t, col, row)) {
    sentisrecord(p, s);
    p.clearedsince = false;
    return;
  }
  penandcursor before = termnow(p);
  size_t mark = out.size();
  for (int r = row; r <= shownrows(t); ++r) sendrow(p, t, out, r, 1, screencols, p.sent[r], s.cells[r]);
  // After a clear, the erase to the end of the screen, when it stays
  // inside the 80 x 25 screen and the screen ends in a blank it can make:
  // taken when it is no longer than the rows one by one.
  cellstate blank = s.cells[shownrows(t)][showncols(t)];
  bool cleared = p.clearedsince;
  p.clearedsince = false;
  if (cleared && screenendok(t) && erasable(t, blank)) {
    penandcursor byrows = termnow(p);
    termback(p, before);
    std::string& aftererase = p.aftererase;
    aftererase.clear();
    sendaftererase(p, s, t, aftererase, col, row, blank);
    if (aftererase.size() <= out.size() - mark) {
      out.resize(mark);
      out += aftererase;
    } else {
      termback(p, byrows);
    }
  }
  sentisrecord(p, s);
}

void sendrowchanges(sentpicture& p, const screenrecord& s, const tty& t, std::string& out, int row) {
  sendrow(p, t, out, row, 1, screencols, p.sent[row], s.cells[row]);
  std::memcpy(p.sent[row], s.cells[row], sizeof p.sent[row]);
}

// ---- Scrolling ----

void sendscrollup(sentpicture& p, const tty& t, std::string& out) {
  int bottom = shownrows(t);
  if (t.rows > screenrows || t.rows == 0) {
    // A taller terminal would not scroll on row 25: narrow the scroll
    // region to the screen's rows for the one line feed.
    out += "\x1b[1;25r\x1b[25H\n\x1b[r\x1b[25H";
    p.regionleft = true;
    p.col = 1;
    p.row = screenrows;
    p.atedge = false;
  } else {
    addmove(p, out, 1, bottom);
    out += '\n';
  }
  // The terminal's rows moved up with the record's; its last shown row is
  // new, and whatever it shows there is not known.
  std::memmove(&p.sent[1], &p.sent[2], sizeof(p.sent[0]) * (screenrows - 1));
  for (int row = bottom; row <= screenrows; ++row) fillrow(p.sent[row], {' ', unknowncell});
}

void sendunplaced(sentpicture& p, const screenrecord& s, const tty& t, std::string& out, std::string_view text,
                  int blanks) {
  syncpen(p, out, penlook(s));
  for (int i = 0; i < blanks; ++i) out += ' ';
  for (char c : text) appendglyph(out, static_cast<uint8_t>(c), t.utf8glyphs);
}

void sendunplacedeol(sentpicture& p, const screenrecord& s, std::string& out) {
  syncpen(p, out, penlook(s));
  out += "\x1b[K";
}

// ---- The ways out and the repaint ----

std::size_t composereset(sentpicture& p, const screenrecord& s, const tty& t, char* reset) {
  size_t len = 0;
  auto add = [&](const char* seq) {
    while (*seq) reset[len++] = *seq++;
  };
  if (p.regionleft) {
    // The program ends inside the write of a scroll, whose narrowed
    // region may be in effect. ESC [ r takes the cursor to the top.
    add("\x1b[r");
    p.col = 0;
    p.row = 0;
    p.regionleft = false;
  }
  if (s.cursorcol != 0 && !cursorat(p, s.cursorcol, s.cursorrow)) {
    int col = placedcol(s, t), row = placedrow(s, t);
    add("\x1b[");
    len = putdigits(reset, len, row);
    reset[len++] = ';';
    len = putdigits(reset, len, col);
    reset[len++] = 'H';
    p.col = col;
    p.row = row;
    p.atedge = false;
  }
  if (!p.plain) add("\x1b[0m");
  if (t.started) add("\x1b[?25h");
  p.plain = true;
  return len;
}

bool noticedue(const sentpicture& p, const tty& t) {
  return !p.noticeshown || p.repaintwanted || p.noticecols != t.cols || p.noticerows != t.rows;
}

void sendtoosmall(sentpicture& p, const screenrecord& s, const tty& t, std::string& out) {
  out += p.regionleft ? "\x1b[r\x1b[0m\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
  out += "The terminal is " + std::to_string(t.cols) + " x " + std::to_string(t.rows) + "; plintago needs " +
         std::to_string(screencols) + " x " + std::to_string(screenrows - 1);
  // The terminal shows nothing of the screen now, and where its cursor
  // stands behind a line that may have wrapped is not known.
  forget(p, s.startattr);
  p.noticeshown = true;
  p.noticecols = t.cols;
  p.noticerows = t.rows;
  p.repaintwanted = false;
}

void endnotice(sentpicture& p) {
  if (!p.noticeshown) return;
  p.noticeshown = false;
  p.repaintwanted = true;
}

void sendrepaint(sentpicture& p, const screenrecord& s, const tty& t, std::string& out) {
  p.repaintwanted = false;
  if (s.cursorcol == 0) return;  // nothing drawn yet
  // The whole terminal blank in its own colours, then every cell of the
  // record that is not such a blank, cut to the terminal's size.
  out += p.regionleft ? "\x1b[r\x1b[0m\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
  p.plain = true;
  p.col = 1;
  p.row = 1;
  p.atedge = false;
  const cellstate blankplain{' ', plaincell};
  for (int row = 1; row <= screenrows; ++row)
    for (int col = 0; col <= screencols; ++col)
      p.sent[row][col] = s.cells[row][col].look == unknowncell ? s.cells[row][col] : blankplain;
  sendchanges(p, s, t, out);
  sendcursor(p, s, t, out);
}

}  // namespace plintago
