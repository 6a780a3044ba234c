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
// The three stages of a visit, so that a visit can also be run turn by turn:
// fresh state, load and opening draw; one turn of the key loop (read a key,
// act on it); the exit path (the save question after a move, then the
// entries freed).
void openvisit();
void keyturn();
// False when the save failed before the list file was replaced: the box
// said so, and the list is shown again as it was, for the key loop to go on.
bool closevisit();
// Reads the next key into key: the scan code in place of the 0 of an
// extended key, PgDn folded onto Right and PgUp onto Left.
void readkey();
// Acts on key by the key table; in an empty list only F1 and Esc act.
void dispatchkey();
// Puts tagstart and tagend in order.
void ordertags();

// List page and status line (rows 4, 5..23, 24 and 25).
// The opening draw: column header, status template, hint line, first page, bar.
void drawscreen();
// All 19 window rows from the state, tagged areas in their colours, no bar.
void drawpage();
// The neighbour row that movedup names, the bar on currow, the status values;
// the cursor parked at column 1, row 2.
void drawbar();
// The five values of the status line, after putting the tag range in order.
void drawstatus();
// The full redraw after a command or a box: drawpage, then drawbar with the
// neighbour below the bar on the top window row and above it elsewhere.
void redraw();

// Tagging and block moves.
// Space: starts marking a block at the bar, or ends the marking.
void tagspace();
// Enter: the block becomes the current area alone, or none when it was just that.
void tagenter();
// F6: no block.
void tagclear();
// Moves the block in front of the area at index curarea (areacount + 1: behind
// the last) and tags it at its new place.
void moveblock();
// Entries s .. areacount - n take the contents of the entries n places behind.
void closegap(uint16_t s, uint16_t n);
// Entries areacount down to s + n take the contents of the entries n places before.
void opengap(uint16_t s, uint16_t n);

// Cursor navigation; while marking, the block's moving end follows the bar.
// One area up; scrolls by one on the top window row.
void stepup();
// One area down; scrolls by one on the bottom window row.
void stepdown();
// To the top window row, or a page up from there.
void pageup();
// To the bottom window row, or a page down from there.
void pagedown();

// Help screen and message box, drawn over the list window.
// The key help; closes on one code and repaints the window and the bar.
void showhelp();
// The empty message box at columns 24..57, rows 9..13, with the caption
// "Press Enter " when withprompt; the caller writes the text.
void msgbox(bool withprompt);
// Any key closes a box: the cursor parked at column 1, row 2, one code read
// and dropped (of an extended key its 0; the scan code is the next key).
void closeonkey();

}  // namespace plintago
