// The console layer's own state and helpers, shared by the files of
// console/: how the terminal is served, its modes, the stops and the
// signals. Each is one per process, as the terminal and the signal pipe
// are. Nothing outside console/ includes this header; do not write
// to these variables from outside the layer.
#pragma once

#include <cstdint>
#include <string_view>

namespace plintago {

// How the terminal is served: glyphs as UTF-8 or as 7-bit stand-ins;
// blanks written as real blanks (GNU screen erases in the default
// colours); its size, 0 while unknown.
extern bool utf8glyphs;
extern bool realblanks;
extern int termcols;
extern int termrows;

// startconsole has taken the terminal and endconsole has not given it back.
extern bool started;

// The terminal's picture is to be drawn again from the record: its size
// changed, Ctrl-L was pressed, or the program is back in front.
extern bool repaintwanted;
// The program was found behind another job on its terminal: it sends
// nothing and changes no mode until it is in front again.
extern bool behind;

// The read end of the pipe the signal handlers write to; -1 when none.
extern int sigpipein;

// Puts the cursor at the start of the line below the 80 x 25 screen (once
// the screen was drawn; otherwise on a fresh line), so that whatever the
// shell prints next leaves the screen as it stands. Safe inside a signal
// handler.
void leavebelow();

// Decides between UTF-8 glyphs and the 7-bit stand-ins by utf8locale
// (once, unless again is true).
void checklocale(bool again);
// Puts the terminal (back) into raw mode.
void applyraw();
// Gives the terminal the modes it had before startconsole; safe inside a
// signal handler.
void restoremodes();
// Reads the terminal's size into termcols and termrows (0 when unknown).
void readsize();
// The terminal is known to be smaller than the 80 x 24 the screens need
// (made so while the program runs: start-up refuses it): it shows a
// notice in the screen's place and takes no key but Ctrl-L and the ways
// out.
bool terminaltoosmall();

// Forgets the record, the cursor and the colours: the state of a fresh start.
void resetscreen();
// True while the program's process group is the terminal's foreground
// group, or when the terminal cannot tell.
bool infront();
// Back from a stop: once the program is in front, raw mode back and the
// screen to be drawn again (true); behind another job, behind noted
// (false).
bool takeback();
// At a wait for a key and in the pause: takes raw mode back and repaints
// once the program is in front again after a stop, repaints after a
// resize or Ctrl-L, and otherwise sends what was drawn, with the cursor
// in place.
void catchup();
// Forgets the pending scan code and the input read so far.
void resetkeys();
// Before the terminal goes back to the shell: waits a short while for an
// answer to the question behind the last frame (console/pacing.h) that a
// terminal which answers still owes, so that it does not show up in the
// shell as typed text. With keepkeys the keys read meanwhile stay for the
// program (a suspend); at the end they are dropped. Allocates nothing
// without keepkeys.
void awaitanswer(bool keepkeys);

// Ctrl-Z was pressed or SIGTSTP came: the program suspends at the next
// wait for a key.
extern bool suspendwanted;
// Gives the terminal back as at the end of the program and stops the
// process group as Ctrl-Z in line mode would; once continued in front,
// raw mode comes back and the screen is drawn again. Without job control
// (the stop would be discarded) only the screen is drawn again.
void suspend();

// Stops the whole process group, as Ctrl-Z in line mode stops it: a
// script that started the program stops with it, and its shell sees the
// job stopped. The stop takes effect before it returns; the signal
// handlers and mask are as before.
void stopgroup();
// Installs the signal handlers and the self-pipe; puts the previous
// handlers back.
void catchsignals();
void releasecatch();
// From here to the end of the process SIGINT and SIGQUIT are ignored, also
// once the terminal has its signal keys back: the ways out call it before
// they give the terminal back, so that Ctrl-C held through the end cannot
// turn the exit code into a death by SIGINT.
void keepinterruptsignored();
// Acts on what the signal handlers noted: SIGTERM and SIGHUP end the
// program (unless held), SIGINT and SIGQUIT end it only while breakexits
// is true; SIGCONT and SIGWINCH are noted for catchup.
void checksignals();
// Gives the terminal back and ends the program as the signal would have.
[[noreturn]] void endbysignal(int sig);

}  // namespace plintago
