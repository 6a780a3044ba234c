// keycodes: shows the codes getkey delivers for each key pressed, to find
// out what a user's terminal sends and how the program reads it. An
// extended key shows as "0" followed by its scan code. "q" twice in a row
// ends it. Ctrl-L shows nothing: it only draws the screen again.
#include <string>

#include "console/console.h"
#include "console/fatal.h"

using namespace plintago;

int main() {
  startconsole();
  breakexits = false;
  writestr("Press keys to see the codes getkey delivers; q twice ends.");
  newline();
  int qs = 0;
  while (qs < 2) {
    waitkey();
    uint8_t code = getkey();
    std::string line = std::to_string(code);
    if (code == 0 && keywaiting()) {
      // The scan code of an extended key is read at once, as the key
      // loops do.
      uint8_t scan = getkey();
      line += " " + std::to_string(scan);
      qs = 0;
    } else {
      qs = code == 'q' ? qs + 1 : 0;
      if (code >= 32 && code < 127) line += std::string("  '") + static_cast<char>(code) + "'";
    }
    writestr(line);
    newline();
  }
  endprogram(0);
}
