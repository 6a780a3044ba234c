// The terminal: its descriptors, its modes (as found and raw), its size
// and how it is served (glyphs, blanks), and whether the program has it
// and is in front on it. One per process, as the terminal is (thetty,
// after tmux's struct tty); only console/terminal.cpp writes it. Seen by
// the files of console/ alone.
#pragma once

#include <termios.h>

#include <string>

namespace plintago {

struct tty {
  int in = 0;                // ttyin: the keys (standard input unless a test points it elsewhere)
  int out = 1;               // ttyout: the screen (standard output likewise)
  bool started = false;      // startconsole has taken it and endconsole has not given it back
  // The program was found behind another job on its terminal: it sends
  // nothing and changes no mode until it is in front again.
  bool behind = false;
  bool utf8glyphs = false;   // glyphs go out as UTF-8, not as the 7-bit stand-ins
  bool localeknown = false;  // ... as the locale was found to say
  bool realblanks = false;   // blanks in colours written as blanks (GNU screen erases in the default colours)
  int cols = 0;              // its size, 0 while unknown
  int rows = 0;
  termios found{};           // the modes found at the start, given back at the end
  termios raw{};             // the modes the program reads keys in
  bool givenbackatexit = false;  // endconsole is registered to run at the exit
};

// The one terminal of the process.
extern tty thetty;

// Decides between UTF-8 glyphs and the 7-bit stand-ins by utf8locale
// (once, unless again is true).
void checklocale(tty& t, bool again);
// Reads the terminal's size (0 when unknown).
void readsize(tty& t);
// The reason the terminal cannot be taken ("needs a terminal ..."), or ""
// when it can: not a terminal, too small or of unknown size, TERM=dumb.
// Reads the size.
std::string refusal(tty& t);
// Takes the terminal into raw mode, the modes found kept: 0, or the errno
// of the failure and the words for it in what.
int takeraw(tty& t, const char*& what);
// Puts the terminal (back) into raw mode while it is taken.
void applyraw(const tty& t);
// Gives the terminal the modes it had before it was taken, dropping keys
// still unread; safe inside a signal handler.
void restoremodes(const tty& t);
// The same, keys typed meanwhile kept for the shell (a suspend).
void lendmodes(const tty& t);
// The terminal is no longer the program's.
void notereleased(tty& t);
// True the first time only: the caller then registers the terminal's
// giving back to run at the exit.
bool firstatexit(tty& t);
// The terminal is known to be smaller than the 80 x 24 the screens need
// (made so while the program runs: start-up refuses it): it shows a
// notice in the screen's place and takes no key but Ctrl-L and the ways
// out.
bool terminaltoosmall(const tty& t);
// True while the program's process group is the terminal's foreground
// group, or when the terminal cannot tell.
bool infront(const tty& t);
// Back from a stop: once the program is in front, raw mode back (true);
// behind another job, behind noted (false).
bool takeback(tty& t);
// Job control is there: a stop of the program's process group would not
// be discarded, since a shell that can continue it waits on it.
bool jobcontrol();

}  // namespace plintago
