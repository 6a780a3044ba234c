// The key reading that the menu and the editor share: one code per key,
// the scan code standing for an extended key.
#include "console/console.h"
#include "console/keys.h"

namespace plintago {

uint8_t readcode() {
  moveto(1, 2);
  waitkey();
  uint8_t key = getkey();
  if (key == keyextended && keywaiting()) key = getkey();
  return key;
}

}  // namespace plintago
