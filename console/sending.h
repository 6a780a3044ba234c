// What goes to the terminal: the difference between the picture the
// terminal was last sent and the record of the screen, the shortest moves
// between the cells that differ, the colours, the scroll, the repaint and
// the reset of the ways out. Everything is composed into a string that
// the outbox (console/outbox.h) writes. Seen by the files of console/
// alone; only console/sending.cpp writes the state declared here, one
// per process as the terminal is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/outbox.h"
#include "console/record.h"

namespace plintago {

// The terminal's pen holds its own default colours (else the attribute
// the sending last gave it). Written by the sending, and by endconsole
// for a terminal it leaves to the shell.
extern bool termplain;

// Adds to out what the terminal needs to show the record where it shows
// the picture last sent, and makes the record that picture. Rows are sent
// one by one, or, after a clear, behind one erase to the end of the
// screen when that is no longer.
void sendchanges(std::string& out);
// clearscreen has blanked the record: the next changes may begin with an
// erase to the end of the screen.
void notecleared();
// The same for one row alone, without the erase to the end of the
// screen: for the ways out, which must not allocate (out has room for a
// row).
void sendrowchanges(std::string& out, int row);
// Adds to out what the terminal needs so that row shows now[from..to]
// where it showed was[from..to]. now holds the whole row, the cells
// outside from..to as the terminal shows them.
void sendrow(std::string& out, int row, int from, int to, const cellrow& was, const cellrow& now);
// Adds to out the terminal's scroll of the screen, once the record has
// scrolled and the picture before it has been added (sendchanges): a line
// feed at the bottom. The new bottom row goes with the next changes.
void sendscrollup(std::string& out);
// Adds to out text after blanks in the pen's look, wherever the
// terminal's cursor stands (the screen's cursor is not known yet).
void sendunplaced(std::string& out, std::string_view text, int blanks);
// Adds to out the erase to the end of the terminal's row, wherever its
// cursor stands.
void sendunplacedeol(std::string& out);
// Adds to out the move of the terminal's cursor to the screen's cursor
// (as near as a smaller terminal allows); nothing when it stands there.
void sendcursor(std::string& out);
// The terminal's cursor stands where sendcursor would put it.
bool cursorplaced();
// Where the terminal's cursor stands once it has read every byte composed
// so far, as it would report it; (0, 0) when that is not known, or the
// cursor waits at the edge to wrap.
void terminalcursor(int& col, int& row);
// Adds to out the terminal's whole picture drawn again from the record:
// the 80 x 25 screen at the top left, cut to the terminal's size, the rest
// of a bigger terminal blank in its own colours, the cursor in place.
void sendrepaint(std::string& out);
// Adds to out the notice that stands in the screen's place while the
// terminal is smaller than the screens need (terminaltoosmall): the
// terminal cleared in its own colours, and "The terminal is 70 x 20;
// plintago needs 80 x 24" with its real size at the top left. The
// terminal's picture is then unknown, so that everything is sent again.
void sendtoosmall(std::string& out);
// Forgets what the terminal shows: its cursor, its pen and its picture
// as at the start.
void forgetterminal();
// Every byte composed so far is on the terminal: a scroll region
// narrowed for a scroll has been widened again.
void notedelivered();

// The reset of every way out, without allocating and safe inside a signal
// handler: what was held back and drawn since (see deliverheld), then the
// scroll region back to the whole terminal, the cursor where the screen
// has it, the terminal's own colours, a visible cursor.
void resetterminal();

// The decimal digits of n (not negative) behind buf[len]; returns the new
// length. Allocates nothing.
std::size_t putdigits(char* buf, std::size_t len, int n);

}  // namespace plintago
