// The console layer's record of the 80 x 25 screen: the code and look of
// every cell, the cursor and the pen the operations write with. There is
// one screen per process, so the record is state of its own, not a value
// handed round. Every
// operation changes it exactly as the screen changes; the sending sends
// the terminal where it differs from the picture the terminal was last
// sent. Seen by the files of console/ alone; only console/screen.cpp and
// the operations write to it.
#pragma once

#include <cstdint>

#include "console/console.h"

namespace plintago {

// A cell of the record: its code and its look. The look is the attribute
// byte, or plaincell for the terminal's own colours, or unknowncell for a
// cell the layer has not written since the start (whatever the terminal
// showed before).
struct cellstate {
  uint8_t code;
  uint16_t look;
  bool operator==(const cellstate&) const = default;
};
constexpr uint16_t plaincell = 0x100;
constexpr uint16_t unknowncell = 0xFFFF;

// One row of cells, columns 1 to 80; index 0 is unused.
using cellrow = cellstate[screencols + 1];

// The screen's cells, rows 1 to 25; row 0 is unused.
extern cellrow record[screenrows + 1];

// The screen's cursor, 1-based; 0 while the position is unknown (before
// the first moveto or clearscreen), when writes just go out wherever the
// terminal's cursor stands. The terminal's cursor follows it when the
// output goes out at a wait.
extern int cursorcol;
extern int cursorrow;
// No character has been written since the last newline (or since the
// start): the run-time error report then needs no line break of its own.
extern bool freshline;
// curattr still stands for the terminal's default colours: no setfore or
// setback has been called since the start.
extern bool penplain;

// The look the operations give the cells they write now.
uint16_t penlook();

// Every cell of row set to c.
void fillrow(cellrow& row, cellstate c);
// now set to the record's row.
void copyrow(cellrow& now, int row);
// Puts now[from..to] into the record's row.
void recordrow(int row, int from, int to, const cellrow& now);
// Every cell of the record set to c.
void recordall(cellstate c);
// Rows 2 to 25 onto rows 1 to 24, row 25 blank in the pen's look.
void recordscroll();
// Every cell not known, the cursor unknown, the pen plain in startattr.
void resetrecord();

}  // namespace plintago
