// The texts of --help and --version. The help fits a terminal (at most 40
// lines of at most 80 columns); the manual page has the rest.
#include "shell/modes.h"

namespace plintago {

std::string usagetext() {
  return "Usage: plintago [-h | --help | --version]\n"
         "       plintago --list fareas|mareas [--backup [N]]\n"
         "       plintago --order fareas|mareas FILE [-p [--last]] [--keep N] [-n]\n"
         "       plintago --restore fareas|mareas [N] [--keep N] [-n]\n"
         "       plintago --history fareas|mareas\n"
         "       plintago --check [fareas|mareas]\n"
         "\n"
         "Reorders the file areas (FAREAS.DAT) and mail areas (MAREAS.DAT) of a BBS\n"
         "host, in the directory CONCORD names: CONCORD=/srv/bbs plintago\n"
         "Without options it opens the editor; a save keeps the list as it was in\n"
         "FAREAS.BAK (MAREAS.BAK) and in plintago-history/.\n"
         "\n"
         "  --list        print the list, one area a line: position, group, name\n"
         "  --backup [N]  with --list: the backup, or generation N of the history\n"
         "  --order       give the list the order of FILE (- for standard input)\n"
         "  -p, --partial FILE names some areas: they come first (--last: at the end)\n"
         "  --restore     undo the last save (N: go back to generation N)\n"
         "  --history     list the generations: number, time, areas, areas to move\n"
         "  --check       check the host for a cron job: exit 0 well, 1 not\n"
         "  --keep N      keep N generations of each list (default 20, or PLINTAGO_KEEP)\n"
         "  -n, --dry-run check and say what would be saved; write nothing\n"
         "\n"
         "Keys in an area list:\n"
         "  Up, Down, PgUp, PgDn, Home, End  move the bar\n"
         "  Space    start or end marking a block\n"
         "  Enter    tag the current area only      F6  clear all tags\n"
         "  Alt-M    move the tagged areas in front of the bar (or Esc m, or 2)\n"
         "  F8       move them to position 1        F9  move them to the end\n"
         "  /        find an area by a part of its name, or go to its number\n"
         "  F1       help                           Esc back to the main menu\n"
         "  Backspace  undo the last move; again, the one before\n"
         "\n"
         "Sort by group and name, reverse:\n"
         "  TAB=$(printf '\\t')\n"
         "  plintago --list fareas | sort -t \"$TAB\" -k2,2 -k3 | plintago --order fareas -\n"
         "  plintago --list mareas | tac | plintago --order mareas -\n"
         "\n"
         "Exit status: 0 done, 2 a bad command line, another failed. More: man plintago\n";
}

// PLINTAGO_VERSION must expand to a string literal, because it is joined to its neighbours by
// adjacency; a bare number would not compile.
std::string versiontext() { return "plintago (Dovra-Plintago) " PLINTAGO_VERSION "\n"; }

}  // namespace plintago
