// What the user is told: the one place where the results of the rooms
// below (a load's, a save's) become messages and exit codes, and the one
// way the shell ends the program.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "areafiles/history.h"
#include "console/console.h"
#include "console/fatal.h"
#include "shell/modes.h"
#include "shell/reports.h"

namespace plintago {

ending saying(int code, std::string line) { return {.code = code, .lines = {std::move(line)}}; }

ending runtimeerror(int err, std::string what) { return {.runtime = err, .what = std::move(what)}; }

void finish(const ending& e) {
  // The lines stand below the program's screen, once the terminal is the
  // shell's again: first what happened before (the saves, the last
  // words), then what ends the program. A run-time error report stands on
  // a line of its own below the screen, its lines behind it.
  const bool report = e.runtime != 0;
  leave({.code = report ? e.runtime : e.code, .report = e.runtime, .what = e.what, .out = e.out, .lines = &e.lines,
         .below = report});
}

std::string syspaths(const host& h, std::string text) {
  const std::string sys = syspath(h.bbsdir);
  if (sys == h.bbsdir) return text;
  for (std::size_t at = 0; (at = text.find(h.bbsdir, at)) != std::string::npos; at += sys.size())
    text.replace(at, h.bbsdir.size(), sys);
  return text;
}

// A number of bytes as the lines show it: "0 bytes", "512 bytes", "11.2 MiB".
static std::string bytesshown(unsigned long long n) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (n < 1024) return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  double v = static_cast<double>(n) / 1024;
  int u = 0;
  for (; v >= 1024 && u < 3; ++u) v /= 1024;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

std::vector<std::string> recoverylines(const host& h, const recovery& r, bool wouldbe) {
  std::vector<std::string> lines;
  const std::string first = wouldbe ? "a run without --dry-run would first " : "";
  for (seltype sel : {fareas, mareas}) {
    const listlayout& l = layoutof(sel);
    if (r.putback[sel])
      lines.push_back("plintago: a save of " + std::string(l.listname) + " in place was cut short; " +
                      (wouldbe ? first + "give it the records of " + l.backupname + " again"
                               : std::string(l.listname) + " holds the list from " + l.backupname +
                                     " again, as it was before that save"));
    if (r.olderback[sel])
      lines.push_back("plintago: a save of " + std::string(l.listname) + " was cut short before the list was replaced; " +
                      (wouldbe ? first + "give " + l.backupname + " the older backup again"
                               : std::string(l.backupname) + " holds the older backup again"));
  }
  if (r.removed > 0)
    lines.push_back("plintago: " + (wouldbe ? first + "remove " : std::string("removed ")) + std::to_string(r.removed) +
                    (r.removed == 1 ? " file" : " files") + " that an interrupted save had left in " + h.dir + ", " +
                    (wouldbe ? "which would free " : "which freed ") + bytesshown(r.freed));
  return lines;
}

// How a CONCORD that names no host directory is put right.
static const char* const concordhow =
    "names the host directory, the one that holds FAREAS.DAT and MAREAS.DAT: CONCORD=/path/to/host plintago";

std::vector<std::string> cannotopenlines(const host& h, seltype sel, bool backup, const std::string& why, int err) {
  const listlayout& l = layoutof(sel);
  const std::string shown = h.shown(backup ? l.backupname : l.listname);
  if (err == ENOENT || err == ENOTDIR) {
    // A CONCORD that names no directory: the file's own reason would blame the file.
    struct stat st;
    const int found = stat(h.dir.c_str(), &st) == 0 ? 0 : errno;
    if (found == ENOENT || found == ENOTDIR || (found == 0 && !S_ISDIR(st.st_mode)))
      return {"plintago: cannot " + std::string(backup ? "read the backup " : "load ") + shown + ": " + h.dir +
                  ", the directory CONCORD names, " + (found == ENOENT ? "does not exist" : "is not a directory"),
              "plintago: CONCORD " + std::string(concordhow)};
    // No entry of the list file's name in any case (a dangling link is one,
    // and several that match ignoring case are said by the reason itself).
    int entries = 0;
    if (found == 0 && !backup && err == ENOENT) casematches(h.dir, l.listname, entries);
    if (found == 0 && !backup && err == ENOENT && entries == 0)
      return {"plintago: " + why, "plintago: no " + std::string(l.listname) + " in " + h.dir +
                                      " (in any case of its letters); CONCORD " + concordhow};
  }
  return {"plintago: " + why};
}

ending loadfailed(const host& h, seltype sel, const loadresult& load) {
  if (load.result == loadresult::readfailed) return runtimeerror(load.err, syspaths(h, load.what));
  setfore(lightgrey);
  setback(black);
  clearscreen();
  writestr("Error loading ");
  writestr(h.bbsdir);
  writestr(std::string(layoutof(sel).listname) + " !" + load.tail);
  newline();
  // A list that could not be loaded is no success.
  ending e{.code = 1, .lines = cannotopenlines(h, sel, false, load.why, load.err)};
  for (std::string& line : e.lines) line = syspaths(h, line);
  return e;
}

std::string headlessphase(const host& h, const arguments& a) {
  return (a.mode == restoremode ? "restoring " : "ordering ") + syspath(h.shown(layoutof(a.sel).listname));
}

std::optional<ending> loadheadless(const host& h, const arguments& a, arealist& list) {
  // A dry run opens the list for reading only, and only looks at what a
  // dead save left.
  const loadresult load = loadareas(h, a.sel, list, a.dryrun);
  const std::vector<std::string> recovered = recoverylines(h, load.recovered, a.dryrun);
  if (load.result == loadresult::loaded) {
    for (const std::string& line : recovered) errline(line);
    return std::nullopt;
  }
  ending e = load.result == loadresult::readfailed ? runtimeerror(load.err, syspaths(h, load.what)) : ending{.code = 1};
  e.lines = recovered;
  if (load.result == loadresult::readfailed) return e;
  // The editor's lines, all on stderr.
  e.lines.push_back("Error loading " + syspath(h.shown(layoutof(a.sel).listname)) + " !" + load.tail);
  for (std::string& line : cannotopenlines(h, a.sel, false, load.why, load.err)) e.lines.push_back(syspaths(h, line));
  return e;
}

// The widest line a save's report writes, for a host path of 20
// characters: a line that would be wider (a reason the system words at
// length) goes on behind two blanks on the next.
constexpr std::size_t reportwidth = 100;

// lines with each line wider than reportwidth broken at its last blank
// that fits, the rest behind two blanks.
static std::vector<std::string> fitwidth(std::vector<std::string> lines) {
  std::vector<std::string> out;
  for (std::string& line : lines) {
    while (line.size() > reportwidth) {
      const std::size_t cut = line.rfind(' ', reportwidth);
      if (cut == std::string::npos || cut <= 12) break;
      out.push_back(line.substr(0, cut));
      line = "  " + line.substr(cut + 1);
    }
    out.push_back(std::move(line));
  }
  return out;
}

static std::string areasmoved(int n) { return std::to_string(n) + (n == 1 ? " area moved" : " areas moved"); }

// The lines that say what a save of list out.sel did (wouldbe: would do).
// The first says what happened and how to undo it, restored wording it
// for --restore, whose order came from source (empty: the backup); then
// where the list as it was is kept, and what else there is to know.
static std::vector<std::string> savedlines(const saveoutcome& out, bool wouldbe, bool restored,
                                           const std::string& source) {
  const listlayout& l = layoutof(out.sel);
  const std::string list = l.listname;
  std::string first = "plintago: " + list + (wouldbe ? " would be" : "") +
                      (restored ? " restored from " + (source.empty() ? std::string(l.backupname) : source)
                                : std::string(" saved")) +
                      ": " + areasmoved(out.moved);
  if (!wouldbe) first += "; undo: plintago --restore " + std::string(l.word);
  std::vector<std::string> lines = {first};
  std::string kept = "plintago: the list as " + std::string(wouldbe ? "it is would be kept in " : "it was is in ") +
                     l.backupname;
  if (out.keep > 0 && wouldbe) kept += std::string(" and as a generation in ") + historyname + "/";
  if (out.keep > 0 && !wouldbe && !out.generation.empty()) kept += " and " + out.generation;
  lines.push_back(kept);
  if (out.keep > 0 && !wouldbe && !out.historywhy.empty())
    lines.push_back("plintago: " + std::string(out.generation.empty() ? "no generation kept: " : "") + out.historywhy);
  if (out.inplace)
    lines.push_back("plintago: " + list + (wouldbe ? " would be" : " was") +
                    " written in place: its owner, group and links are kept");
  if (out.trailing > 0)
    lines.push_back("plintago: the " + std::to_string(out.trailing) +
                    (out.trailing == 1 ? " byte" : " bytes") + " past the last whole record of " + list + " " +
                    (wouldbe ? "would be" : out.trailing == 1 ? "is" : "are") + " kept in " + l.backupname + " only");
  return fitwidth(std::move(lines));
}

// What a refused save's way back could not keep of the list's attributes.
static std::string putbackline(const saveoutcome& out) {
  return "plintago: " + std::string(layoutof(out.sel).listname) +
         " holds what the other program left in it, but as a copy put back without " + out.notkept;
}

std::vector<std::string> failedlines(const host& h, const saveoutcome& out) {
  const listlayout& l = layoutof(out.sel);
  const std::string list = l.listname, bak = l.backupname;
  if (!out.why.empty())
    return fitwidth({"plintago: " + list + " not saved: " + syspaths(h, out.why) + "; nothing written"});
  if (out.asbefore && !out.notkept.empty())
    return fitwidth({"plintago: " + list + " not saved; " + list + " holds the list as it was, but as a copy put back without " +
                     out.notkept + "; " + bak + " is as it was"});
  if (out.asbefore) return {"plintago: " + list + " not saved; " + list + " and " + bak + " are as they were"};
  switch (out.listnow) {
    case saveoutcome::newlist:
      return {"plintago: " + list + " saved, but the save could not finish",
              "plintago: " + list + " holds the new order, " + bak + " the list as it was"};
    case saveoutcome::loadedlist:
      return {"plintago: " + list + " not saved and as it was; " + bak + " holds it too: the older backup is gone"};
    case saveoutcome::partlist:
      break;
  }
  return {"plintago: " + list + " not saved, and could not be put back: part of it holds the new order",
          "plintago: " + bak + " holds the list as it was; the next run of plintago puts it back into " + list};
}

// What a save of --order or --restore did (or, with wouldbe, would do).
static ending saidofsave(const host& h, const saveoutcome& out, bool wouldbe, bool restored,
                         const std::string& source) {
  const listlayout& l = layoutof(out.sel);
  switch (out.result) {
    case saveoutcome::unchanged:
      return saying(0, "plintago: " + std::string(l.listname) + " already holds " +
                           (restored ? "the order of " + (source.empty() ? std::string(l.backupname) : source)
                                     : std::string("this order")) +
                           "; nothing written");
    case saveoutcome::refused:
      if (wouldbe) return saying(1, "plintago: " + std::string(l.listname) + " would not be saved: " + syspaths(h, out.why));
      {
        ending e = saying(1, "plintago: " + std::string(l.listname) + " changed since it was loaded: not saved");
        if (!out.notkept.empty()) e.lines.push_back(putbackline(out));
        return e;
      }
    case saveoutcome::failed: {
      if (wouldbe) {
        char buf[128];
        return saying(1, "plintago: " + std::string(l.listname) + " would not be saved: " + syspaths(h, out.step) +
                             ": " + reasontext(out.err, buf, sizeof buf));
      }
      // Nothing written while another plintago saves: its words say all.
      if (!out.why.empty()) return {.code = 1, .lines = failedlines(h, out)};
      ending e = runtimeerror(out.err, syspaths(h, out.step));
      e.lines = failedlines(h, out);
      return e;
    }
    case saveoutcome::saved:
      break;
  }
  return {.code = 0, .lines = savedlines(out, wouldbe, restored, source)};
}

ending saveheadless(host& h, arealist& list, const arguments& a, bool restored, const std::string& source) {
  if (a.dryrun) return saidofsave(h, predictsave(h, list), true, restored, source);
  ending e;
  {
    // A signal that would end the program waits until the lines that
    // report the save are written too, the run-time error report among
    // them, so that a save that was made is always said; it acts when the
    // hold is released, and the process ends by it.
    signalhold hold;
    e = saidofsave(h, saveareas(h, list), false, restored, source);
    if (e.runtime != 0) reportline(e.runtime, e.what);
    for (const std::string& line : e.lines) errline(line);
    hold.release();
  }
  return ending{.code = e.runtime != 0 ? e.runtime : e.code};
}

// The lines of a save whose backup a later save of the same list
// replaced, and where the trailing part of the file it saved went. newer
// later saves kept a generation each: the save's own generation, while
// the number kept leaves it, is generation newer + 1.
static std::vector<std::string> replacedlines(const saveoutcome& out, int newer) {
  const listlayout& l = layoutof(out.sel);
  const std::string list = l.listname;
  const bool generationkept = !out.generation.empty() && newer < out.keep;
  std::vector<std::string> lines = {"plintago: " + list + " saved: " + areasmoved(out.moved)};
  if (generationkept) {
    lines.back() += "; undo: plintago --restore " + std::string(l.word) + " " + std::to_string(newer + 1);
    lines.push_back("plintago: the list as it was is in " + out.generation);
  }
  lines.push_back("plintago: a later save of " + list + " replaced the backup of this one");
  if (out.trailing > 0) {
    // The generation holds the loaded file whole, the trailing part with it.
    std::string where = generationkept ? (out.trailing == 1 ? "is in " : "are in ") + out.generation
                        : out.generation.empty()
                            ? std::string(out.trailing == 1 ? "was" : "were") + " kept in " + l.backupname + " only: in no file now"
                            : std::string(out.trailing == 1 ? "was" : "were") + " in its backup and generation, both gone now";
    lines.push_back("plintago: the " + std::to_string(out.trailing) + (out.trailing == 1 ? " byte" : " bytes") +
                    " past its last record " + where);
  }
  return fitwidth(std::move(lines));
}

std::vector<std::string> savenotes(const std::vector<saveoutcome>& outcomes) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const saveoutcome& out = outcomes[i];
    const listlayout& l = layoutof(out.sel);
    // A later save of the list that wrote (or may have written) made a new
    // backup: this one's is gone.
    bool replaced = false;
    int newer = 0;  // later saves of the list that kept a generation
    for (std::size_t k = i + 1; k < outcomes.size(); ++k) {
      replaced |= outcomes[k].sel == out.sel &&
                  (outcomes[k].result == saveoutcome::saved || outcomes[k].result == saveoutcome::failed);
      newer += outcomes[k].sel == out.sel && !outcomes[k].generation.empty();
    }
    switch (out.result) {
      case saveoutcome::saved:
        if (replaced) {
          for (std::string& line : replacedlines(out, newer)) lines.push_back(std::move(line));
          break;
        }
        for (std::string& line : savedlines(out, false, false, "")) lines.push_back(std::move(line));
        break;
      case saveoutcome::unchanged:
        lines.push_back("plintago: " + std::string(l.listname) + ": the order is as loaded; nothing written" +
                        (replaced || !out.backupthere ? std::string() : ", " + std::string(l.backupname) + " kept"));
        break;
      case saveoutcome::refused:
        lines.push_back("plintago: " + std::string(l.listname) + " changed since it was loaded: not saved");
        if (!out.notkept.empty()) lines.push_back(putbackline(out));
        break;
      case saveoutcome::failed:
        break;
    }
  }
  return lines;
}

}  // namespace plintago
