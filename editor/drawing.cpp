// The list screen: column header (row 4), list window (rows 5..23), status
// line (row 24) and hint line (row 25), and the four operations that keep
// it in step with the editor state. Each field is drawn whole at its width.
#include <string>

#include "console/console.h"
#include "editor/editor.h"

namespace plintago {

static bool istagged(const visit& v, int n) { return v.tagstart <= n && n <= v.tagend; }

static uint8_t screenrow(int windowrow) { return static_cast<uint8_t>(windowrow + 4); }

// A status value at (col, 24), drawn whole at its width: right-aligned in
// 4 and the blank behind the field, or a value of 10000 or more in all
// five columns.
static void writestatusvalue(uint8_t col, int value) {
  moveto(col, 24);
  writeint(value, 4);
  if (value < 10000) writestr(" ");
}

// The text of one area row from column 2: its position right-aligned in 5
// (wider numbers take what they need), a blank, the three group cells,
// three blanks, the name.
static std::string arearow(const visit& v, int n) {
  const arearec& a = v.list.area(n);
  std::string number = std::to_string(n);
  std::string row = number.size() < 5 ? std::string(5 - number.size(), ' ') + number : number;
  row += ' ';
  for (char c : a.group) row += c == 0 ? ' ' : c;  // unused group positions show blank
  row += "   ";
  row += nameview(a);
  return row;
}

// An ordinary window row: tagged areas yellow on red, others cyan on black,
// coloured to the end of the row.
static void drawrow(const visit& v, int windowrow, int n) {
  moveto(2, screenrow(windowrow));
  if (istagged(v, n)) {
    setfore(yellow);
    setback(red);
  } else {
    setfore(cyan);
    setback(black);
  }
  writestr(arearow(v, n));
  cleareol();
}

// A window row with no area: cleared from column 2 in cyan on black. In an
// empty list the first one says so, in the window's colours and not in the
// form of an area row, since there is neither an area nor a bar to show.
static void drawnorow(const visit& v, int windowrow) {
  moveto(2, screenrow(windowrow));
  setfore(cyan);
  setback(black);
  if (v.areacount() == 0 && windowrow == 1) writestr("This list holds no areas.");
  cleareol();
}

void drawscreen(visit& v) {
  setfore(black);
  setback(lightgrey);
  moveto(1, 4);
  writestr("     # Group Name");
  cleareol();
  moveto(1, 24);
  writestr("  Tagging: No  \xFA Start:    0 \xFA End:    0 \xFA Tagged:    0 area(s) \xFA Changes: No");
  cleareol();
  moveto(1, 25);
  writestr("  \x1F\x1E Press F1 for help \x1F\x1E");  // ▼▲ ... ▼▲
  cleareol();
  // Nothing is tagged yet.
  for (int r = 1; r <= v.pagerows; ++r) drawrow(v, r, r);
  if (v.areacount() == 0) drawnorow(v, 1);
  v.movedup = v.currow <= 1;
  drawbar(v);
}

void drawpage(visit& v) {
  int top = v.curarea - v.currow + 1;
  for (int r = 1; r <= windowrows; ++r) {
    if (r > v.pagerows) {
      drawnorow(v, r);
    } else {
      drawrow(v, r, top + r - 1);
    }
  }
}

// The bar covers columns 2..79; column 80 keeps the colour of the row
// drawn under it. An empty list has no row for the bar.
static void drawbaronly(const visit& v) {
  if (v.currow > v.pagerows) return;
  moveto(2, screenrow(v.currow));
  setfore(yellow);
  setback(istagged(v, v.curarea) ? green : blue);
  writestr(arearow(v, v.curarea) + std::string(66 - v.list.area(v.curarea).name.len, ' '));  // padded to column 79
}

void drawbar(visit& v) {
  int neighbour = v.movedup ? v.currow + 1 : v.currow - 1;
  if (neighbour >= 1 && neighbour <= v.pagerows) drawrow(v, neighbour, v.curarea + neighbour - v.currow);
  drawbaronly(v);
  drawstatus(v);
  moveto(1, 2);
}

void drawwindowrows(visit& v, int first, int last) {
  const int top = v.curarea - v.currow + 1;
  for (int r = first; r <= last; ++r) {
    if (r == v.currow && r <= v.pagerows)
      drawbaronly(v);
    else if (r > v.pagerows)
      drawnorow(v, r);
    else
      drawrow(v, r, top + r - 1);
  }
  moveto(1, 2);
}

void drawstatus(visit& v) {
  ordertags(v);
  setfore(black);
  setback(lightgrey);
  moveto(12, 24);
  writestr(v.tagging ? "Yes" : "No ");
  writestatusvalue(25, v.tagstart);
  writestatusvalue(37, v.tagend);
  // No block shows "   0" tagged.
  writestatusvalue(52, v.tagstart == 0 && v.tagend == 0 ? 0 : v.tagend - v.tagstart + 1);
  moveto(76, 24);
  writestr(v.changed ? "Yes" : "No ");
}

void redraw(visit& v) {
  drawpage(v);
  v.movedup = v.currow <= 1;
  drawbar(v);
}

}  // namespace plintago
