// The command line and the environment of the history: how many
// generations the saves keep (--keep N on --order and --restore, else
// PLINTAGO_KEEP, else 20; 0 turns generations off), and which generation
// a mode reads (--restore fareas N, --list fareas --backup N).
#include <string>
#include <string_view>

#include "areafiles/history.h"
#include "shell/shell.h"

namespace plintago {

// The number text spells, when it is digits only and at most most; -1
// otherwise.
static long numberof(std::string_view text, long most) {
  if (text.empty() || text.size() > 9) return -1;
  long n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return n <= most ? n : -1;
}

static std::string keepwords(const std::string& what, const std::string& value) {
  return what + " takes the number of generations of each list to keep, 0 to " + std::to_string(mostkept) +
         " (0: none), not \"" + value + "\"";
}

// N behind --restore's list or behind --list's --backup: a generation.
static bool generationnumber(const std::string& arg, arguments& a, std::string& refusal) {
  const bool wanted = (a.mode == restoremode || (a.mode == listmode && a.backup)) && a.generation == 0;
  if (!wanted || arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) return false;
  const long n = numberof(arg, mostkept);
  if (n < 1)
    refusal = "generations are counted from 1, the newest, to at most " + std::to_string(mostkept) + ", not \"" +
              arg + "\"";
  else
    a.generation = static_cast<int>(n);
  return true;
}

bool historyargument(int argc, char** argv, int& next, arguments& a, bool options, std::string& refusal) {
  const std::string arg = argv[next];
  if (generationnumber(arg, a, refusal)) return true;
  const bool saves = a.mode == ordermode || a.mode == restoremode;
  if (!options || !saves || (arg != "--keep" && arg.rfind("--keep=", 0) != 0)) return false;
  std::string value;
  if (arg == "--keep") {
    if (next + 1 >= argc) {
      refusal = "--keep needs the number of generations of each list to keep (0: none)";
      return true;
    }
    value = argv[++next];
  } else {
    value = arg.substr(7);
  }
  const long n = numberof(value, mostkept);
  if (n < 0)
    refusal = keepwords("--keep", value);
  else
    a.keep = static_cast<int>(n);
  return true;
}

std::optional<ending> setkeep(char** envp, const arguments& a, int& keep) {
  keep = defaultkeep;
  if (a.keep >= 0) {
    keep = a.keep;
    return std::nullopt;
  }
  static const std::string_view name = "PLINTAGO_KEEP=";
  for (char** e = envp; e && *e; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with(name)) continue;
    const std::string value(entry.substr(name.size()));
    // Set but empty counts as not set, as with most variables.
    if (value.empty()) return std::nullopt;
    const long n = numberof(value, mostkept);
    if (n < 0) return saying(2, "plintago: " + keepwords("PLINTAGO_KEEP", value));
    keep = static_cast<int>(n);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace plintago
