// Tagging and block moves: the Space, Enter and F6 commands, and moveblock
// with its two shifts. Entries move by content: the references held in
// areas never change, and recno travels with its entry so that the save
// can write the records in the new order.
#include <string>

#include "areafiles/areas.h"
#include "console/fatal.h"
#include "editor/editor.h"

namespace plintago {

// The moved block while closegap and opengap shift the rest: one heap copy
// per area, listed here.
static arearec* blockcopies[maxareas + 1];

void tagspace() {
  if (tagging) {
    tagging = false;
  } else {
    // Marking starts afresh at the bar, dropping any earlier block.
    tagstart = curarea;
    tagend = curarea;
    tagging = true;
  }
}

void tagenter() {
  tagging = false;
  if (tagstart == curarea && tagend == curarea) {
    tagstart = 0;
    tagend = 0;
  } else {
    tagstart = curarea;
    tagend = curarea;
  }
}

void tagclear() {
  tagging = false;
  tagstart = 0;
  tagend = 0;
}

void closegap(uint16_t s, uint16_t n) {
  for (int i = s; i <= areacount - n; ++i) *areas[i] = *areas[i + n];
}

void opengap(uint16_t s, uint16_t n) {
  for (int i = areacount; i >= s + n; --i) *areas[i] = *areas[i - n];
}

void moveblock() {
  ordertags();
  uint16_t n = static_cast<uint16_t>(tagend - tagstart + 1);
  // Every copy is made before the first shift, so running out of memory
  // leaves the list in its previous order.
  std::string before = "moving areas";
  doing.swap(before);
  for (int k = 1; k <= n; ++k) blockcopies[k] = new arearec(*areas[tagstart - 1 + k]);
  doing.swap(before);
  closegap(tagstart, n);
  // A target behind the block moved n places down when the block left.
  uint16_t p = curarea;
  uint16_t t = p <= tagstart ? p : static_cast<uint16_t>(p - n);
  opengap(t, n);
  for (int k = 1; k <= n; ++k) {
    *areas[t - 1 + k] = *blockcopies[k];
    delete blockcopies[k];
    blockcopies[k] = nullptr;
  }
  tagstart = t;
  tagend = static_cast<uint16_t>(t + n - 1);
}

}  // namespace plintago
