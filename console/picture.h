// The picture the terminal was last sent: its cells, its cursor and its
// pen as far as the layer has sent them; and what goes to the terminal:
// the difference between that picture and the record of the screen, the
// shortest moves between the cells that differ, the colours, the scroll,
// the repaint and the reset of the ways out. Everything is composed into a
// string that the outbox (console/outbox.h) writes. One picture per
// process, as the terminal is (thepicture); only console/picture.cpp
// writes it. Seen by the files of console/ alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/terminal.h"

namespace plintago {

struct sentpicture {
  // The picture the terminal shows once it has read every byte composed
  // so far: the record as it stood then, unknowncell where the layer has
  // sent nothing. Rows 1 to 25; row 0 is unused.
  cellrow sent[screenrows + 1];
  bool plain = true;    // the terminal's pen holds its own default colours
  uint8_t attr = 0x07;  // ... else this attribute
  // The terminal's cursor as far as the layer knows it: 0 when unknown;
  // atedge when a character went into the terminal's last column, where
  // the terminal waits to wrap.
  int col = 0;
  int row = 0;
  bool atedge = false;
  // Bytes that narrow the scroll region have been composed and not yet all
  // written, so the region may be left narrowed: the ways out and the
  // repaint reset it.
  bool regionleft = false;
  bool clearedsince = false;   // the screen was cleared since the changes were last composed
  bool repaintwanted = false;  // the picture is to be drawn again whole from the record
  // The notice of a terminal too small stands in the screen's place, sent
  // for a terminal of this size.
  bool noticeshown = false;
  int noticecols = 0;
  int noticerows = 0;
  std::string aftererase;      // room for the second way of sending a cleared screen
};

// The one picture of the process.
extern sentpicture thepicture;

// Forgets what the terminal shows: its cursor, its pen (attr) and its
// picture as at the start; no repaint is wanted.
void resetpicture(sentpicture& p, uint8_t attr);
// The terminal's picture is to be drawn again from the record at the next
// wait: its size changed, Ctrl-L was pressed, the program is back in
// front, or what was sent while it was behind was dropped.
void wantrepaint(sentpicture& p);
// clearscreen has blanked the record: the next changes may begin with an
// erase to the end of the screen.
void notecleared(sentpicture& p);
// Every byte composed so far is on the terminal: a scroll region narrowed
// for a scroll has been widened again.
void notedelivered(sentpicture& p, const tty& t);
// The terminal was left to the shell with its own colours.
void noteplain(sentpicture& p);

// Adds to out what the terminal needs to show the record s where it shows
// the picture, and makes s the picture. Rows are sent one by one, or,
// after a clear, behind one erase to the end of the screen when that is
// no longer.
void sendchanges(sentpicture& p, const screenrecord& s, const tty& t, std::string& out);
// The same for one row alone, without the erase to the end of the screen:
// for the ways out, which must not allocate (out has room for a row).
void sendrowchanges(sentpicture& p, const screenrecord& s, const tty& t, std::string& out, int row);
// Adds to out the terminal's scroll of the screen, once the record has
// scrolled and the picture before it has been added (sendchanges): a line
// feed at the bottom. The new bottom row goes with the next changes.
void sendscrollup(sentpicture& p, const tty& t, std::string& out);
// Adds to out text after blanks in the pen's look, wherever the
// terminal's cursor stands (the screen's cursor is not known yet).
void sendunplaced(sentpicture& p, const screenrecord& s, const tty& t, std::string& out, std::string_view text,
                  int blanks);
// Adds to out the erase to the end of the terminal's row, wherever its
// cursor stands.
void sendunplacedeol(sentpicture& p, const screenrecord& s, std::string& out);
// Adds to out the move of the terminal's cursor to the screen's cursor
// (as near as a smaller terminal allows); nothing when it stands there.
void sendcursor(sentpicture& p, const screenrecord& s, const tty& t, std::string& out);
// The terminal's cursor stands where sendcursor would put it.
bool cursorplaced(const sentpicture& p, const screenrecord& s, const tty& t);
// Where the terminal's cursor stands once it has read every byte composed
// so far, as it would report it; (0, 0) when that is not known, or the
// cursor waits at the edge to wrap.
void terminalcursor(const sentpicture& p, int& col, int& row);
// Adds to out the terminal's whole picture drawn again from the record:
// the 80 x 25 screen at the top left, cut to the terminal's size, the rest
// of a bigger terminal blank in its own colours, the cursor in place.
void sendrepaint(sentpicture& p, const screenrecord& s, const tty& t, std::string& out);
// The notice is to go out (again): not shown yet, shown for another size,
// or a repaint is wanted (Ctrl-L).
bool noticedue(const sentpicture& p, const tty& t);
// Adds to out the notice that stands in the screen's place while the
// terminal is smaller than the screens need (terminaltoosmall): the
// terminal cleared in its own colours, and "The terminal is 70 x 20;
// plintago needs 80 x 24" with its real size at the top left. The
// terminal's picture is then unknown, so that everything is sent again.
void sendtoosmall(sentpicture& p, const screenrecord& s, const tty& t, std::string& out);
// The terminal is large enough again: a notice shown gives way to the
// screen, drawn again whole.
void endnotice(sentpicture& p);
// The reset of every way out, composed into buf (room for 48 bytes)
// without allocating, safe inside a signal handler: the scroll region back
// to the whole terminal, the cursor where the screen has it, the
// terminal's own colours, a visible cursor (while the terminal is taken).
// Returns its length.
std::size_t composereset(sentpicture& p, const screenrecord& s, const tty& t, char* buf);

// The decimal digits of n (not negative) behind buf[len]; returns the new
// length. Allocates nothing.
std::size_t putdigits(char* buf, std::size_t len, int n);

}  // namespace plintago
