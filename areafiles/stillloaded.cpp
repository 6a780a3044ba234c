// Whether a list file still holds the list that was loaded, so that a save
// applies the user's moves to the records they saw and to no others.
#include <cstring>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"

namespace plintago {

bool stillloaded(const char* data, std::size_t size) {
  if (size / recsize() != areacount) return false;
  // Every record is some entry's: the entries' record numbers are 1 to
  // areacount, each once, however the areas were moved.
  for (int i = 1; i <= areacount; ++i) {
    const arearec& a = *areas[i];
    if (a.recno < 1 || a.recno > areacount) return false;
    arearec now;
    fillentry(now, data + (a.recno - 1u) * recsize(), a.recno);
    if (now.name.len != a.name.len || std::memcmp(now.name.ch, a.name.ch, a.name.len) != 0 ||
        std::memcmp(now.group, a.group, sizeof a.group) != 0)
      return false;
  }
  return true;
}

}  // namespace plintago
