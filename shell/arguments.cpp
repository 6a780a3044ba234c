// The command line. The editor takes no arguments; --help and --version
// answer, and --list, --order and --restore name a list and run without a
// terminal. Long options take their value behind "=" or as the next word,
// list names count in any case, and anything else is refused, so that a
// directory given by mistake is not silently ignored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "areafiles/filelayer.h"
#include "console/fatal.h"
#include "shell/program.h"
#include "shell/shell.h"

namespace plintago {

runmodetype runmode = editmode;
bool listbackup = false;
bool dryrun = false;
std::string orderfile;

// A bad command line: one line saying what was wrong, exit code 2. The
// line shows control bytes as "?", so that an argument cannot drive the
// terminal.
[[noreturn]] static void badarguments(const std::string& what) {
  errline("plintago: " + what + "; plintago --help shows the usage");
  std::exit(2);
}

// The mode an option names, and whether it is one that names a list.
static bool listoption(const std::string& name, runmodetype& mode) {
  if (name == "--list") mode = listmode;
  else if (name == "--order") mode = ordermode;
  else if (name == "--restore") mode = restoremode;
  else return false;
  return true;
}

// What the option does with the list, for the messages.
static std::string needs(runmodetype mode) {
  if (mode == listmode) return "the list to show";
  if (mode == ordermode) return "the list to put in order";
  return "the list to restore";
}

// --help and --version answer on stdout and end the program.
static void answer(int argc, char** argv, const std::string& option, std::size_t equals) {
  const std::string first = argv[1];
  if (equals != std::string::npos) badarguments(option + " takes no value, not \"" + first + "\"");
  if (argc > 2) badarguments("unexpected argument \"" + std::string(argv[2]) + "\" after " + first);
  std::fputs(first == "--help" ? usagetext().c_str() : versiontext().c_str(), stdout);
  std::exit(0);
}

// The list the option names, behind "=" or as the next word, into sel;
// next is the word behind it.
static void picklist(int argc, char** argv, const std::string& option, std::size_t equals, runmodetype mode,
                     int& next) {
  const std::string first = argv[1];
  std::string list;
  if (equals != std::string::npos) {
    list = first.substr(equals + 1);
  } else {
    if (argc < 3) badarguments(option + " needs " + needs(mode) + ": fareas or mareas");
    list = argv[next++];
  }
  if (!sameignoringcase(list, "fareas") && !sameignoringcase(list, "mareas"))
    badarguments(option + " takes fareas or mareas, not \"" + list + "\"");
  sel = sameignoringcase(list, "fareas") ? fareas : mareas;
}

// Behind the list, in any order: the options of the mode, and for --order
// its one file; "--" ends the options, and "-" is a file. named is the
// option and its list, for the messages.
static void modeoptions(int argc, char** argv, int next, runmodetype mode, const std::string& named) {
  bool options = true, havefile = false;
  for (; next < argc; ++next) {
    const std::string arg = argv[next];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (mode == listmode && arg == "--backup") listbackup = true;
      else if (mode != listmode && (arg == "--dry-run" || arg == "-n")) dryrun = true;
      else badarguments("unknown option \"" + arg + "\" after " + named);
    } else if (mode == ordermode && !havefile) {
      orderfile = arg;
      havefile = true;
    } else {
      badarguments("unexpected argument \"" + arg + "\" after " + named + (havefile ? " " + orderfile : ""));
    }
  }
  if (mode == ordermode && !havefile)
    badarguments(named + " needs the file that holds the order (- for standard input)");
}

void checkarguments(int argc, char** argv) {
  if (argc < 2) return;
  const std::string first = argv[1];
  const std::size_t equals = first.rfind("--", 0) == 0 ? first.find('=') : std::string::npos;
  const std::string option = first.substr(0, equals);
  if (option == "--help" || option == "--version") answer(argc, argv, option, equals);
  runmodetype mode;
  if (!listoption(option, mode)) {
    if (first[0] == '-') badarguments("unknown option \"" + first + "\"");
    badarguments("unexpected argument \"" + first + "\" (the host directory comes from CONCORD)");
  }
  int next = 2;
  picklist(argc, argv, option, equals, mode, next);
  modeoptions(argc, argv, next, mode, option + " " + (sel == fareas ? "fareas" : "mareas"));
  runmode = mode;
}

}  // namespace plintago
