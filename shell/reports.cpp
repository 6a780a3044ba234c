// What the user is told: the one place where the results of the rooms
// below (a load's, a save's) become messages and exit codes, and the one
// way the shell ends the program.
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fatal.h"
#include "shell/shell.h"

namespace plintago {

ending saying(int code, std::string line) { return {.code = code, .lines = {std::move(line)}}; }

ending runtimeerror(int err, std::string what) { return {.runtime = err, .what = std::move(what)}; }

void finish(const ending& e) {
  if (e.runtime != 0) runerror(e.runtime, e.what);
  // The lines stand below the program's screen, once the terminal is the
  // shell's again.
  givebackterminal();
  if (!e.out.empty()) std::fputs(e.out.c_str(), stdout);
  for (const std::string& line : e.lines) errline(line);
  endprogram(e.code);
}

ending loadfailed(const host& h, seltype sel, const loadresult& load) {
  if (load.result == loadresult::readfailed) return runtimeerror(load.err, load.what);
  setfore(lightgrey);
  setback(black);
  clearscreen();
  writestr("Error loading ");
  writestr(h.bbsdir);
  writestr(std::string(layoutof(sel).listname) + " !" + load.tail);
  newline();
  // A list that could not be loaded is no success.
  return saying(1, "plintago: " + load.why);
}

std::optional<ending> loadheadless(const host& h, const arguments& a, arealist& list) {
  doing = (a.mode == restoremode ? "restoring " : "ordering ") + h.shown(layoutof(a.sel).listname);
  const loadresult load = loadareas(h, a.sel, list);
  if (load.result == loadresult::loaded) return std::nullopt;
  if (load.result == loadresult::readfailed) return runtimeerror(load.err, load.what);
  // The editor's two lines, both on stderr.
  return ending{.code = 1,
                .lines = {"Error loading " + h.shown(layoutof(a.sel).listname) + " !" + load.tail, "plintago: " + load.why}};
}

// The line that says a save of list sel put moved of total areas in a new
// place: what would be (wouldbe), what was, or, with undo, also how to put
// it back. restored words it for --restore.
static std::string savedline(seltype sel, int moved, int total, bool wouldbe, bool restored, bool undo) {
  const listlayout& l = layoutof(sel);
  std::string line = "plintago: " + std::string(l.listname) + (wouldbe ? " would be saved" : " saved") +
                     (restored ? " in the order of the backup" : "") + ", " + std::to_string(moved) + " of " +
                     std::to_string(total) + (total == 1 ? " area" : " areas") + " in a new place; the list as " +
                     (wouldbe ? "it is would be kept in " : "it was is in ") + l.backupname;
  if (undo) line += "; plintago --restore " + std::string(l.word) + " puts it back";
  return line;
}

// The line that says a save left bytes behind the last whole record out.
static std::string droppedline(seltype sel, std::size_t bytes, bool wouldbe) {
  const listlayout& l = layoutof(sel);
  return "plintago: " + std::string(l.listname) + " ends in " + std::to_string(bytes) +
         (bytes == 1 ? " byte that makes" : " bytes that make") + " no whole record; " + (bytes == 1 ? "it " : "they ") +
         (wouldbe ? "would be" : "are") + " kept in " + l.backupname + ", not in the new " + l.listname;
}

// What a save of --order or --restore did (or, with wouldbe, would do).
static ending saidofsave(const saveoutcome& out, bool wouldbe, bool restored) {
  const listlayout& l = layoutof(out.sel);
  switch (out.result) {
    case saveoutcome::unchanged:
      return saying(0, "plintago: " + std::string(l.listname) + " already holds " +
                           (restored ? "the order of " + std::string(l.backupname) : std::string("this order")) +
                           "; nothing written");
    case saveoutcome::refused:
      return saying(1, "plintago: " + std::string(l.listname) + " changed since it was loaded: not saved");
    case saveoutcome::failed:
      return runtimeerror(out.err, out.step);
    case saveoutcome::saved:
      break;
  }
  ending e = saying(0, savedline(out.sel, out.moved, out.total, wouldbe, restored, restored && !wouldbe));
  if (out.trailing > 0) e.lines.push_back(droppedline(out.sel, out.trailing, wouldbe));
  return e;
}

ending saveheadless(host& h, arealist& list, const arguments& a, bool restored) {
  if (a.dryrun) return saidofsave(predictsave(h, list), true, restored);
  // A signal that would end the program waits until the lines that report
  // the save are written too, so that a save that was made is always said;
  // it acts when the hold ends.
  signalhold hold;
  ending e = saidofsave(saveareas(h, list), false, restored);
  if (e.runtime != 0) finish(e);
  for (const std::string& line : e.lines) errline(line);
  e.lines.clear();
  return e;
}

void printsavenotes(const std::vector<saveoutcome>& outcomes) {
  for (seltype sel : {fareas, mareas}) {
    // The last save of the list says how many areas moved; the trailing
    // part is in the backup of the first save that had one.
    const saveoutcome* last = nullptr;
    const saveoutcome* lastsaved = nullptr;
    std::size_t dropped = 0;
    for (const saveoutcome& out : outcomes) {
      if (out.sel != sel) continue;
      last = &out;
      if (out.result != saveoutcome::saved) continue;
      lastsaved = &out;
      if (dropped == 0) dropped = out.trailing;
    }
    if (lastsaved) {
      errline(savedline(sel, lastsaved->moved, lastsaved->total, false, false, true));
      if (dropped > 0) errline(droppedline(sel, dropped, false));
    }
    if (last && last->result == saveoutcome::unchanged) {
      const listlayout& l = layoutof(sel);
      errline("plintago: " + std::string(l.listname) + ": the order is as loaded; nothing written, " + l.backupname +
              " kept");
    }
  }
}

}  // namespace plintago
