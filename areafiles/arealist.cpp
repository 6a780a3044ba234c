// What a loaded list does with its order: the count of areas in a new
// place, and a new order put in place.
#include <algorithm>
#include <vector>

#include "areafiles/arealist.h"

namespace plintago {

std::size_t longestrising(const std::vector<uint16_t>& seq) {
  // tails[k]: the smallest last value of a rising run of k + 1 values so
  // far; it rises itself, so each value finds its place by bisection.
  std::vector<uint16_t> tails;
  for (uint16_t x : seq) {
    if (x == 0) continue;
    auto at = std::lower_bound(tails.begin(), tails.end(), x);
    if (at == tails.end())
      tails.push_back(x);
    else
      *at = x;
  }
  return tails.size();
}

int arealist::movedareas() const {
  std::vector<uint16_t> recnos;
  recnos.reserve(areas.size());
  for (const arearec& a : areas) recnos.push_back(a.recno);
  return static_cast<int>(areas.size() - longestrising(recnos));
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
