// The ends of the program: the normal end and the run-time error report.
// Both put the clean-up list right and give the terminal back first, and
// neither allocates memory, since running out of it is one of the reasons
// to be here.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/cleanup.h"
#include "console/console.h"
#include "console/fatal.h"
#include "console/record.h"
#include "console/sending.h"
#include "console/ttystate.h"

namespace plintago {

void givebackterminal() {
  keepinterruptsignored();
  endconsole();
}

static std::vector<std::string> lastwords;

void setlastwords(std::vector<std::string> lines) { lastwords = std::move(lines); }

void saylastwords() {
  for (const std::string& line : lastwords) errline(line);
  lastwords.clear();
}

void endprogram(int code) {
  runcleanup();
  givebackterminal();
  saylastwords();
  std::exit(code);
}

// The line discipline may be back in line mode, so LF alone would do;
// CR LF is safe either way.
void leavebelow() {
  // Behind another job the terminal is the shell's: its cursor stays.
  if (behind) return;
  if (cursorcol != 0)
    sendquiet("\x1b[25H\r\n");
  else if (!freshline)
    sendquiet("\r\n");
}

void errline(std::string_view text) {
  char buf[256];
  std::size_t n = 0;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    buf[n++] = (b < 32 || b == 127) ? '?' : c;
    if (n == sizeof buf) {
      putquiet(2, std::string_view(buf, n), 0);
      n = 0;
    }
  }
  buf[n++] = '\n';
  putquiet(2, std::string_view(buf, n), 0);
}

// The words for an error number: the program's own for the numbers that
// are not the system's (errno 100 and 101 mean something else on Linux),
// the system's text for the rest. Nothing is allocated.
[[maybe_unused]] static const char* pick(int, const char* buf) { return buf; }  // the XSI strerror_r
[[maybe_unused]] static const char* pick(const char* text, const char*) { return text; }  // the GNU one
const char* reasontext(int code, char* buf, size_t n) {
  if (code == 100) return "the file ended before a whole record";
  if (code == 101) return "less than a whole record was written";
  if (code == 203) return "out of memory";
  buf[0] = '\0';
  return pick(strerror_r(code, buf, n), buf);
}

std::string doing;

void runerror(int code, std::string_view what) {
  static bool reporting = false;
  if (reporting) _exit(code);  // a failure while reporting one
  reporting = true;
  runcleanup();
  keepinterruptsignored();
  endconsole();
  // The report stands on a line of its own below the screen, behind the
  // last words.
  leavebelow();
  saylastwords();
  char reason[128];
  const char* why = reasontext(code, reason, sizeof reason);
  // what may hold bytes of CONCORD: errline shows its control bytes as "?".
  char line[640];
  int len = what.empty()
                ? std::snprintf(line, sizeof line, "Runtime error %d: %s", code, why)
                : std::snprintf(line, sizeof line, "Runtime error %d: %.*s: %s", code,
                                static_cast<int>(what.size() > 400 ? 400 : what.size()), what.data(), why);
  if (len > 0) errline(std::string_view(line, static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len) : sizeof line - 1));
  std::exit(code);
}

}  // namespace plintago
