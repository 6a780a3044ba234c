// A save refused because the list file changed since the load: the list
// loaded again and the visit's order put onto it, each area of the visit
// found by its record as --restore finds a backup's (areafiles/backupmatch.h).
// Areas added since stay behind the others, in their order; areas gone
// since are dropped.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "areafiles/backupmatch.h"
#include "editor/editor.h"

namespace plintago {

bool reloadorder(const visit& v, reordered& r) {
  r.load = loadareas(v.h, v.list.sel, r.list);
  if (r.load.result != loadresult::loaded) return false;
  const arealist& was = v.list;
  const std::size_t recsize = was.layout().recsize;
  backupmatch m(r.list);
  for (const arearec& a : was.areas) m.feed(was.record(a.recno), 1);
  m.finish();
  // Position j of the new order takes the area the visit has at j, where
  // the list still holds it; then the areas only the list holds.
  std::vector<uint16_t> from;
  from.reserve(r.list.areacount());
  for (std::size_t j = 0; j < m.taken().size(); ++j) {
    const uint16_t pos = m.taken()[j];
    if (pos == 0) {
      ++r.removed;
      continue;
    }
    from.push_back(pos);
    if (std::memcmp(was.record(was.areas[j].recno), m.listrec(pos), recsize) != 0) ++r.changed;
  }
  for (std::size_t pos : m.onlylist()) from.push_back(static_cast<uint16_t>(pos));
  r.added = static_cast<int>(m.onlylist().size());
  r.list.reorder(from);
  return true;
}

}  // namespace plintago
