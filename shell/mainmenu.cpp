// The main menu: a framed box of three items in the middle of the screen.
// The frame shades diagonally: green at the top-left and bottom-right
// corners, light green in the middle of each side, yellow at the other two
// corners.
#include <optional>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "shell/editmode.h"

namespace plintago {

// Exactly 28 characters each.
static const char* const menuitems[3] = {
    "      Move File-Areas       ",
    "      Move Mail-Areas       ",
    "       Exit program         ",
};

static std::string highlighted(int k) { return "\x10" + std::string(menuitems[k - 1]) + "\x11"; }  // ►item◄

// Redraws the three item lines for the highlighted item choice (1..3),
// then parks the cursor.
static void drawitems(uint8_t choice) {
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

// The black margin of two cells right of a box row.
static void margin() {
  setback(black);
  writestr(blanks(2));
}

// Row 9: green, light green and yellow rules from the top-left corner on.
static void boxtop() {
  moveto(24, 9);
  setfore(green);
  setback(blue);
  writestr("\xDA" + rule(4));  // ┌
  setfore(lightgreen);
  writestr(rule(14));
  setfore(yellow);
  writestr(rule(14) + "\xBF");  // ┐
}

// Rows 10 and 14: the two sides in their corner's colours around 32 blanks.
static void emptyrow(uint8_t row, uint8_t leftside, uint8_t rightside) {
  moveto(24, row);
  setback(blue);
  setfore(leftside);
  writechar(179);  // │
  setfore(yellow);
  writestr(blanks(32));
  setfore(rightside);
  writechar(179);
  margin();
}

// Rows 11 to 13: item k between the sides, item 1 highlighted.
static void itemrow(uint8_t row, uint8_t leftside, int k) {
  moveto(24, row);
  setback(blue);
  setfore(leftside);
  if (k == 1) {
    writestr("\xB3 ");
    setfore(yellow);
    setback(red);
    writestr(highlighted(1));
    setback(blue);
    setfore(yellow);
    writestr(" \xB3");
  } else {
    writestr("\xB3  ");
    setfore(white);
    writestr(menuitems[k - 1]);
    setfore(lightgreen);
    writestr("  \xB3");
  }
  margin();
}

// Row 15: yellow, light green and green rules to the bottom-right corner.
static void boxbottom() {
  moveto(24, 15);
  setback(blue);
  setfore(yellow);
  writestr("\xC0" + rule(14));  // └
  setfore(lightgreen);
  writestr(rule(14));
  setfore(green);
  writestr(rule(4) + "\xD9");  // ┘
  margin();
}

// Columns 24 to 57 of rows 9 to 15, with the black margin right and below.
static void drawbox() {
  boxtop();
  emptyrow(10, green, yellow);
  itemrow(11, lightgreen, 1);
  itemrow(12, lightgreen, 2);
  itemrow(13, yellow, 3);
  emptyrow(14, yellow, green);
  boxbottom();
  moveto(26, 16);
  writestr(blanks(34));
}

// The next key of the menu: the scan code in place of the 0 of an
// extended key, Left folded onto PgUp and PgDn onto Right.
static uint8_t readmenukey() {
  uint8_t key = readcode();
  if (key == keyleft) key = keypgup;   // Left acts as PgUp
  if (key == keypgdn) key = keyright;  // PgDn acts as Right
  return key;
}

// Acts on one key with item choice highlighted: the choice the menu ends
// with, when the key ends it. Plain characters with the same codes act
// alike: "P" is Down, "H" Up, "I" and "K" PgUp, "Q" and "M" PgDn.
static std::optional<menuchoice> menukey(uint8_t key, uint8_t& choice) {
  if (key == keydown) {
    if (choice < 3) ++choice;
    drawitems(choice);
  } else if (key == keyup) {
    if (choice > 1) --choice;
    drawitems(choice);
  } else if (key == keypgup) {
    choice = 1;
    drawitems(choice);
  } else if (key == keyright) {
    choice = 3;
    drawitems(choice);
  } else if (key == keyenter) {
    return choice == 1 ? pickfareas : choice == 2 ? pickmareas : pickexit;
  } else if (key == keyesc) {
    return pickexit;
  }
  return std::nullopt;
}

menuchoice mainmenu() {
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
  // Item 1 whenever the menu starts, whatever was chosen the last time.
  uint8_t choice = 1;
  moveto(1, 2);
  for (;;)
    if (std::optional<menuchoice> chosen = menukey(readmenukey(), choice)) return *chosen;
}

}  // namespace plintago
