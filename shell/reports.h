// What the user is told: the endings of the program (what goes to stdout
// and stderr, and the exit code), the lines that say what a load put right
// and what the saves did, and the reasons a list could not be opened. The
// shell is the one room that turns what happened into messages and exit
// codes: the rooms below return results, and every way the shell ends the
// program is an ending handed to finish.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "areafiles/saveareas.h"

namespace plintago {

// How the program ends: what goes to stdout and stderr, and the exit code;
// or, with runtime set, the run-time error report instead.
struct ending {
  int code = 0;                       // the exit code
  std::string out{};                  // for stdout (--help, --version)
  std::vector<std::string> lines{};   // for stderr, one whole line each (behind the report, with runtime)
  int runtime = 0;                    // not 0: "Runtime error <runtime>: <what>: ..." and that exit code
  std::string what{};                 // what the run-time error report names
};
// An ending with one line on stderr.
ending saying(int code, std::string line);
// Runs work, a mode's work, and returns its ending; memory that runs out
// inside it ends with the run-time error report 203 naming phase, the
// mode's words for that work ("listing /srv/bbs/FAREAS.DAT"; empty where
// the screen shows the work). Nothing is allocated for the report.
template <typename F>
ending inphase(std::string phase, F&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return ending{.runtime = 203, .what = std::move(phase)};
  }
}
// The run-time error report of err (an errno value, 100, 101 or 203).
ending runtimeerror(int err, std::string what);
// Ends the program as e says: the terminal given back first, then the
// lines. The one exit of the shell.
[[noreturn]] void finish(const ending& e);
// Why list sel of h (with backup, its backup) could not be opened, as
// lines on stderr: the line "plintago: <why>" of the load or the listing
// (errno err); for a directory that CONCORD names and that does not exist
// or is not a directory, a line that says so instead; and for that, or a
// list file of which the directory holds no entry in any case, a line
// behind it: what was looked for and how CONCORD is set.
std::vector<std::string> cannotopenlines(const host& h, seltype sel, bool backup, const std::string& why, int err);

// text with the host's paths as the system's paths, for stderr: every
// bbsdir in it ("/srv/bbs\FAREAS.DAT") as the directory it names
// ("/srv/bbs/FAREAS.DAT"), which a shell takes; the screens keep bbsdir.
std::string syspaths(const host& h, std::string text);
// The lines that say what a load put right of dead saves first (with
// wouldbe, what a run without --dry-run would): a list put back from its
// backup, an older backup back under its name, the leftovers removed and
// the space that freed.
std::vector<std::string> recoverylines(const host& h, const recovery& r, bool wouldbe);
// The line behind the report of a failed save: that both names are as
// they were, or what each holds now; for a save another plintago kept
// waiting, the whole of what is said.
std::vector<std::string> failedlines(const host& h, const saveoutcome& out);

// The editor's way out for a list that cannot be loaded: the fixed
// message on a cleared screen, then the reason on stderr once the terminal
// is given back, and exit code 1; a read that failed is the run-time error
// report.
ending loadfailed(const host& h, seltype sel, const loadresult& load);
// The lines about the editor's saves of a run, in their order, as they
// stand once the run ends: what each save did, where its backup is (or
// that a later save of the list replaced it), where a trailing part went,
// that a save of the order as loaded wrote nothing, that a changed list
// was not saved. A failed save gets no line of its own (the run-time
// error report says it), but counts as replacing the backup of the list.
// The main loop hands them to the console as its last words after every
// save, so that every way out of the program writes them.
std::vector<std::string> savenotes(const std::vector<saveoutcome>& outcomes);

}  // namespace plintago
