// The main menu: a framed box of three items in the middle of the screen.
// The frame shades diagonally: green at the top-left and bottom-right
// corners, light green in the middle of each side, yellow at the other two
// corners.
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "shell/program.h"
#include "shell/shell.h"

namespace plintago {

// Exactly 28 characters each.
static const char* const menuitems[3] = {
    "      Move File-Areas       ",
    "      Move Mail-Areas       ",
    "       Exit program         ",
};

static uint8_t choice;   // the highlighted item, 1..3
static bool menudone;    // Enter or Esc ended the menu

static std::string blanks(size_t n) { return std::string(n, ' '); }
static std::string highlighted(int k) { return "\x10" + std::string(menuitems[k - 1]) + "\x11"; }  // ►item◄

void drawitems() {
  for (uint8_t k = 1; k <= 3; ++k) {
    moveto(26, static_cast<uint8_t>(10 + k));
    if (k == choice) {
      setfore(yellow);
      setback(red);
      writestr(highlighted(k));
    } else {
      setfore(white);
      setback(blue);
      writestr(" " + std::string(menuitems[k - 1]) + " ");
    }
  }
  moveto(1, 2);
}

// Columns 24 to 57 of rows 9 to 15, with a black margin right and below.
static void drawbox() {
  moveto(24, 9);
  setfore(green);
  setback(blue);
  writestr("\xDA" + rule(4));  // ┌
  setfore(lightgreen);
  writestr(rule(14));
  setfore(yellow);
  writestr(rule(14) + "\xBF");  // ┐

  moveto(24, 10);
  setfore(green);
  writechar(179);  // │
  setfore(yellow);
  writestr(blanks(32) + "\xB3");
  setback(black);
  writestr(blanks(2));

  moveto(24, 11);
  setback(blue);
  setfore(lightgreen);
  writestr("\xB3 ");
  setfore(yellow);
  setback(red);
  writestr(highlighted(1));
  setback(blue);
  setfore(yellow);
  writestr(" \xB3");
  setback(black);
  writestr(blanks(2));

  moveto(24, 12);
  setback(blue);
  setfore(lightgreen);
  writestr("\xB3  ");
  setfore(white);
  writestr(menuitems[1]);
  setfore(lightgreen);
  writestr("  \xB3");
  setback(black);
  writestr(blanks(2));

  moveto(24, 13);
  setback(blue);
  setfore(yellow);
  writestr("\xB3  ");
  setfore(white);
  writestr(menuitems[2]);
  setfore(lightgreen);
  writestr("  \xB3");
  setback(black);
  writestr(blanks(2));

  moveto(24, 14);
  setback(blue);
  setfore(yellow);
  writestr("\xB3" + blanks(32));
  setfore(green);
  writechar(179);
  setback(black);
  writestr(blanks(2));

  moveto(24, 15);
  setback(blue);
  setfore(yellow);
  writestr("\xC0" + rule(14));  // └
  setfore(lightgreen);
  writestr(rule(14));
  setfore(green);
  writestr(rule(4) + "\xD9");  // ┘
  setback(black);
  writestr(blanks(2));

  moveto(26, 16);
  writestr(blanks(34));
}

void mainmenu() {
  // Rows 4, 24 and 25 become blank grey bars, whatever the editor left there.
  setfore(black);
  setback(lightgrey);
  moveto(1, 24);
  cleareol();
  moveto(1, 25);
  cleareol();
  moveto(1, 4);
  cleareol();
  setfore(white);
  setback(black);
  for (uint8_t row = 5; row <= 23; ++row) {
    moveto(1, row);
    cleareol();
  }
  drawbox();
  menudone = false;
  choice = 1;
  moveto(1, 2);

  while (!menudone) {
    moveto(1, 2);
    waitkey();
    uint8_t key = getkey();
    if (key == keyextended && keywaiting()) key = getkey();  // the scan code stands for the key
    if (key == keyleft) key = keypgup;   // Left acts as PgUp
    if (key == keypgdn) key = keyright;  // PgDn acts as Right

    // Plain characters with the same codes act alike: "P" is Down, "H" Up,
    // "I" and "K" PgUp, "Q" and "M" PgDn.
    if (key == keydown) {
      if (choice < 3) ++choice;
      drawitems();
    } else if (key == keyup) {
      if (choice > 1) --choice;
      drawitems();
    } else if (key == keypgup) {
      choice = 1;
      drawitems();
    } else if (key == keyright) {
      choice = 3;
      drawitems();
    } else if (key == keyenter) {
      if (choice == 1) sel = fareas;
      if (choice == 2) sel = mareas;
      if (choice == 3) quit = true;
      menudone = true;
    } else if (key == keyesc) {
      quit = true;
      menudone = true;
    }
  }
}

}  // namespace plintago
