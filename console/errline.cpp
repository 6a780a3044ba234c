// One line on standard error, every byte that could drive the terminal
// shown as "?"; see console/fatal.h. Allocates nothing: the ways out write
// their lines by it.
#include <cstddef>
#include <string_view>

#include "console/fatal.h"
#include "console/outbox.h"
#include "console/utf8.h"

namespace plintago {

void errline(std::string_view text) {
  char buf[256];
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    const utf8char u = b < 0x80 ? utf8char{1, true, b} : decodeutf8(text, at, true);
    // A control byte, a C1 control (U+0080..U+009F, which a terminal may
    // take as the start of a sequence) and a byte of no whole character
    // all show as "?".
    const bool control = u.c < 32 || u.c == 127 || (u.c >= 0x80 && u.c < 0xA0);
    if (!u.valid || control) {
      buf[n++] = '?';
      at += u.valid ? u.used : 1;
    } else {
      for (std::size_t k = 0; k < u.used; ++k) buf[n++] = text[at + k];
      at += u.used;
    }
    if (n + 4 > sizeof buf) {
      putquiet(2, std::string_view(buf, n), 0);
      n = 0;
    }
  }
  buf[n++] = '\n';
  putquiet(2, std::string_view(buf, n), 0);
}

}  // namespace plintago
