// What a loaded list does with its order: the count of areas in a new
// place, and a new order put in place.
#include <vector>

#include "areafiles/arealist.h"

namespace plintago {

int arealist::movedareas() const {
  int moved = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) moved += areas[i].recno != i + 1;
  return moved;
}

// Follows each cycle of the permutation once: the area at a place goes
// aside, every place of the cycle takes the area it is to hold, and the
// last takes the one put aside.
void arealist::reorder(const std::vector<uint16_t>& from) {
  std::vector<bool> placed(areas.size());
  for (std::size_t start = 0; start < areas.size(); ++start) {
    if (placed[start]) continue;
    const arearec aside = areas[start];
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      const std::size_t source = from[at] - 1u;
      if (source == start) break;
      areas[at] = areas[source];
      at = source;
    }
    areas[at] = aside;
  }
}

}  // namespace plintago
