// The record of the 80 x 25 screen: the code and look of every cell, the
// cursor and the pen the operations write with. There is one screen per
// process, so the record is one object (thescreen), not a value handed
// round; console/screen.cpp holds it, and only the operations of that file
// (setfore to newline) and the steps declared here change it. Every
// operation changes it exactly as the screen changes; the picture
// (console/picture.h) sends the terminal where it differs from what the
// terminal was last sent. Seen by the files of console/ alone.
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

struct screenrecord {
  cellrow cells[screenrows + 1];  // rows 1 to 25; row 0 is unused
  // The screen's cursor, 1-based; 0 while the position is unknown (before
  // the first moveto or clearscreen), when writes just go out wherever the
  // terminal's cursor stands. The terminal's cursor follows it when the
  // output goes out at a wait.
  int cursorcol = 0;
  int cursorrow = 0;
  bool freshline = true;     // no character written since the last newline (or the start)
  uint8_t attr = 0x07;       // curattr: written by setfore and setback, and by a fresh start
  uint8_t startattr = 0x07;  // startattr: stands for the terminal's own colours
  bool penplain = true;      // no setfore or setback since the start: attr is startattr
  uint64_t calls = 0;        // termcalls: the cell and cursor operations called so far
};

// The one screen of the process.
extern screenrecord thescreen;

// The look the operations give the cells they write now.
uint16_t penlook(const screenrecord& s);
// Every cell of row set to c.
void fillrow(cellrow& row, cellstate c);
// Every cell not known, the cursor unknown, the pen plain in startattr.
void resetrecord(screenrecord& s);

}  // namespace plintago
