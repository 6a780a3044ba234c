// The frame of the main screen: the title on rows 1 to 3, drawn once at
// start-up; nothing writes there again until the exit banner.
#include <string>
#include <string_view>

#include "console/console.h"
#include "shell/editmode.h"

namespace plintago {

// 33 characters of title (5 blanks, ▲▼, the name, ▲▼, 2 blanks), then 39
// of credit; the version comes from the build, and a version of another
// length fails here.
static constexpr std::string_view titleline =
    "     \x1e\x1f Dovra-Plintago V" PLINTAGO_VERSION " \x1e\x1f  "
    "Reorders the file and mail areas of BBS";
static_assert(titleline.size() == 72);

void drawmainscreen() {
  setfore(white);
  setback(black);
  clearscreen();

  // Rows 1 and 3 mirror each other: black, cyan, light green on row 1,
  // light green, cyan, black on row 3.
  setback(blue);
  setfore(black);
  moveto(1, 1);
  writestr(" " + rule(41));
  setfore(cyan);
  writestr(rule(13));
  setfore(lightgreen);
  writestr(rule(24));
  cleareol();

  // The block in column 1 shows as blue on blue: the cell where the menu
  // and the editor park the cursor.
  moveto(1, 2);
  setfore(blue);
  writechar(219);
  setfore(white);
  writestr(titleline);
  cleareol();

  moveto(1, 3);
  setfore(lightgreen);
  writestr(" " + rule(24));
  setfore(cyan);
  writestr(rule(13));
  setfore(black);
  writestr(rule(41));
  cleareol();

  setback(lightgrey);
  setfore(black);
  moveto(1, 24);
  cleareol();
  moveto(1, 25);
  cleareol();
}

}  // namespace plintago
