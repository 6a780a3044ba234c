// The program shell: start-up, the main screen frame, the main loop, the
// main menu and the exit banner; and the modes that need no terminal: the
// listing, the order from a text file, and the restore of the backup.
//
// The shell is the one room that turns what happened into messages and
// exit codes: the rooms below return results (a load's, a save's), and
// every way the shell ends the program is an ending handed to finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "areafiles/saveareas.h"

namespace plintago {

// The whole program: arguments, start-up, the mode or the main loop, the
// end. Does not return.
[[noreturn]] void runprogram(int argc, char** argv);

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

// The value of CONCORD in envp: the first entry whose name matches without
// regard to the case of ASCII letters, whole (start-up refuses one longer
// than 255 characters). Empty when there is none or its value is empty.
std::string findconcord(char** envp);
// The line on stderr behind the message of a missing CONCORD: what was
// looked for in envp (no entry, or an empty value) and how CONCORD is set.
std::string concordmissingline(char** envp);
// Why list sel of h (with backup, its backup) could not be opened, as
// lines on stderr: the line "plintago: <why>" of the load or the listing
// (errno err); for a directory that CONCORD names and that does not exist
// or is not a directory, a line that says so instead; and for that, or a
// list file of which the directory holds no entry in any case, a line
// behind it: what was looked for and how CONCORD is set.
std::vector<std::string> cannotopenlines(const host& h, seltype sel, bool backup, const std::string& why, int err);

// What the command line asks for.
enum runmodetype : uint8_t { editmode, listmode, ordermode, restoremode, historymode, checkmode };
struct arguments {
  runmodetype mode = editmode;
  seltype sel = fareas;          // the list that --list, --order or --restore names
  bool backup = false;           // --list ... --backup: the backup of the list is listed
  int generation = 0;            // --restore ... N, --list ... --backup N: generation N of the list's
                                 // history (1: the newest) instead of the backup; 0: the backup
  int keep = -1;                 // --keep N of --order and --restore: the generations kept; -1: not given
  bool dryrun = false;           // --dry-run or -n: everything is checked, nothing written
  std::string orderfile;         // the FILE of --order, "-" for standard input
  bool partial = false;          // --order ... --partial or -p: FILE names some of the areas; they
                                 // come first, the others follow in their present order
  bool last = false;             // --partial --last: the areas FILE names go to the end instead
  bool bothlists = false;        // --check without a list: both lists are checked
  std::optional<ending> answer;  // the command line alone ends the run: --help, --version,
                                 // or refused (one line on stderr, exit code 2)
};
arguments checkarguments(int argc, char** argv);

// Rows 1 to 3, the grey bars of rows 24 and 25, and a blank screen between.
void drawmainscreen();
// Alternates the main menu and editor visits of the lists in h until the
// user leaves; returns the outcomes of the saves made, in their order,
// which after each save become the console's last words (savenotes). A
// list that cannot be loaded, and a save that failed after the list was
// replaced, end the program.
std::vector<saveoutcome> mainloop(host& h);
// What the main menu was left with.
enum menuchoice : uint8_t { pickfareas, pickmareas, pickexit };
// The main menu, until Enter or Esc.
menuchoice mainmenu();
// The fading banner on a cleared screen; leaves it blank, light grey on black.
void exitbanner();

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

// --list: prints list a.sel of h (its backup with a.backup) on stdout, one
// area a line: 0, or 1 when the file cannot be read or the listing cannot
// be written. Needs no terminal and writes no file.
ending listareas(const host& h, const arguments& a);

// Appends an area's stored group as --list shows it: code 0 and blanks at
// its end left out, each code as its glyph (UTF-8, or the 7-bit
// stand-ins).
void appendgroup(std::string& out, std::string_view group, bool utf8);
// Appends an area's whole stored name as --list shows it.
void appendname(std::string& out, std::string_view name, bool utf8);
// True when text is exactly what appendgroup or appendname would append;
// nothing is built, since an order file checks every line so.
bool groupshows(std::string_view text, std::string_view group, bool utf8);
bool nameshows(std::string_view text, std::string_view name, bool utf8);

// The check of an order file against a loaded list, fed the file's bytes
// in pieces of any size.
struct ordercheck {
  const arealist& list;               // the list the positions, groups and names are those of
  std::string name;                   // the file as the messages name it
  bool whole = true;                  // every position must be named (false: --partial)
  bool utf8 = true;                   // the rendering the messages show
  long lineno = 0;                    // the number of the line being read
  std::string partial{};              // the start of a line that a piece cut off
  bool overlong = false;              // the line being read is longer than the longest taken
  std::vector<long> namedon{};        // by position: the line that named it, 0 when none yet
  std::vector<uint16_t> neworder{};   // the positions in the order of the file's lines, each once
  std::vector<std::string> faults{};  // the first faults found, each a whole stderr line
  long faultcount = 0;                // all faults found
  long arealines = 0;                 // the lines that name an area: neither blank nor a comment
  long unmatched = 0;                 // of them, those whose position is outside the list or
                                      // whose group or name is not that of the position
  long missing = 0;                   // the positions no line named (whole orders only)
  bool sniffed = false;               // the first bytes were looked at for UTF-16
  bool utf16 = false;                 // the file is UTF-16 text: nothing of it is read as lines
};
// A fresh check of an order of list; name is the file as messages show it,
// whole false for an order that names only some of the areas.
ordercheck startorder(const arealist& list, const std::string& name, bool whole = true);
void feedorder(ordercheck& c, std::string_view bytes);
// Ends the last line and, for a whole order, finds the positions that are
// missing.
void endorder(ordercheck& c);
// The faults of a whole order c most likely come from a list that changed
// since the file was made: more than a third of its lines name areas the
// list holds otherwise, or positions are missing while the file names
// another number of areas than the list holds. Never for a partial order,
// which names few areas by its nature.
bool looksstale(const ordercheck& c);

// The words of --order and --restore for their work, for the report of
// memory running out: "ordering /srv/bbs/FAREAS.DAT".
std::string headlessphase(const host& h, const arguments& a);
// The load and the save of --order and --restore, with their messages on
// stderr. loadheadless: nothing when list a.sel of h is loaded into list.
std::optional<ending> loadheadless(const host& h, const arguments& a, arealist& list);
// Saves the order of list's areas (or with a.dryrun says what a save
// would do): nothing written for the order as loaded (0); then the line
// saying what was saved (0), that the list changed meanwhile (1), or the
// run-time error report. restored words the lines for --restore, whose
// order came from source ("generation 3 (plintago-history/...)"; empty:
// the backup).
ending saveheadless(host& h, arealist& list, const arguments& a, bool restored, const std::string& source = "");
// --order: applies the order in a.orderfile to list a.sel (0 when saved or
// nothing to do, 1 for a fault of the order file or a list that cannot be
// loaded or changed meanwhile).
ending orderareas(host& h, const arguments& a);
// --restore: applies the order of the backup (a.generation: of that
// generation) to list a.sel (0 when saved or nothing to do, 1 when there
// is no backup or no such generation, or the two do not hold the same
// areas).
ending restoreareas(host& h, const arguments& a);
// The areas moved between records (the bytes of another file of the
// list, a generation) and list, matched as --restore matches them and
// counted as arealist::movedareas counts them: the areas a restore of
// records would move; a record that matches no area of list counts as
// moved.
std::size_t areasmovedfrom(const arealist& list, std::string_view records);

// The number text spells, when it is digits only and at most most; -1
// otherwise.
long decimalnumber(std::string_view text, long most);
// What was wrong with value as what ("--keep", "PLINTAGO_KEEP").
std::string keepwords(const std::string& what, const std::string& value);
// The generations of each list that the saves of the run keep, into
// keep: a.keep, else PLINTAGO_KEEP in envp, else defaultkeep. A
// PLINTAGO_KEEP that is not such a number ends the run (one line, exit
// code 2).
std::optional<ending> setkeep(char** envp, const arguments& a, int& keep);
// --history: one line per generation of list a.sel on stdout, the newest
// first: its number, the time of the save, its areas, and how many of them
// stand in another place than in the list now (0; 1 when the history or a
// generation cannot be read).
ending historyareas(const host& h, const arguments& a);

// --check: reads the host (both lists, or a.sel alone) and says, one line
// each, what a sysop should know; 0 when all is well, 1 when something is
// wrong. Changes nothing and takes no lock that waits.
ending checkhost(const host& h, const arguments& a);

// The texts of --help and --version.
std::string usagetext();
std::string versiontext();

}  // namespace plintago
