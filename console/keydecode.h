// Turns the bytes a terminal sends into PC keystrokes. Pure: no I/O, no
// clock, no state; the key reader feeds it what it has read, and tests call
// it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plintago {

// One keystroke as a PC keyboard gives it: a character code, or code 0 and
// the scan code of a key without a character (scan is 0 otherwise).
struct keystroke {
  uint8_t code;
  uint8_t scan;
};

// The front of the input, decoded.
struct keyscan {
  size_t used;    // bytes taken from the front; 0: incomplete, wait for more
  bool found;     // the bytes make a keystroke; false: they deliver nothing
  keystroke key;  // the keystroke, when found
};

// How long the reader waits for the rest of a sequence after an Esc
// before it takes what it has (a lone Esc is then the Esc key).
constexpr int escdelayms = 100;

// Decodes the keystroke at the front of input. timedout says that no
// further byte has come for escdelayms, so an incomplete sequence must be
// decided now (it never gives used 0 then, unless input is empty). utf8
// says that the terminal sends UTF-8; otherwise every byte of 128 and
// above is a key of its own. The byte 0xED, and in UTF-8 the character
// U+00ED, is Alt-M sent with the eighth bit.
keyscan decodekey(std::string_view input, bool timedout, bool utf8);

}  // namespace plintago
