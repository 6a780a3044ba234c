// The ways the program ends. Each removes the save's temporary files and
// gives the terminal back first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plintago {

// Normal end, and the end after a fatal message already on the screen.
[[noreturn]] void endprogram(int code);
// The terminal given back as the normal end gives it back, for lines that
// follow the program's screen; endprogram then ends the program.
void givebackterminal();

// The run-time error report: the terminal is given back, then
// "Runtime error N: what: reason" goes to stderr on a line of its own below
// the screen, and the exit code is N (an errno value, 100 for a short read,
// 101 for a short write, 203 for memory that ran out). The reason is the
// system's text for an errno value and the program's own words for the
// other three; an empty what leaves out its part.
[[noreturn]] void runerror(int code, std::string_view what);
// The words of the report for an error number: the program's own for 100,
// 101 and 203, the system's text for the rest (written into buf, of n
// bytes, where it is not a constant). Nothing is allocated.
const char* reasontext(int code, char* buf, std::size_t n);

// What the program is doing, for the report of memory running out: set by
// each phase that names its work ("listing <bbsdir>FAREAS.DAT"), empty
// where the screen shows it. Memory that runs out anywhere ends the
// program with "Runtime error 203: <doing>: out of memory" (see
// fatal.cpp).
extern std::string doing;

// The temporary files of a save in progress, as system paths: the new
// list (after the list was replaced, the loaded file's name beside it)
// and the loaded file's second name (once that took the backup name
// where there was no backup, the backup name itself). Empty when there
// is none. The save sets them; every way out of the program removes them.
extern std::string pendingtmp;
extern std::string pendingbak;
// The older backup, kept under a temporary name (pendingold) until the
// new list is in place: every way out before then puts it back under the
// backup name (pendingbackup). Empty when there is none; while a copy of
// the older backup is being made under pendingold, pendingbackup is empty
// and that copy goes.
extern std::string pendingold;
extern std::string pendingbackup;
// Puts the older backup back and removes the temporary files there are,
// without allocating memory.
void removetemps();

// One line on standard error: text with every control byte (below 32,
// and 127) shown as "?", so that no byte from a file name or a record can
// drive the terminal, and a line feed behind it. Allocates nothing.
void errline(std::string_view text);

// SIGTERM and SIGHUP are held while a list file is being replaced, and
// take effect when the hold is released.
void holdsignals();
void releasesignals();

}  // namespace plintago
