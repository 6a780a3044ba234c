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

// The length of the UTF-8 character that begins at text[at] (2 to 4), or
// 0 when the bytes there are no whole, shortest form of one.
static std::size_t utf8length(std::string_view text, std::size_t at) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  const std::size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (len == 0 || at + len > text.size()) return 0;
  const unsigned char second = static_cast<unsigned char>(text[at + 1]);
  // The second byte's range leaves out overlong forms, surrogates and
  // code points beyond U+10FFFF.
  const unsigned char low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  return len;
}

void errline(std::string_view text) {
  char buf[256];
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    std::size_t len = b < 0x80 ? 1 : utf8length(text, at);
    // A control byte, a C1 control (U+0080..U+009F, which a terminal may
    // take as the start of a sequence) and a byte of no whole character
    // all show as "?".
    const bool control = b < 32 || b == 127 || (len == 2 && b == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    if (len == 0 || control) {
      buf[n++] = '?';
      at += len == 0 ? 1 : len;
    } else {
      for (std::size_t k = 0; k < len; ++k) buf[n++] = text[at + k];
      at += len;
    }
    if (n + 4 > sizeof buf) {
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
  reportline(code, what);
  if (after)
    for (const std::string& line : *after) errline(line);
  std::exit(code);
}

}  // namespace plintago
