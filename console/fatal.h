// The ways the program ends. Each puts right the names registered on the
// clean-up list (console/cleanup.h) and gives the terminal back first. And
// the hold of the signals that would end the program, around work that
// must not be cut short.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plintago {

// Normal end, and the end after a fatal message already on the screen.
[[noreturn]] void endprogram(int code);
// The terminal given back as the normal end gives it back, for lines that
// follow the program's screen; endprogram then ends the program.
void givebackterminal();

// The last words: lines that every way out writes on stderr once the
// terminal is given back, before a line of its own (the normal end, the
// run-time error report, the end by a signal; not a fault, which acts
// inside its handler). The shell keeps them to what the user must hear
// however the program ends. Setting them allocates; writing them does not.
// One list per process, as the ways out are; only console/fatal.cpp holds
// it.
void setlastwords(std::vector<std::string> lines);
// Writes the last words now, and drops them: for a way out with lines of
// its own to follow, and for each of the ways out above.
void saylastwords();

// The run-time error report: the terminal is given back, then
// "Runtime error N: what: reason" goes to stderr on a line of its own below
// the screen, and the exit code is N (an errno value, 100 for a short read,
// 101 for a short write, 203 for memory that ran out). The reason is the
// system's text for an errno value and the program's own words for the
// other three; an empty what leaves out its part. The lines of after, if
// given, follow the report (what the failure left of the files).
[[noreturn]] void runerror(int code, std::string_view what, const std::vector<std::string>* after = nullptr);
// The report's line alone, on stderr, for a report whose end waits (a
// signal held across a save and its report). Allocates nothing.
void reportline(int code, std::string_view what);
// The words of the report for an error number: the program's own for 100,
// 101 and 203, the system's text for the rest (written into buf, of n
// bytes, where it is not a constant). Nothing is allocated.
const char* reasontext(int code, char* buf, std::size_t n);

// What the program is doing, for the report of memory running out: set by
// each phase that names its work ("listing <bbsdir>FAREAS.DAT"), empty
// where the screen shows it. Every allocation is a plain new; the shell's
// top level catches std::bad_alloc and ends with "Runtime error 203:
// <doing>: out of memory". One per process; the phases write it.
extern std::string doing;

// One line on standard error: text with every control byte (below 32,
// and 127), every C1 control (U+0080 to U+009F) and every byte that is no
// part of a whole UTF-8 character shown as "?", so that no byte from a
// file name or a record can drive the terminal, and a line feed behind
// it. Allocates nothing.
void errline(std::string_view text);

// A hold of every signal that would end the program, for as long as the
// object lives: the signals wait (blocked, and those noted before stay
// noted) and act when the outermost hold ends, the process then ending by
// the first of them after its clean-up. Faults cannot wait and are not
// held. While held, SIGXFSZ is ignored, so that a write beyond the file
// size limit fails with EFBIG instead of ending the program. Holds nest:
// the shell holds around a save and the report of its outcome, and the
// save takes one of its own. Without the console started, the outermost
// hold catches the signals itself, so that one that ends the program still
// puts the clean-up list right. How many holds live is one per process,
// as the signal mask is; only console/signals.cpp counts them.
class signalhold {
 public:
  signalhold();
  ~signalhold();
  signalhold(const signalhold&) = delete;
  signalhold& operator=(const signalhold&) = delete;

 private:
  bool outermost_ = false;              // this hold did the work, and undoes it
  bool caught_ = false;                 // ... and caught the signals itself (no console)
  sigset_t maskbefore_;                 // the signal mask it found
  struct sigaction sizelimitbefore_ {}; // SIGXFSZ's disposition it found
};

}  // namespace plintago
