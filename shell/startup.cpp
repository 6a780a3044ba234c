// Start-up: the arguments, the host from CONCORD, then the mode the
// command line names, or the console, the frame, the main loop, the exit
// banner and the lines about the saves. Every way out goes through finish.
#include <new>
#include <string_view>

#include "areafiles/host.h"
#include "console/console.h"
#include "console/fatal.h"
#include "shell/editmode.h"
#include "shell/modes.h"
#include "shell/reports.h"
#include "shell/shell.h"

extern char** environ;

namespace plintago {

static const char* const concordmissing = "Error: CONCORD-variable missing in environment!";

// The first entry of envp named CONCORD in any case, or null.
static const char* concordentry(char** envp) {
  for (char** e = envp; e && *e; ++e) {
    const std::string_view entry = *e;
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos && sameignoringcase(entry.substr(0, equals), "CONCORD")) return *e;
  }
  return nullptr;
}

std::string findconcord(char** envp) {
  const char* entry = concordentry(envp);
  if (!entry) return "";
  return std::string(std::string_view(entry).substr(std::string_view(entry).find('=') + 1));
}

// The message for a CONCORD longer than a host directory's name may be,
// in the style of the missing one: cut to 255 characters it would name
// another directory (a parent, say, with another host's lists).
static std::string concordtoolong(std::size_t length) {
  return "Error: CONCORD-variable too long (" + std::to_string(length) + " characters, at most 255)!";
}

std::string concordmissingline(char** envp) {
  return std::string("plintago: ") +
         (concordentry(envp) ? "CONCORD is empty" : "no CONCORD in the environment (its name in any case)") +
         "; it names the host directory, the one that holds FAREAS.DAT and MAREAS.DAT: CONCORD=/path/to/host plintago";
}

// How long a load or save waits for another plintago's save, from
// PLINTAGO_LOCKWAIT (milliseconds, 0 to 600000) where it is set to a
// number; the host's own ten seconds otherwise. The tests shorten it.
static void setlockwait(char** envp, host& h) {
  static const std::string_view name = "PLINTAGO_LOCKWAIT=";
  for (char** e = envp; e && *e; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with(name)) continue;
    const std::string_view value = entry.substr(name.size());
    long n = 0;
    for (char c : value) {
      if (c < '0' || c > '9' || n > 600000) return;
      n = n * 10 + (c - '0');
    }
    if (!value.empty() && n <= 600000) h.lockwait = static_cast<int>(n);
    return;
  }
}

// The modes without a terminal: their messages go to stderr.
static ending runheadless(const arguments& a) {
  const std::string concord = findconcord(environ);
  if (concord.empty()) return {.code = 1, .lines = {concordmissing, concordmissingline(environ)}};
  if (concord.size() > 255) return saying(1, concordtoolong(concord.size()));
  host h = makehost(concord);
  setlockwait(environ, h);
  if (a.mode == listmode) return listareas(h, a);
  if (a.mode == historymode) return historyareas(h, a);
  if (a.mode == checkmode) return checkhost(h, a);
  if (std::optional<ending> bad = setkeep(environ, a, h.keep)) return *bad;
  if (a.mode == ordermode) return orderareas(h, a);
  return restoreareas(h, a);
}

// The editor: the console, the frame, the main loop and the banner; the
// lines about the saves stand below the program once the terminal is the
// shell's again.
static ending runeditor() {
  // A PLINTAGO_KEEP that is no number is refused before the screen is taken.
  int keep = 0;
  if (std::optional<ending> bad = setkeep(environ, arguments{}, keep)) return *bad;
  startconsole();
  breakexits = false;
  const std::string concord = findconcord(environ);
  if (concord.empty()) {
    // At the terminal's cursor, in its own colours, nothing cleared; how
    // to set it follows on stderr, below.
    writestr(concordmissing);
    newline();
    return saying(1, concordmissingline(environ));
  }
  if (concord.size() > 255) {
    writestr(concordtoolong(concord.size()));
    newline();
    return {.code = 1};
  }
  host h = makehost(concord);
  setlockwait(environ, h);
  h.keep = keep;
  drawmainscreen();
  // The lines about the saves are the console's last words: finish writes
  // them once the terminal is given back.
  mainloop(h);
  exitbanner();
  return {};
}

void runprogram(int argc, char** argv) {
  try {
    const arguments a = checkarguments(argc, argv);
    if (a.answer) finish(*a.answer);
    finish(a.mode == editmode ? runeditor() : runheadless(a));
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the work of a mode, which names its own
    // (inphase), or in the editor, whose screen shows its work. The report
    // allocates nothing.
    runerror(203, "");
  }
}

}  // namespace plintago
