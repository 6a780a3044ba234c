// The editor mode's own screens: the main screen frame, the main loop of
// the menu and the editor visits, the main menu and the exit banner.
#pragma once

#include <cstdint>
#include <vector>

#include "areafiles/host.h"
#include "areafiles/saveareas.h"

namespace plintago {

// Rows 1 to 3, the grey bars of rows 24 and 25, and a blank screen between.
void drawmainscreen();
// Alternates the main menu and editor visits of the lists in h until the
// user leaves; returns the outcomes of the saves made, in their order,
// which after each save become the console's last words (savenotes). A
// list that cannot be loaded, and a save that failed after the list was
// replaced, end the program.
std::vector<saveoutcome> mainloop(host& h);
// What the main menu was left with.
enum menuchoice : uint8_t { pickfareas, pickmareas, pickexit };
// The main menu, until Enter or Esc.
menuchoice mainmenu();
// The fading banner on a cleared screen; leaves it blank, light grey on black.
void exitbanner();

}  // namespace plintago
