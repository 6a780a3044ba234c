// The ends of the program: the normal end and the run-time error report.
// Both give the terminal back first, and neither allocates memory, since
// running out of it is one of the reasons to be here.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/fatal.h"
#include "console/ttystate.h"

namespace plintago {

void endprogram(int code) {
  keepinterruptsignored();
  endconsole();
  std::exit(code);
}

// The line discipline may be back in line mode, so LF alone would do;
// CR LF is safe either way.
void leavebelow() {
  if (cursorcol != 0)
    sendquiet("\x1b[25H\r\n");
  else if (!freshline)
    sendquiet("\r\n");
}

static void writeerr(const char* text, size_t len) {
  while (len > 0) {
    ssize_t n = write(2, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void runerror(int code, std::string_view what) {
  static bool reporting = false;
  if (reporting) _exit(code);  // a failure while reporting one
  reporting = true;
  keepinterruptsignored();
  endconsole();
  // The report stands on a line of its own below the screen.
  leavebelow();
  char line[512];
  int len = std::snprintf(line, sizeof line, "Runtime error %d: %.*s\n", code,
                          static_cast<int>(what.size() > 400 ? 400 : what.size()), what.data());
  if (len > 0) writeerr(line, static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len) : sizeof line - 1);
  std::exit(code);
}

}  // namespace plintago
