// Start-up: the arguments, the console, CONCORD, the frame; then the main
// loop and the exit banner.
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

// The program takes no arguments; --help and --version answer without
// touching the terminal, anything else is refused so that a directory given
// by mistake is not silently ignored.
static void checkarguments(int argc, char** argv) {
  if (argc < 2) return;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usagetext().c_str(), stdout);
    std::exit(0);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(versiontext().c_str(), stdout);
    std::exit(0);
  }
  std::fprintf(stderr, "plintago: takes no arguments (the host directory comes from CONCORD)\n\n%s",
               usagetext().c_str());
  std::exit(2);
}

void runprogram(int argc, char** argv) {
  checkarguments(argc, argv);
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
