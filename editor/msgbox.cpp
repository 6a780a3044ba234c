// The message box: an empty frame at columns 24..57, rows 9..13, over the
// list window, with a black shadow two columns right and one row below.
// The caller writes its text on row 11 and removes the box by repainting
// the window.
#include <string>

#include "console/console.h"
#include "editor/editor.h"

namespace plintago {


void closeonkey() {
  moveto(1, 2);
  waitkey();
  getkey();
}

void widebox(uint8_t left, uint8_t width, bool withprompt) {
  const std::size_t inside = width - 2u;
  setfore(lightcyan);
  setback(blue);
  moveto(left, 9);
  writestr("\xDA" + rule(inside) + "\xBF");  // ┌ ┐
  for (uint8_t row = 10; row <= 12; ++row) {
    moveto(left, row);
    setback(blue);
    writestr("\xB3" + blanks(inside) + "\xB3");  // │ │
    setback(black);
    writestr(blanks(2));
  }
  moveto(left, 13);
  setback(blue);
  // The caption stands where the message box has it: its last blank three
  // columns before the right corner.
  if (withprompt) {
    writestr("\xC0" + rule(inside - 14));  // └
    setfore(lightgreen);
    writestr("Press Enter ");
    setfore(lightcyan);
    writestr(rule(2) + "\xD9");  // ┘
  } else {
    writestr("\xC0" + rule(inside) + "\xD9");  // └ ┘
  }
  setback(black);
  writestr(blanks(2));
  moveto(static_cast<uint8_t>(left + 2), 14);
  writestr(blanks(width));  // the bottom shadow
}

void msgbox(bool withprompt) {
  setfore(lightcyan);
  setback(blue);
  moveto(24, 9);
  writestr("\xDA" + rule(32) + "\xBF");  // ┌ ┐; the top line casts no shadow beside it
  for (uint8_t row = 10; row <= 12; ++row) {
    moveto(24, row);
    setback(blue);
    writestr("\xB3" + blanks(32) + "\xB3");  // │ │
    setback(black);
    writestr(blanks(2));
  }
  moveto(24, 13);
  setback(blue);
  writestr("\xC0" + rule(18));  // └
  if (withprompt) {
    setfore(lightgreen);
    writestr("Press Enter ");
    setfore(lightcyan);
  } else {
    writestr(rule(12));
  }
  writestr(rule(2) + "\xD9");  // ┘
  setback(black);
  writestr(blanks(2));
  moveto(26, 14);
  writestr(blanks(34));  // the bottom shadow
}

}  // namespace plintago
