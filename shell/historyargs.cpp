// The numbers of the history: how many generations the saves keep
// (--keep N on --order and --restore, else PLINTAGO_KEEP, else 20; 0
// turns generations off), and the numbers the command line gives.
#include <string>
#include <string_view>

#include "areafiles/history.h"
#include "shell/modes.h"
#include "shell/reports.h"

namespace plintago {

long decimalnumber(std::string_view text, long most) {
  if (text.empty() || text.size() > 9) return -1;
  long n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return n <= most ? n : -1;
}

std::string keepwords(const std::string& what, const std::string& value) {
  return what + " takes the number of generations of each list to keep, 0 to " + std::to_string(mostkept) +
         " (0: none), not \"" + value + "\"";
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
    const long n = decimalnumber(value, mostkept);
    if (n < 0) return saying(2, "plintago: " + keepwords("PLINTAGO_KEEP", value));
    keep = static_cast<int>(n);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace plintago
