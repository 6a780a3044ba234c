// The modes of the program: what the command line asks for, CONCORD, and
// the modes that need no terminal (--list, --order, --restore,
// --history, --check) with the load and the save they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "areafiles/saveareas.h"
#include "shell/reports.h"

namespace plintago {

// The value of CONCORD in envp: the first entry whose name matches without
// regard to the case of ASCII letters, whole (start-up refuses one longer
// than 255 characters). Empty when there is none or its value is empty.
std::string findconcord(char** envp);
// The line on stderr behind the message of a missing CONCORD: what was
// looked for in envp (no entry, or an empty value) and how CONCORD is set.
std::string concordmissingline(char** envp);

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

// --list: prints list a.sel of h (its backup with a.backup) on stdout, one
// area a line: 0, or 1 when the file cannot be read or the listing cannot
// be written. Needs no terminal and writes no file.
ending listareas(const host& h, const arguments& a);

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
