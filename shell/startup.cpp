// Start-up: the arguments, the host from CONCORD, then the mode the
// command line names, or the console, the frame, the main loop, the exit
// banner and the lines about the saves. Every way out goes through finish.
#include <new>
#include <string_view>

#include "areafiles/host.h"
#include "console/console.h"
#include "console/fatal.h"
#include "shell/shell.h"

extern char** environ;

namespace plintago {

static const char* const concordmissing = "Error: CONCORD-variable missing in environment!";

std::string findconcord(char** envp) {
  for (char** e = envp; e && *e; ++e) {
    const std::string_view entry = *e;
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos && sameignoringcase(entry.substr(0, equals), "CONCORD"))
      return std::string(entry.substr(equals + 1, 255));
  }
  return "";
}

// The modes without a terminal: their messages go to stderr.
static ending runheadless(const arguments& a) {
  const std::string concord = findconcord(environ);
  if (concord.empty()) return {.code = 1, .lines = {concordmissing}};
  host h = makehost(concord);
  if (a.mode == listmode) return listareas(h, a);
  if (a.mode == ordermode) return orderareas(h, a);
  return restoreareas(h, a);
}

// The editor: the console, the frame, the main loop and the banner; the
// lines about the saves stand below the program once the terminal is the
// shell's again.
static ending runeditor() {
  startconsole();
  breakexits = false;
  const std::string concord = findconcord(environ);
  if (concord.empty()) {
    // At the terminal's cursor, in its own colours, nothing cleared.
    writestr(concordmissing);
    newline();
    return {.code = 1};
  }
  host h = makehost(concord);
  drawmainscreen();
  const std::vector<saveoutcome> saves = mainloop(h);
  exitbanner();
  givebackterminal();
  printsavenotes(saves);
  return {};
}

void runprogram(int argc, char** argv) {
  try {
    const arguments a = checkarguments(argc, argv);
    if (a.answer) finish(*a.answer);
    finish(a.mode == editmode ? runeditor() : runheadless(a));
  } catch (const std::bad_alloc&) {
    // Memory ran out: doing names the work, where a mode names it. The
    // report allocates nothing.
    runerror(203, doing);
  }
}

}  // namespace plintago
