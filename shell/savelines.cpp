// The words for a save: the line after --order and --restore, and the
// lines after editor visits that saved, once the terminal is given back.
#include "areafiles/savenotes.h"
#include "console/fatal.h"
#include "shell/program.h"
#include "shell/shell.h"

namespace plintago {

// Words the stderr sentences about a save and writes those for saves already recorded. savedline
// and droppedline only build and return text, with wouldbe switching between what happened and
// what would happen; printsavenotes looks up savenotes by list and hands their text to errline.
static std::string datname(uint8_t list) { return list == fareas ? "FAREAS.DAT" : "MAREAS.DAT"; }
static std::string bakname(uint8_t list) { return list == fareas ? "FAREAS.BAK" : "MAREAS.BAK"; }

std::string savedline(uint8_t list, int moved, int total, bool wouldbe, bool restored, bool undo) {
  // With fareas, moved 2 and total 40 this gives "plintago: FAREAS.DAT saved, 2 of 40 areas in a
  // new place; the list as it was is in FAREAS.BAK". The plural follows total, not moved.
  std::string line = "plintago: " + datname(list) + (wouldbe ? " would be saved" : " saved") +
                     (restored ? " in the order of the backup" : "") + ", " + std::to_string(moved) + " of " +
                     std::to_string(total) + (total == 1 ? " area" : " areas") + " in a new place; the list as " +
                     (wouldbe ? "it is would be kept in " : "it was is in ") + bakname(list);
  if (undo) line += "; plintago --restore " + std::string(list == fareas ? "fareas" : "mareas") + " puts it back";
  return line;
}

std::string droppedline(uint8_t list, std::size_t bytes, bool wouldbe) {
  return "plintago: " + datname(list) + " ends in " + std::to_string(bytes) +
         (bytes == 1 ? " byte that makes" : " bytes that make") + " no whole record; " +
         (bytes == 1 ? "it " : "they ") + (wouldbe ? "would be" : "are") + " kept in " + bakname(list) +
         ", not in the new " + datname(list);
}

void printsavenotes() {
  // The order is fixed, fareas before mareas, whichever was saved first.
  for (uint8_t list : {fareas, mareas}) {
    const savenote& n = savenotes[list];
    if (!n.saved) continue;
    errline(savedline(list, n.moved, n.total, false, false, true));
    // Reached only for a saved list, so this line follows its savedline.
    if (n.dropped > 0) errline(droppedline(list, n.dropped, false));
  }
}

}  // namespace plintago
