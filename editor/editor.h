// The area list editor: one visit of the list that sel names.
//
// The editor state lives as long as the program; every visit gives each
// field a fresh value before it is read. Only the editor's own files write
// these variables.
#pragma once

#include <cstdint>

namespace plintago {

// The list window is the 19 screen rows 5..23; window row r is screen row r + 4.
constexpr int windowrows = 19;

extern uint16_t curarea;      // index into areas of the area under the bar, 1..areacount
extern uint8_t currow;        // window row of the bar, 1..pagerows
extern uint16_t pagerows;     // window rows in use: min(19, areacount)
extern bool movedup;          // drawbar repaints the row below the bar (true) or above it (false)
extern uint16_t tagstart;     // first area of the tagged block, 0 when there is none
extern uint16_t tagend;       // last area of the tagged block, 0 when there is none
extern bool tagging;          // the block is being marked (Space pressed once)
extern bool changed;          // a move ran during this visit; never cleared within it
extern bool leave;            // Esc was pressed; the key loop ends
extern uint8_t key;           // the code last read by the key loop
extern bool cursoratstart;    // page up while marking: the bar stood on the block's first area
extern bool cursoratend;      // page down while marking: the bar stood on the block's last area

// One visit: load, draw, run the key loop until Esc, ask to save after a
// move, free the entries.
void editlist();
// Puts tagstart and tagend in order.
void ordertags();

// List page and status line.
void drawscreen();
void drawpage();
void drawbar();
void drawstatus();

// Tagging and block moves.
void moveblock();
void closegap(uint16_t s, uint16_t n);
void opengap(uint16_t s, uint16_t n);

// Cursor navigation.
void stepup();
void stepdown();
void pageup();
void pagedown();

// Help screen and message box.
void showhelp();
void msgbox(bool withprompt);

}  // namespace plintago
