// What the tests and the benchmarks look at inside the console layer:
// its record of the screen and the counts of its work. Seen by the console
// and the tests alone; the program's screens never read it.
#pragma once

#include <chrono>
#include <cstdint>

namespace plintago {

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

// The write() calls made on ttyout so far, and the calls of the cell and
// cursor operations (moveto to newline).
extern uint64_t& termwrites;
extern uint64_t& termcalls;

// The key reader's clock jumps ahead by, as if that long had passed with
// nobody reading the keyboard: for tests of the key timing that would
// otherwise sleep (an Esc's timeout, a busy spell). Its waits still wait
// on the terminal as they would.
void passkeytime(std::chrono::milliseconds by);

}  // namespace plintago
