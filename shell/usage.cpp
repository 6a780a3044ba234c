// The texts of --help and --version.
#include "shell/shell.h"

namespace plintago {

// Supplies the fixed texts for --help and --version as complete strings, each ending in its own
// newline. Nothing is printed here and no state is read, so the caller decides where the text
// goes.
std::string usagetext() {
  // The adjacent literals join into one string at compile time, so each piece needs its own \n or
  // two lines run together. The doubled backslash in the TAB example prints as \t, which the
  // reader's printf turns into a tab. In the sort example -k2,2 compares the group alone and -k3
  // then the name, while the position stays first on the line, where --order reads it: areas 1 in
  // group B and 2 in group A come out as 2, 1. That example is the longest line at 79 columns, so
  // the text fits an 80-column terminal.
  return "Usage: plintago [--help | --version]\n"
         "       plintago --list fareas|mareas [--backup]\n"
         "       plintago --order fareas|mareas FILE [--dry-run]\n"
         "       plintago --restore fareas|mareas [--dry-run]\n"
         "\n"
         "Reorders the file areas (FAREAS.DAT) and the mail areas (MAREAS.DAT) of a\n"
         "BBS host. The environment variable CONCORD names the host directory:\n"
         "\n"
         "  CONCORD=/srv/bbs plintago\n"
         "\n"
         "--list fareas (or mareas) prints the list instead, one area a line: the\n"
         "position, a tab, the group, a tab, the whole name. It needs no terminal\n"
         "and changes no file; with --backup it lists FAREAS.BAK (MAREAS.BAK):\n"
         "\n"
         "  plintago --list fareas | grep -n Fidonet\n"
         "\n"
         "--order fareas FILE puts the areas in the order of FILE (- reads standard\n"
         "input): one line per area, its position in the list as --list shows it\n"
         "first; group and name, where given, must match. Sorted by group and name,\n"
         "and the mail areas reversed:\n"
         "\n"
         "  TAB=$(printf '\\t')\n"
         "  plintago --list fareas | sort -t \"$TAB\" -k2,2 -k3 | plintago --order fareas -\n"
         "  plintago --list mareas | tac | plintago --order mareas -\n"
         "\n"
         "--restore fareas undoes the last save: the list takes the order of\n"
         "FAREAS.BAK, and the list as it stood becomes the backup, so a second\n"
         "--restore undoes the first. --dry-run (or -n) checks and says what would\n"
         "be saved, and writes nothing. List names count in any case, and\n"
         "--list=fareas is the same as --list fareas.\n"
         "\n"
         "Keys in the area list:\n"
         "  Up, Down, PgUp, PgDn, Home, End  move the bar\n"
         "  Space    start or end marking a block\n"
         "  Enter    tag the current area only      F6  clear all tags\n"
         "  Alt-M    move the tagged areas in front of the bar (or Esc m, or 2)\n"
         "  F8       move them to position 1        F9  move them to the end\n"
         "  F1       help                           Esc back to the main menu\n"
         "  /        find an area by a part of its name, or go to its number\n"
         "\n"
         "After a move, Esc asks \"Save changes [Y/n]\". Saving keeps the list as it\n"
         "was loaded in FAREAS.BAK or MAREAS.BAK and writes the new order.\n"
         "Needs a terminal of at least 80 x 24 (80 x 25 shows the whole screen),\n"
         "best with a UTF-8 locale. Ctrl-L draws the screen again; Ctrl-Z suspends\n"
         "the program, and fg brings it back.\n";
}

// PLINTAGO_VERSION must expand to a string literal, because it is joined to its neighbours by
// adjacency; a bare number would not compile.
std::string versiontext() { return "plintago (Dovra-Plintago) " PLINTAGO_VERSION "\n"; }

}  // namespace plintago
