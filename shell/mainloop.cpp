// The main loop: the menu, then one editor visit of the chosen list, until
// the user leaves.
#include "console/console.h"
#include "editor/editor.h"
#include "shell/program.h"
#include "shell/shell.h"

namespace plintago {

void mainloop() {
  while (!quit) {
    mainmenu();
    if (quit) break;
    // Remove the menu box; rows 4, 24 and 25 keep the menu's grey bars.
    setfore(white);
    setback(black);
    for (uint8_t row = 5; row <= 23; ++row) {
      moveto(1, row);
      cleareol();
    }
    editlist();
  }
}

}  // namespace plintago
