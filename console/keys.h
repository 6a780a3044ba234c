// The key codes the screens compare. getkey delivers a plain key as its
// character and an extended key as 0 and then its scan code; the menu and
// the editor put the scan code in place of the 0 and compare one code, so
// a plain character of the same value acts as the key (noted beside each).
#pragma once

#include <cstdint>

namespace plintago {

constexpr uint8_t keyextended = 0;  // the first code of an extended key
constexpr uint8_t keybackspace = 8; // Backspace, as DEL or BS (Ctrl-H) from the terminal
constexpr uint8_t keyenter = 13;    // Enter
constexpr uint8_t keyesc = 27;      // Esc
constexpr uint8_t keyspace = 32;    // Space
constexpr uint8_t keyfind = 47;     // "/"; Alt-V
constexpr uint8_t keyaltm = 50;     // Alt-M; "2"
constexpr uint8_t keyf1 = 59;       // F1; ";"
constexpr uint8_t keyf6 = 64;       // F6; "@"
constexpr uint8_t keyf8 = 66;       // F8; "B"
constexpr uint8_t keyf9 = 67;       // F9; "C"
constexpr uint8_t keyhome = 71;     // Home; "G"
constexpr uint8_t keyup = 72;       // Up arrow; "H"
constexpr uint8_t keypgup = 73;     // PgUp; "I"
constexpr uint8_t keyleft = 75;     // Left arrow; "K"
constexpr uint8_t keyright = 77;    // Right arrow; "M"
constexpr uint8_t keyend = 79;      // End; "O"
constexpr uint8_t keydown = 80;     // Down arrow; "P"
constexpr uint8_t keypgdn = 81;     // PgDn; "Q"

// The next key of a screen's key loop, waited for with the cursor parked
// at column 1, row 2: the scan code in place of the 0 of an extended key.
uint8_t readcode();

}  // namespace plintago
