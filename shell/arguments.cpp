// The command line. The editor takes no arguments; --help and --version
// answer, and --list, --order, --restore and --history name a list and
// run without a terminal. Long options take their value behind "=" or as
// the next word, list names count in any case, and anything else is
// refused, so that a directory given by mistake is not silently ignored.
#include <string>

#include "areafiles/host.h"
#include "shell/shell.h"

namespace plintago {

// A bad command line: one line saying what was wrong, exit code 2. The
// line shows control bytes as "?" (as every stderr line does), so that an
// argument cannot drive the terminal.
static ending refused(const std::string& what) {
  return saying(2, "plintago: " + what + "; plintago --help shows the usage");
}

// The mode an option names, when it is one that names a list.
static std::optional<runmodetype> listoption(const std::string& name) {
  if (name == "--list") return listmode;
  if (name == "--order") return ordermode;
  if (name == "--restore") return restoremode;
  if (name == "--history") return historymode;
  return std::nullopt;
}

// What the option does with the list, for the messages.
static std::string needs(runmodetype mode) {
  if (mode == listmode) return "the list to show";
  if (mode == ordermode) return "the list to put in order";
  if (mode == historymode) return "the list whose history to show";
  return "the list to restore";
}

// --help and --version answer on stdout.
static ending answer(int argc, char** argv, const std::string& option, std::size_t equals) {
  const std::string first = argv[1];
  if (equals != std::string::npos) return refused(option + " takes no value, not \"" + first + "\"");
  if (argc > 2) return refused("unexpected argument \"" + std::string(argv[2]) + "\" after " + first);
  return {.out = first == "--help" ? usagetext() : versiontext()};
}

// The list the option names, behind "=" or as the next word, into a.sel;
// next is the word behind it.
static std::optional<ending> picklist(int argc, char** argv, const std::string& option, std::size_t equals,
                                      arguments& a, int& next) {
  const std::string first = argv[1];
  std::string list;
  if (equals != std::string::npos) {
    list = first.substr(equals + 1);
  } else {
    if (argc < 3) return refused(option + " needs " + needs(a.mode) + ": fareas or mareas");
    list = argv[next++];
  }
  if (!sameignoringcase(list, "fareas") && !sameignoringcase(list, "mareas"))
    return refused(option + " takes fareas or mareas, not \"" + list + "\"");
  a.sel = sameignoringcase(list, "fareas") ? fareas : mareas;
  return std::nullopt;
}

// Behind the list, in any order: the options of the mode, and for --order
// its one file; "--" ends the options, and "-" is a file. named is the
// option and its list, for the messages.
static std::optional<ending> modeoptions(int argc, char** argv, int next, arguments& a, const std::string& named) {
  bool options = true, havefile = false;
  for (; next < argc; ++next) {
    const std::string arg = argv[next];
    std::string refusal;
    if (historyargument(argc, argv, next, a, options, refusal)) {
      if (!refusal.empty()) return refused(refusal);
      continue;
    }
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (a.mode == listmode && arg == "--backup") a.backup = true;
      else if ((a.mode == ordermode || a.mode == restoremode) && (arg == "--dry-run" || arg == "-n")) a.dryrun = true;
      else if (a.mode == ordermode && (arg == "--partial" || arg == "-p")) a.partial = true;
      else if (a.mode == ordermode && arg == "--last") a.last = true;
      else return refused("unknown option \"" + arg + "\" after " + named);
    } else if (a.mode == ordermode && !havefile) {
      a.orderfile = arg;
      havefile = true;
    } else {
      return refused("unexpected argument \"" + arg + "\" after " + named + (havefile ? " " + a.orderfile : ""));
    }
  }
  if (a.mode == ordermode && !havefile)
    return refused(named + " needs the file that holds the order (- for standard input)");
  if (a.last && !a.partial) return refused("--last places the areas of a partial order; it needs --partial");
  return std::nullopt;
}

arguments checkarguments(int argc, char** argv) {
  arguments a;
  if (argc < 2) return a;
  const std::string first = argv[1];
  const std::size_t equals = first.rfind("--", 0) == 0 ? first.find('=') : std::string::npos;
  const std::string option = first.substr(0, equals);
  if (option == "--help" || option == "--version") {
    a.answer = answer(argc, argv, option, equals);
    return a;
  }
  const std::optional<runmodetype> mode = listoption(option);
  if (!mode) {
    a.answer = refused(first[0] == '-' ? "unknown option \"" + first + "\""
                                       : "unexpected argument \"" + first + "\" (the host directory comes from CONCORD)");
    return a;
  }
  a.mode = *mode;
  int next = 2;
  a.answer = picklist(argc, argv, option, equals, a, next);
  if (!a.answer) a.answer = modeoptions(argc, argv, next, a, option + " " + layoutof(a.sel).word);
  return a;
}

}  // namespace plintago
