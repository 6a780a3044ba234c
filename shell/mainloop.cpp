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
#include "shell/editmode.h"
#include "shell/reports.h"

namespace plintago {

// The last words of the run so far: what the loads put right that dead
// saves had left, then the lines about the saves.
static std::vector<std::string> lastlines(const std::vector<std::string>& recovered,
                                          const std::vector<saveoutcome>& saves) {
  std::vector<std::string> lines = recovered;
  for (std::string& line : savenotes(saves)) lines.push_back(std::move(line));
  return lines;
}

std::vector<saveoutcome> mainloop(host& h) {
  std::vector<saveoutcome> saves;
  std::vector<std::string> recovered;  // the lines of what the loads put right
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
    if (end.load.recovered.anything()) {
      for (std::string& line : recoverylines(h, end.load.recovered, false)) recovered.push_back(std::move(line));
      setlastwords(lastlines(recovered, saves));
    }
    if (end.load.result != loadresult::loaded) finish(loadfailed(h, sel, end.load));
    if (!end.save) continue;
    saves.push_back(std::move(*end.save));
    setlastwords(lastlines(recovered, saves));
    // The save is noted: a signal held since it began may end the program now.
    if (end.hold) end.hold->release();
    // A save that failed with both names as before was the editor's to
    // show; one that failed after the list was replaced ends the program.
    const saveoutcome& out = saves.back();
    if (out.result == saveoutcome::failed && !out.asbefore) {
      ending e = runtimeerror(out.err, syspaths(h, out.step));
      e.lines = failedlines(h, out);
      finish(e);
    }
  }
}

}  // namespace plintago
