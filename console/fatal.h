// The one way the program ends, and the forms it takes. It puts right the
// names registered on the clean-up list (console/cleanup.h) and gives the
// terminal back before any line is written. And the hold of the signals
// that would end the program, around work that must not be cut short.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plintago {

// What happens at the end of the program. Every way out (the normal end,
// the run-time error report, a signal that ends the program, a fault, the
// shell's endings) is one of these, taken by leave in one order:
//   1. the names on the clean-up list (console/cleanup.h) put right;
//   2. the terminal given back (below: the cursor then on the line below
//      the screen, so that the lines after it stand there);
//   3. the last words (see setlastwords);
//   4. the mode's own lines: the run-time error report, the text for
//      stdout, the lines for stderr;
//   5. the exit code, or death by the signal, so that the parent sees why;
//      a signal that ends the program, noted and not yet acted on (a hold
//      that ended without its release), is that signal.
struct leaving {
  int code = 0;                                     // the exit code
  int report = 0;                                   // not 0: "Runtime error <report>: <what>: <reason>" first
  std::string_view what{};                          // what the report names ("" leaves it out)
  std::string_view out{};                           // for stdout; one that cannot be written is a failure (1)
  const std::vector<std::string>* lines = nullptr;  // for stderr, one whole line each
  int signal = 0;                                   // not 0: the process dies of it instead of exiting
  bool below = false;                               // the lines go below the screen
  bool inhandler = false;                           // a fault: inside its handler, with the async-signal-safe
                                                    // steps alone and no last words
};
// Ends the program as how says. Allocates nothing (memory running out is
// one of the reasons to be here); a second way out while one is under way
// (a failure while reporting one) ends the process at once.
[[noreturn]] void leave(const leaving& how);

// Normal end, and the end after a fatal message already on the screen.
[[noreturn]] void endprogram(int code);

// The last words: lines that every way out writes on stderr once the
// terminal is given back, before a line of its own (the normal end, the
// run-time error report, the end by a signal; not a fault, which acts
// inside its handler). The shell keeps them to what the user must hear
// however the program ends. Setting them allocates; writing them does not.
// One list per process, as the ways out are; only console/cleanup.cpp
// holds it.
void setlastwords(std::vector<std::string> lines);
// Writes the last words now, and drops them: for a way out with lines of
// its own to follow, and for each of the ways out above.
void saylastwords();

// The run-time error report, a way out: the terminal is given back, then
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

// One line on standard error: text with every control byte (below 32,
// and 127), every C1 control (U+0080 to U+009F) and every byte that is no
// part of a whole UTF-8 character shown as "?", so that no byte from a
// file name or a record can drive the terminal, and a line feed behind
// it. Allocates nothing.
void errline(std::string_view text);

// A hold of every signal that would end the program, until it is
// released: the signals wait (blocked, and those noted before stay noted)
// and act when the outermost hold is released, the process then ending by
// the first of them after its clean-up. The release is a call of its own
// (release()), so that the possible end stands where it is made. A hold
// that ends without one (an exception on its way up) ends nothing: what
// came meanwhile stays noted, and the next wait or the way out acts on it. Faults cannot wait and are not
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
  // May end the program (outermost hold only): a signal that came while
  // held acts now.
  void release();
  ~signalhold();
  signalhold(const signalhold&) = delete;
  signalhold& operator=(const signalhold&) = delete;

 private:
  void undo(bool apply);
  bool outermost_ = false;              // this hold did the work, and undoes it
  bool released_ = false;               // the hold is undone (release() or the end of the object)
  bool caught_ = false;                 // ... and caught the signals itself (no console)
  sigset_t maskbefore_;                 // the signal mask it found
  struct sigaction sizelimitbefore_ {}; // SIGXFSZ's disposition it found
};

}  // namespace plintago
