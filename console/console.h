// The text console: one 80 x 25 colour screen at the top left of the
// terminal, one current attribute, one visible cursor, and a key reader
// that delivers every extended key as two codes (0, then its scan code).
//
// Every operation puts its change on the terminal before it returns; no
// output waits for a later call. Only the cells that change are sent, and
// the terminal's cursor is put in place when the program waits for a key
// or pauses. When the terminal changes size, or Ctrl-L is pressed, the
// screen is drawn again from the layer's record of it. Ctrl-Z (and SIGTSTP)
// suspends the program at a wait for a key; neither key reaches getkey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plintago {

// The 16 colour numbers of the screens (PC order).
enum : uint8_t {
  black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, lightgrey = 7,
  darkgrey = 8, lightblue = 9, lightgreen = 10, lightcyan = 11, lightred = 12,
  lightmagenta = 13, yellow = 14, white = 15,
};

constexpr int screencols = 80;
constexpr int screenrows = 25;

// Attribute byte: bits 0-3 text colour, bits 4-6 background, bit 7 blink.
// Written only by setfore and setback (and startconsole).
extern uint8_t curattr;
// The attribute the program found: it stands for the terminal's own
// default colours, so text written in it carries no colour sequence.
extern uint8_t startattr;
// While true, Ctrl-C ends the program; start-up clears it at once.
extern bool breakexits;

// The terminal's file descriptors: standard input and output unless a test
// points them at a pseudo-terminal before startconsole.
extern int ttyin;
extern int ttyout;

// Takes the terminal into raw mode and sets up the signals. Refuses (with
// one line on stderr and exit code 1) when ttyin or ttyout is not a
// terminal or the terminal is smaller than 80 x 24 (on 80 x 24 row 25 is
// kept but not shown).
void startconsole();
// Gives the terminal back as it was found: line mode, echo, visible
// cursor, default colours. Nothing on the screen is cleared. Safe to call
// more than once.
void endconsole();

void setfore(uint8_t colour);
void setback(uint8_t colour);
// Positions outside 1..80 x 1..25 are ignored.
void moveto(uint8_t col, uint8_t row);
void clearscreen();
// Blanks from the cursor to column 80 of its row; the cursor stays.
void cleareol();
// Writes right-aligned in width (a smaller width cuts nothing). Every byte
// is shown as its code page 437 glyph.
void writestr(std::string_view text, int width = 0);
void writeint(int32_t value, int width = 0);
void writechar(uint8_t code, int width = 0);
// Carriage return and line feed (the line feed scrolls on row 25).
void newline();

// The layer's record of one cell of the screen: its code and attribute,
// plain when it is in the terminal's own colours (written before any
// colour was set), not known when nothing has written it since the start.
struct screencell {
  uint8_t code;
  uint8_t attr;
  bool plain;
  bool known;
};
screencell cellat(uint8_t col, uint8_t row);
// The screen's cursor as the layer records it; 0 while unknown.
uint8_t screencursorcol();
uint8_t screencursorrow();
// For the benchmarks: the write() calls made on ttyout so far, and the
// calls of the cell and cursor operations (moveto to newline).
extern uint64_t termwrites;
extern uint64_t termcalls;

// n horizontal line glyphs (code 196, ─), the rules of the frames and boxes.
inline std::string rule(std::size_t n) { return std::string(n, '\xC4'); }
// n blanks, the insides and the shadows of the frames and boxes.
inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

// True when getkey would not wait: a scan code is pending or a whole
// keystroke is in the input. Takes nothing away.
bool keywaiting();
// One 8-bit code; an extended key gives 0 and leaves its scan code pending.
uint8_t getkey();
void sleepms(unsigned ms);
// Returns once keywaiting is true, looking every 32 ms.
void waitkey();

}  // namespace plintago
