// The sending: what goes to the terminal. The terminal's cursor and pen as
// far as the layer knows them, the shortest moves and the fewest colour
// changes, the cells of a row that differ from what the terminal shows,
// the scroll, the repaint, the resets of the ways out, and the writes
// themselves. The sequences are those listed in console/console.h.
//
// Output is kept lean for slow links: only the cells that change are
// sent, the cursor moves and the colours change only when they differ
// from what the terminal has, and the cursor itself goes out when the
// program waits (a look at the keyboard, the pause), so the moves of a
// drawing that writes nothing new cost nothing.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/consoleprobe.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "console/sending.h"
#include "console/ttystate.h"

namespace plintago {

uint64_t termwrites = 0;
bool termplain = true;
// The attribute of the terminal's pen while termplain is false.
static uint8_t termattr = 0x07;

// The terminal's cursor as far as the layer knows it: 0 when unknown;
// atedge when a character went into the terminal's last column, where
// the terminal waits to wrap.
static int termcol = 0;
static int termrow = 0;
static bool atedge = false;
// A write that narrows the scroll region has not gone out whole, so the
// region may be left narrowed: the ways out and the repaint reset it.
static bool regionleft = false;

void forgetterminal() {
  termplain = true;
  termattr = startattr;
  termcol = 0;
  termrow = 0;
  atedge = false;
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

// ---- Clearing and scrolling ----

bool sendclear(std::string& out, cellstate blank) {
  if (!screenendok() || !erasable(blank)) return false;
  // One erase from the first cell that changes to the end of the screen.
  int rows = shownrows(), cols = showncols();
  for (int row = 1; row <= rows; ++row) {
    int col = 1;
    while (col <= cols && record[row][col] == blank) ++col;
    if (col <= cols) {
      addmove(out, col, row);
      syncpen(out, blank.look);
      out += "\x1b[J";
      break;
    }
  }
  return true;
}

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
  // The terminal's last shown row is new: whatever it shows is not known.
  cellrow unknown;
  fillrow(unknown, {' ', unknowncell});
  sendrow(out, bottom, 1, screencols, unknown, record[bottom]);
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

void sendscroll(const std::string& out) {
  sendout(out);
  if (!behind) regionleft = false;
}

// ---- The cursor, the ways out and the repaint ----

void placecursor() {
  if (cursorcol == 0 || cursorat(cursorcol, cursorrow)) return;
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
  const cellstate blankplain{' ', plaincell};
  cellrow blanks;
  fillrow(blanks, blankplain);
  for (int row = 1; row <= shownrows(); ++row) {
    cellrow now;
    for (int col = 1; col <= screencols; ++col)
      now[col] = record[row][col].look == unknowncell ? blankplain : record[row][col];
    sendrow(out, row, 1, screencols, blanks, now);
  }
  addcursor(out);
  sendscroll(out);
}

// ---- The writes ----

void putquiet(int fd, std::string_view bytes, int waits) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && waits > 0) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      --waits;
    } else {
      break;
    }
  }
}

// A terminal that has stopped reading (a frozen connection) must not hold
// the program on its way out: the bytes go out without blocking, and what
// finds no room within a short while is given up. Only async-signal-safe
// calls, and the file description's flags are put back as they were, since
// the shell shares it.
void sendquiet(std::string_view bytes) {
  int flags = fcntl(ttyout, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(ttyout, F_SETFL, flags | O_NONBLOCK);
  putquiet(ttyout, bytes, 5);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(ttyout, F_SETFL, flags);
}

// Acts on the signals that came during a write. True when one of them
// found the program behind another job (stopped, then bg): the rest of
// the write would land on the shell's screen, so it stops at once, and
// the picture is drawn again once the program is in front.
static bool signalstopped() {
  checksignals();
  if (behind) repaintwanted = true;
  return behind;
}

// Unlike putquiet, sendout must get every byte to the terminal or report
// why not, and it lets the signals act while it waits.
void sendout(std::string_view bytes) {
  if (behind) {
    // Another job has the terminal: the record keeps the change, and the
    // picture is drawn again once the program is in front.
    repaintwanted = true;
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(ttyout, bytes.data() + done, bytes.size() - done);
    ++termwrites;
    if (n > 0) {
      done += static_cast<size_t>(n);
      // A short write may have been cut by a signal; a stuck terminal must
      // not keep SIGTERM from acting.
      if (done < bytes.size() && signalstopped()) return;
      continue;
    }
    int err = n < 0 ? errno : EIO;
    if (err == EINTR || err == EAGAIN) {
      // EAGAIN: someone made the shared file description non-blocking; a
      // SIGTERM that ends the wait must still act.
      if (err == EAGAIN) {
        pollfd p{ttyout, POLLOUT, 0};
        poll(&p, 1, 100);
      }
      if (signalstopped()) return;
      continue;
    }
    runerror(err, "cannot write to the terminal");
  }
}

}  // namespace plintago
