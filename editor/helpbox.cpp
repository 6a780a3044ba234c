// The help box that F1 opens: the editor's keys in a frame at columns
// 6..74, rows 6..21, with a black shadow two columns right and one row
// below. Nothing under it is saved; closing it repaints the window.
#include <string>

#include "console/console.h"
#include "editor/editor.h"

namespace plintago {

struct helpline {
  const char* label;  // at most 8 characters
  const char* text;
};

// Screen rows 8..19, top to bottom.
static const helpline helplines[] = {
    {"Space", "- Start/End tagging"},
    {"ALT-M", "- Move tagged areas to current position"},
    {"Enter", "- Tag current area only"},
    {"F6", "- Clear all tags"},
    {"F8", "- Move tagged areas to position 1"},
    {"F9", "- Move tagged areas to end"},
    {"ESC", "- Exit to mainmenu"},
    {"F1", "- Display this help screen"},
    {"Up/Down", "- Move the cursor up/down"},
    {"PgUp/Dn", "- Go one page up/down"},
    {"Pos1", "- Goto first area"},
    {"End", "- Goto last area"},
};


// The right shadow of one box row, then the box's background again.
static void rightshadow() {
  setback(black);
  writestr(blanks(2));
  setback(blue);
}

static void emptyline(uint8_t row) {
  moveto(6, row);
  writestr("\xB3" + blanks(67) + "\xB3");  // │ │
  rightshadow();
}

// One key's line on row: its label in light green, its text in white.
static void keyline(uint8_t row, const helpline& h) {
  moveto(6, row);
  setfore(lightcyan);
  writestr("\xB3  ");
  setfore(lightgreen);
  std::string label = h.label;
  writestr(label + blanks(8 - label.size()));
  setfore(white);
  std::string text = h.text;
  writestr(text);
  setfore(lightcyan);
  writestr(blanks(57 - text.size()) + "\xB3");  // blanks to column 73, │ at 74
  rightshadow();
}

void showhelp(visit& v) {
  setback(blue);
  moveto(6, 6);
  setfore(lightcyan);
  writestr("\xDA" + rule(2));  // ┌──
  setfore(yellow);
  writestr("Keys: ");
  setfore(lightcyan);
  writestr(rule(59) + "\xBF");  // ┐
  emptyline(7);
  uint8_t row = 8;
  for (const helpline& h : helplines) keyline(row++, h);
  emptyline(20);
  moveto(6, 21);
  setfore(lightcyan);
  writestr("\xC0" + rule(47));  // └
  setfore(lightred);
  writestr("Press Enter... ");
  setfore(lightcyan);
  writestr(rule(5) + "\xD9");  // ┘
  setback(black);
  writestr(blanks(2));
  moveto(8, 22);
  writestr(blanks(69));  // the bottom shadow
  // Any key closes the box; of an extended key only the 0 is taken here,
  // and its scan code is the editor's next key.
  closeonkey();
  redraw(v);
}

}  // namespace plintago
