// The area list editor: one visit of a list.
//
// A visit's state is a value (visit) that the shell's main loop makes for
// each visit and hands to every operation of the editor; nothing of it
// outlives the visit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/editmark.h"
#include "areafiles/host.h"
#include "areafiles/saveareas.h"
#include "console/fatal.h"

namespace plintago {

// The list window is the 19 screen rows 5..23; window row r is screen row r + 4.
constexpr int windowrows = 19;

// What a block move changed, for Backspace to take it back: the bar and
// the block as they stood before the move, and where the block went.
struct movemade {
  uint16_t curarea, tagstart, tagend;  // before the move; the block in order
  uint8_t currow;
  uint16_t movedto;                    // the block's first area after the move
};

// One visit of a list: its areas and the editor state.
struct visit {
  host& h;                         // the host, for the load and the save
  const savesystem& sys;           // the calls the save makes
  arealist list;                   // the areas of this visit, in their present order
  uint16_t curarea = 1;            // the area under the bar, 1..areacount
  uint8_t currow = 1;              // window row of the bar, 1..pagerows
  uint16_t pagerows = windowrows;  // window rows in use: min(19, areacount)
  bool movedup = true;             // drawbar repaints the row below the bar (true) or above it (false)
  uint16_t tagstart = 0;           // first area of the tagged block, 0 when there is none
  uint16_t tagend = 0;             // last area of the tagged block, 0 when there is none
  bool tagging = false;            // the block is being marked (Space pressed once)
  bool changed = false;            // a move ran during this visit; never cleared within it
  bool leave = false;              // Esc was pressed; the key loop ends
  uint8_t key = 0;                 // the code last read by the key loop
  bool cursoratstart = false;      // page up while marking: the bar stood on the block's first area
  bool cursoratend = false;        // page down while marking: the bar stood on the block's last area
  std::string& lastfind;           // the text last searched with "/" in this run of the program
  std::vector<movemade> moves;     // the moves of the visit not undone, the last one last
  editmark mark;                   // the list marked as open in this editor, from the load to the
                                   // end of the visit
  bool orderapplied = false;       // the visit's order was put onto the list loaded again after a
                                   // refused save; changed is true exactly while this is or a
                                   // move is left

  visit(host& onhost, seltype sel, std::string& findtext, const savesystem& calls = realsystem)
      : h(onhost), sys(calls), lastfind(findtext) {
    list.sel = sel;
  }
  uint16_t areacount() const { return list.areacount(); }
};

// How a visit ended, for the shell.
struct visitend {
  loadresult load;                  // not loaded: the visit never opened, and says why
  std::optional<saveoutcome> save;  // the save the visit made, when the user asked for one:
                                    // saved, unchanged or refused; or failed with asbefore
                                    // false (the new list was in place), which ends the program
  std::unique_ptr<signalhold> hold; // with a save that wrote: the signals that would end the
                                    // program wait until the caller has noted it
};

// One visit of list sel: load, draw, run the key loop until Esc, ask to
// save after a move. lastfind is the text of the find box, kept from one
// visit to the next by the caller.
visitend editlist(host& h, seltype sel, std::string& lastfind, const savesystem& sys = realsystem);
// The three stages of a visit, so that a visit can also be run turn by
// turn: the load and the opening draw (false: not loaded, nothing drawn,
// load says why); one turn of the key loop (read a key, act on it); the
// exit path (the save question after a move). closevisit returns false
// when the save failed before the list file was replaced: the box said
// so, and the list is shown again as it was, for the key loop to go on;
// and when a save refused because the list changed was answered by
// putting the visit's order onto the list as it is now, which the key
// loop goes on with.
bool openvisit(visit& v, loadresult& load);
void keyturn(visit& v);
bool closevisit(visit& v, visitend& end);
// Reads the next key into v.key: the scan code in place of the 0 of an
// extended key, PgDn folded onto Right and PgUp onto Left.
void readkey(visit& v);
// Acts on v.key by the key table; in an empty list only F1 and Esc act.
void dispatchkey(visit& v);
// Puts tagstart and tagend in order.
void ordertags(visit& v);

// List page and status line (rows 4, 5..23, 24 and 25).
// The opening draw: column header, status template, hint line, first page, bar.
void drawscreen(visit& v);
// All 19 window rows from the state, tagged areas in their colours, no bar.
void drawpage(visit& v);
// The neighbour row that movedup names, the bar on currow, the status values;
// the cursor parked at column 1, row 2.
void drawbar(visit& v);
// The five values of the status line, after putting the tag range in order.
void drawstatus(visit& v);
// Window rows first..last as they stood before a box covered them: each
// row as drawpage paints it, the bar's row as the bar alone (its column 80
// untouched), the cursor parked.
void drawwindowrows(visit& v, int first, int last);
// The full redraw after a command or a box: drawpage, then drawbar with the
// neighbour below the bar on the top window row and above it elsewhere.
void redraw(visit& v);

// Tagging and block moves.
// Space: starts marking a block at the bar, or ends the marking.
void tagspace(visit& v);
// Enter: the block becomes the current area alone, or none when it was just that.
void tagenter(visit& v);
// F6: no block.
void tagclear(visit& v);
// Moves the block in front of the area at curarea (areacount + 1: behind
// the last) and tags it at its new place.
void moveblock(visit& v);
// A block move command: notes the move for undomove, sets changed and
// moves the block in front of area target (areacount + 1: behind the last).
void makemove(visit& v, uint16_t target);
// Backspace: the last move not yet undone is taken back: the areas, the
// block and the bar as they were before it, changed false once none is
// left, and the page drawn again. Nothing happens when there is none.
void undomove(visit& v);

// Cursor navigation; while marking, the block's moving end follows the bar.
// One area up; scrolls by one on the top window row.
void stepup(visit& v);
// One area down; scrolls by one on the bottom window row.
void stepdown(visit& v);
// To the top window row, or a page up from there.
void pageup(visit& v);
// To the bottom window row, or a page down from there.
void pagedown(visit& v);

// "/": the find box, in the message box's place. A number (digits, a
// "#" before them allowed) finds that area, any other text the next area
// whose name holds it, ignoring case; the bar then moves there as a page
// move takes it, or a box says nothing was found.
void findarea(visit& v);
// The area a find of text takes the bar to from the bar's area: 0 when
// there is none (why then says so, as the box shows it, one line per
// row).
struct findtarget {
  int area = 0;           // 1..areacount, or 0
  std::string why[2];     // when none: "Not found: <text>", or "No area N:" and "the list has 1..<areacount>"
};
findtarget findin(const visit& v, const std::string& text);

// A save refused because the list file changed since the load.
// The list loaded again (load says how), in the visit's order: each area
// of the visit found by its record as --restore finds a backup's, the
// areas added since behind the others in their order, those gone since
// dropped; and how many were added, removed, or changed in their other
// bytes.
struct reordered {
  loadresult load;
  arealist list;
  int added = 0, removed = 0, changed = 0;
};
// False when the list cannot be loaded again (r.load says why).
bool reloadorder(const visit& v, reordered& r);

// Help screen and message box, drawn over the list window.
// The key help; closes on one code and repaints the window and the bar.
void showhelp(visit& v);
// The empty message box at columns 24..57, rows 9..13, with the caption
// "Press Enter " when withprompt; the caller writes the text.
void msgbox(bool withprompt);
// An empty framed box in the message box's place and style, but width
// columns wide from column left (rows 9..13, the shadow two columns right
// and one row below), for texts longer than the message box holds; with
// the caption "Press Enter " as the message box has it when withprompt.
void widebox(uint8_t left, uint8_t width, bool withprompt = false);
// Any key closes a box: the cursor parked at column 1, row 2, one code read
// and dropped (of an extended key its 0; the scan code is the next key).
void closeonkey();

}  // namespace plintago
