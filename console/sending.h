// What goes to the terminal: the cells of the record that differ from what
// the terminal shows, the shortest moves between them, the colours, and
// the writes themselves. Seen by the files of console/ alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/record.h"

namespace plintago {

// The terminal's pen holds its own default colours (else the attribute
// the sending last gave it). Written by the sending, and by endconsole
// for a terminal it leaves to the shell.
extern bool termplain;

// Adds to out what the terminal needs so that row shows now[from..to]
// where it showed was[from..to]. now holds the whole row, the cells
// outside from..to as the terminal shows them.
void sendrow(std::string& out, int row, int from, int to, const cellrow& was, const cellrow& now);
// Adds to out the erase that blanks the whole screen in blank, from the
// first cell that differs; false (and nothing added) when the terminal
// cannot take it and the rows must be sent one by one.
bool sendclear(std::string& out, cellstate blank);
// Adds to out the terminal's scroll of the screen, once the record has
// scrolled: a line feed at the bottom, then the new bottom row.
void sendscrollup(std::string& out);
// Adds to out text after blanks in the pen's look, wherever the
// terminal's cursor stands (the screen's cursor is not known yet).
void sendunplaced(std::string& out, std::string_view text, int blanks);
// Adds to out the erase to the end of the terminal's row, wherever its
// cursor stands.
void sendunplacedeol(std::string& out);
// Sends what may hold a scroll: once it has gone out whole, the scroll
// region is back to the whole terminal.
void sendscroll(const std::string& out);
// Forgets what the terminal shows: its cursor and pen as at the start.
void forgetterminal();

// Puts the terminal's cursor where the screen's cursor is (as near as a
// smaller terminal allows); sends nothing when it stands there already.
void placecursor();
// The reset of every way out, without allocating and safe inside a signal
// handler: the scroll region back to the whole terminal, the cursor where
// the screen has it, the terminal's own colours, a visible cursor.
void resetterminal();
// Draws the terminal's whole picture again from the record: the 80 x 25
// screen at the top left, cut to the terminal's size, the rest of a
// bigger terminal blank in its own colours, the cursor in place.
void repaint();

// Writes bytes to ttyout with one write (looping on short writes and
// interruptions); a failure is a run-time error.
void sendout(std::string_view bytes);
// Writes bytes to ttyout and ignores any failure, giving up on a terminal
// that takes nothing for a short while: for the ways out, which must not
// fail again nor hang. Safe inside a signal handler.
void sendquiet(std::string_view bytes);
// Writes bytes to fd as far as it takes them: a write that would block is
// waited for up to waits times 100 ms, any other failure ends it. Safe
// inside a signal handler; allocates nothing.
void putquiet(int fd, std::string_view bytes, int waits);

// The decimal digits of n (not negative) behind buf[len]; returns the new
// length. Allocates nothing.
std::size_t putdigits(char* buf, std::size_t len, int n);

}  // namespace plintago
