// Taking the terminal and giving it back, for the start, the end, a
// suspend and the ways out (console/session.cpp). Seen by the files of
// console/ alone.
#pragma once

namespace plintago {

// The reset of every way out, without allocating and safe inside a signal
// handler: what was held back and drawn since, then the scroll region
// back to the whole terminal, the cursor where the screen has it, the
// terminal's own colours, a visible cursor.
void resetterminal();
// Puts the cursor at the start of the line below the 80 x 25 screen (once
// the screen was drawn; otherwise on a fresh line), so that whatever the
// shell prints next leaves the screen as it stands. Safe inside a signal
// handler.
void leavebelow();
// The terminal given back inside a signal handler (a fault): its modes
// and the reset, with the async-signal-safe calls alone.
void givebackinhandler();
// Gives the terminal back as at the end of the program and stops the
// process group as Ctrl-Z in line mode would; once continued in front,
// raw mode comes back and the screen is drawn again. Without job control
// (the stop would be discarded) only the screen is drawn again.
void suspend();
// At a wait for a key and in the pause: takes raw mode back and repaints
// once the program is in front again after a stop, and otherwise sends
// what was drawn (or the repaint wanted), with the cursor in place.
void catchup();

}  // namespace plintago
