// The exit banner: the program's line between two rules, brightening from
// dark grey to white and fading back, then a blank screen.
#include <string>
#include <string_view>

#include "console/console.h"
#include "shell/editmode.h"

namespace plintago {

// 21 characters of name, then 42 of credit; the version comes from the
// build, and a version of another length fails here.
static constexpr std::string_view bannerline =
    " Dovra-Plintago V" PLINTAGO_VERSION " - reorders the file and mail areas of BBS";
static_assert(bannerline.size() == 63);

void exitbanner() {
  setfore(darkgrey);
  setback(black);
  clearscreen();
  moveto(10, 9);
  writestr(rule(64));  // one column longer than the line
  moveto(10, 10);
  writestr(bannerline);
  moveto(10, 11);
  writestr(rule(64));
  sleepms(190);

  // Only the line changes colour; the rules stay dark grey.
  static const uint8_t colours[4] = {lightgrey, white, lightgrey, darkgrey};
  static const unsigned pauses[4] = {190, 690, 190, 190};
  for (int pass = 0; pass < 4; ++pass) {
    setfore(colours[pass]);
    moveto(10, 10);
    writestr(bannerline);
    sleepms(pauses[pass]);
  }
  setfore(lightgrey);
  clearscreen();
}

}  // namespace plintago
