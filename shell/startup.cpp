// Start-up: the arguments, the console, CONCORD, the frame; then the main
// loop, the exit banner and the lines about the saves. --list, --order and
// --restore take their own road after the arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "areafiles/filelayer.h"
#include "console/console.h"
#include "console/fatal.h"
#include "shell/program.h"
#include "shell/shell.h"

extern char** environ;

namespace plintago {

std::string findconcord(char** envp) {
  for (char** e = envp; e && *e; ++e) {
    const std::string_view entry = *e;
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos && sameignoringcase(entry.substr(0, equals), "CONCORD"))
      return std::string(entry.substr(equals + 1, 255));
  }
  return "";
}

std::string makebbsdir(const std::string& value) {
  std::string dir = value;
  if (dir.back() != '\\' && dir.size() < 255) dir += '\\';
  return dir;
}

void runprogram(int argc, char** argv) {
  checkarguments(argc, argv);
  if (runmode != editmode) {
    // The modes without a terminal find bbsdir as start-up does; their
    // messages go to stderr.
    std::string value = findconcord(environ);
    if (value.empty()) {
      errline("Error: CONCORD-variable missing in environment!");
      std::exit(1);
    }
    bbsdir = makebbsdir(value);
    if (runmode == listmode) listareas();
    if (runmode == ordermode) orderareas();
    restoreareas();
  }
  startconsole();
  breakexits = false;
  quit = false;
  std::string value = findconcord(environ);
  if (value.empty()) {
    // At the terminal's cursor, in its own colours, nothing cleared.
    writestr("Error: CONCORD-variable missing in environment!");
    newline();
    endprogram(1);
  }
  bbsdir = makebbsdir(value);
  drawmainscreen();
  mainloop();
  exitbanner();
  // The lines about the saves stand below the program, once the terminal
  // is the shell's again.
  givebackterminal();
  printsavenotes();
  endprogram(0);
}

}  // namespace plintago
