// The one UTF-8 check of the program: where a character begins, how long
// it is, and whether it is a whole, shortest form of a code point (no
// overlong form, no surrogate, nothing beyond U+10FFFF). The key decoder
// reads typed characters by it, and the lines on stderr show every byte
// that is no part of a whole character as "?" by it. Allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace plintago {

struct utf8char {
  std::size_t used;  // the bytes it takes; 0: incomplete, more may come
  bool valid;        // a whole, shortest form of a code point
  char32_t c;        // the code point, when valid
};

// The character that begins at in[at] (a byte of 0x80 or above). A byte
// that cannot continue it ends a broken character (used stops before it).
// Unfinished at the end of in, it is incomplete (used 0), or with ended
// (no more will come) broken and taking the rest.
utf8char decodeutf8(std::string_view in, std::size_t at, bool ended);

}  // namespace plintago
