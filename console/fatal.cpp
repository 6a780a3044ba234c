// The one way the program ends (leave), its forms (the normal end, the
// run-time error report), the last words and the report's line. None of
// them allocates memory, since running out of it is one of the reasons to
// be here.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/cleanup.h"
#include "console/console.h"
#include "console/fatal.h"
#include "console/outbox.h"
#include "console/session.h"
#include "console/signals.h"

namespace plintago {

void leave(const leaving& how) {
  if (!firstwayout()) {
    // A failure while one way out is under way, which has put the names
    // right and given the terminal back as far as it got.
    if (how.signal != 0) {
      defaultsignal(how.signal);
      raise(how.signal);
    }
    _exit(how.signal != 0 ? 128 + how.signal : how.code);
  }
  runcleanup();
  // Ctrl-C held through the end cannot turn the exit code into a death by
  // SIGINT once the terminal has its signal keys back.
  keepinterruptsignored(thesignals);
  if (how.inhandler)
    givebackinhandler();
  else
    endconsole();
  // The report, and the shell's "Terminated" and prompt, go below the
  // screen, not over it.
  if (how.below) leavebelow();
  if (!how.inhandler) saylastwords();
  int code = how.code;
  if (how.report != 0) reportline(how.report, how.what);
  // An answer that could not be written (stdout a full disk) is no answer.
  if (!how.out.empty() && (std::fwrite(how.out.data(), 1, how.out.size(), stdout) < how.out.size() ||
                           std::fflush(stdout) != 0)) {
    char buf[128];
    char line[192];
    const int len = std::snprintf(line, sizeof line, "plintago: cannot write to standard output: %s",
                                  reasontext(errno, buf, sizeof buf));
    if (len > 0) errline(std::string_view(line, static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len) : sizeof line - 1));
    code = 1;
  } else if (how.lines) {
    for (const std::string& line : *how.lines) errline(line);
  }
  // A signal that ends the program and still waits is not lost.
  const int sig = how.signal != 0 ? how.signal : how.inhandler ? 0 : endsignal(thesignals);
  if (sig != 0) {
    // Die of the signal itself, so that the parent sees why.
    defaultsignal(sig);
    raise(sig);
    _exit(128 + sig);
  }
  std::exit(code);
}

void endprogram(int code) { leave({.code = code}); }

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

void reportline(int code, std::string_view what) {
  char reason[128];
  const char* why = reasontext(code, reason, sizeof reason);
  // what may hold bytes of CONCORD: errline shows its control bytes as "?".
  char line[640];
  int len = what.empty()
                ? std::snprintf(line, sizeof line, "Runtime error %d: %s", code, why)
                : std::snprintf(line, sizeof line, "Runtime error %d: %.*s: %s", code,
                                static_cast<int>(what.size() > 400 ? 400 : what.size()), what.data(), why);
  if (len > 0) errline(std::string_view(line, static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len) : sizeof line - 1));
}

void runerror(int code, std::string_view what, const std::vector<std::string>* after) {
  leave({.code = code, .report = code, .what = what, .lines = after, .below = true});
}

}  // namespace plintago
