// The main loop: the menu, then one editor visit of the chosen list, until
// the user leaves. After each save the lines about the saves so far become
// the console's last words, so that the user hears of them however the
// program ends: at the exit banner, at a list that cannot be loaded, by a
// run-time error or by a signal.
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fatal.h"
#include "editor/editor.h"
#include "shell/shell.h"

namespace plintago {

std::vector<saveoutcome> mainloop(host& h) {
  std::vector<saveoutcome> saves;
  std::string lastfind;  // the find box's text, kept from one visit to the next
  for (;;) {
    const menuchoice choice = mainmenu();
    if (choice == pickexit) return saves;
    const seltype sel = choice == pickfareas ? fareas : mareas;
    // Remove the menu box; rows 4, 24 and 25 keep the menu's grey bars.
    setfore(white);
    setback(black);
    for (uint8_t row = 5; row <= 23; ++row) {
      moveto(1, row);
      cleareol();
    }
    visitend end = editlist(h, sel, lastfind);
    if (end.load.result != loadresult::loaded) finish(loadfailed(h, sel, end.load));
    if (!end.save) continue;
    saves.push_back(std::move(*end.save));
    setlastwords(savenotes(saves));
    // The save is noted: a signal held since it began may end the program now.
    end.hold.reset();
    // A save that failed with both names as before was the editor's to
    // show; one that failed after the list was replaced ends the program.
    const saveoutcome& out = saves.back();
    if (out.result == saveoutcome::failed && !out.asbefore) finish(runtimeerror(out.err, out.step));
  }
}

}  // namespace plintago
