// Code page 437: the glyph of every character code, as Unicode for a UTF-8
// terminal or as a legible 7-bit stand-in for any other, and the way back
// from a typed Unicode character to its code.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace plintago {

// The Unicode character of a code; code 0 is a blank.
char32_t cp437glyph(uint8_t code);
// The code whose glyph is c, or -1 when code page 437 has no such glyph.
int cp437code(char32_t c);
// The 7-bit character shown for a code outside UTF-8: printable ASCII as
// is, "+", "-", "|" for the box lines, ">", "<", "^", "v" for the arrows,
// "#" for the blocks, "." for the dots, "?" for anything else.
char glyph7(uint8_t code);
// Writes the bytes that show the code's glyph (at most 3) into out: how many.
std::size_t putglyph(char* out, uint8_t code, bool utf8);
// Appends the bytes that show the code's glyph.
void appendglyph(std::string& out, uint8_t code, bool utf8);
// True when text is exactly the glyphs of codes, one after the other.
bool showsas(std::string_view text, std::string_view codes, bool utf8);

// True when the glyphs go out as UTF-8 rather than as the 7-bit stand-ins:
// the locale of the environment has the character set UTF-8, or, when that
// locale is not installed (a LANG carried over ssh from a client), the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty names
// UTF-8: its character set (behind the dot, or the whole name when it has
// none, up to any "@") is "UTF-8" or "utf8" in any case. Sets the
// process's LC_CTYPE from the environment.
bool utf8locale();

}  // namespace plintago
