// Start-up: the arguments, the console, CONCORD, the frame; then the main
// loop and the exit banner. --list takes its own road after the arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/fatal.h"
#include "shell/program.h"
#include "shell/shell.h"

extern char** environ;

namespace plintago {

std::string findconcord(char** envp) {
  static const char name[] = "CONCORD";
  for (char** e = envp; e && *e; ++e) {
    const char* s = *e;
    size_t i = 0;
    for (; name[i]; ++i) {
      char c = s[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != name[i]) break;
    }
    if (name[i] == '\0' && s[i] == '=') return std::string(s + i + 1).substr(0, 255);
  }
  return "";
}

std::string makebbsdir(const std::string& value) {
  std::string dir = value;
  if (dir.back() != '\\' && dir.size() < 255) dir += '\\';
  return dir;
}

// A bad command line: one line saying what was wrong, exit code 2. The
// argument is shown with its control bytes as "?", so that it cannot drive
// the terminal.
[[noreturn]] static void badarguments(const std::string& what) {
  errline("plintago: " + what + "; plintago --help shows the usage");
  std::exit(2);
}

// The editor takes no arguments; --help and --version answer and
// --list fareas|mareas lists, all without touching the terminal. Anything
// else is refused, so that a directory given by mistake is not silently
// ignored. Returns true for --list, with sel set to the list it names.
static bool checkarguments(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  if (first == "--list") {
    if (argc < 3) badarguments("--list needs the list to show: fareas or mareas");
    const std::string list = argv[2];
    if (list != "fareas" && list != "mareas")
      badarguments("--list shows fareas or mareas, not \"" + list + "\"");
    if (argc > 3) badarguments("unexpected argument \"" + std::string(argv[3]) + "\" after --list " + list);
    sel = list == "fareas" ? fareas : mareas;
    return true;
  }
  if (first == "--help" || first == "--version") {
    if (argc > 2) badarguments("unexpected argument \"" + std::string(argv[2]) + "\" after " + first);
    std::fputs(first == "--help" ? usagetext().c_str() : versiontext().c_str(), stdout);
    std::exit(0);
  }
  if (first[0] == '-') badarguments("unknown option \"" + first + "\"");
  badarguments("unexpected argument \"" + first + "\" (the host directory comes from CONCORD)");
}

void runprogram(int argc, char** argv) {
  if (checkarguments(argc, argv)) {
    // The listing finds bbsdir as start-up does; its messages go to stderr.
    std::string value = findconcord(environ);
    if (value.empty()) {
      errline("Error: CONCORD-variable missing in environment!");
      std::exit(1);
    }
    bbsdir = makebbsdir(value);
    listareas();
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
  endprogram(0);
}

}  // namespace plintago
