// The one rule of the editor state that every user of the tag range
// shares.
#include <utility>

#include "editor/editor.h"

namespace plintago {

// While a block is being marked upward its ends can stand the wrong way
// round for a moment; every user of the range puts them right first.
void ordertags(visit& v) {
  if (v.tagstart > v.tagend) std::swap(v.tagstart, v.tagend);
}

}  // namespace plintago
