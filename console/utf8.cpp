// The one UTF-8 check; see console/utf8.h.
#include "console/utf8.h"

#include <cstdint>

namespace plintago {

utf8char decodeutf8(std::string_view in, std::size_t at, bool ended) {
  uint8_t b = static_cast<uint8_t>(in[at]);
  std::size_t len;
  char32_t c;
  uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // no overlong forms
    if (b == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {1, false, 0};
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (at + i >= in.size()) return {ended ? in.size() - at : 0, false, 0};
    uint8_t cb = static_cast<uint8_t>(in[at + i]);
    if (cb < lo || cb > hi) return {i, false, 0};
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (cb & 0x3F);
  }
  return {len, true, c};
}

}  // namespace plintago
