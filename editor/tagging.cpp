// Tagging and block moves: the Space, Enter and F6 commands, and
// moveblock. A move is a rotation of the areas' order: each area keeps its
// recno, so that the save can write the records in the new order.
#include <algorithm>

#include "editor/editor.h"

namespace plintago {

void tagspace(visit& v) {
  if (v.tagging) {
    v.tagging = false;
  } else {
    // Marking starts afresh at the bar, dropping any earlier block.
    v.tagstart = v.curarea;
    v.tagend = v.curarea;
    v.tagging = true;
  }
}

void tagenter(visit& v) {
  v.tagging = false;
  if (v.tagstart == v.curarea && v.tagend == v.curarea) {
    v.tagstart = 0;
    v.tagend = 0;
  } else {
    v.tagstart = v.curarea;
    v.tagend = v.curarea;
  }
}

void tagclear(visit& v) {
  v.tagging = false;
  v.tagstart = 0;
  v.tagend = 0;
}

void moveblock(visit& v) {
  ordertags(v);
  const uint16_t n = static_cast<uint16_t>(v.tagend - v.tagstart + 1);
  auto& areas = v.list.areas;
  auto first = areas.begin() + (v.tagstart - 1);
  auto last = first + n;
  // The target is the area in front of which the block goes; one behind
  // the block moves n places up when the block leaves.
  auto target = areas.begin() + (v.curarea - 1);
  if (target <= first)
    std::rotate(target, first, last);
  else
    std::rotate(first, last, target);
  const uint16_t t = v.curarea <= v.tagstart ? v.curarea : static_cast<uint16_t>(v.curarea - n);
  v.tagstart = t;
  v.tagend = static_cast<uint16_t>(t + n - 1);
}

void makemove(visit& v, uint16_t target) {
  ordertags(v);
  movemade m{v.curarea, v.tagstart, v.tagend, v.currow, 0};
  v.curarea = target;
  moveblock(v);
  m.movedto = v.tagstart;
  v.moves.push_back(m);
  v.changed = true;
}

// The block stands at movedto again after the move; it goes back to the
// place it was taken from, and every other area with it to its own.
void undomove(visit& v) {
  if (v.moves.empty()) return;
  const movemade m = v.moves.back();
  v.moves.pop_back();
  const int n = m.tagend - m.tagstart + 1;
  auto& areas = v.list.areas;
  auto at = areas.begin() + (m.movedto - 1);
  auto from = areas.begin() + (m.tagstart - 1);
  if (from < at)
    std::rotate(from, at, at + n);
  else if (at < from)
    std::rotate(at, at + n, from + n);
  v.curarea = m.curarea;
  v.currow = m.currow;
  v.tagstart = m.tagstart;
  v.tagend = m.tagend;
  v.tagging = false;
  v.changed = v.orderapplied || !v.moves.empty();
  redraw(v);
}

}  // namespace plintago
