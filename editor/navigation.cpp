// Cursor navigation: one area up or down, a page up or down. A step that
// does not scroll repaints only the bar and the row it left (drawbar); a
// scroll or a page move repaints the page. While a block is being marked
// its anchor stays put and its other end follows the bar.
#include "editor/editor.h"

namespace plintago {

void stepup(visit& v) {
  if (v.curarea == 1) return;
  --v.curarea;
  if (v.tagging) {
    ordertags(v);
    if (v.curarea < v.tagstart) {
      v.tagstart = v.curarea;  // the block grows upward
    } else {
      --v.tagend;  // the block gives up its last area
    }
    ordertags(v);
  }
  if (v.currow == 1) {
    drawpage(v);  // scrolls by one area
  } else {
    --v.currow;
  }
  v.movedup = true;
  drawbar(v);
}

void stepdown(visit& v) {
  if (v.curarea == v.areacount()) return;
  ++v.curarea;
  if (v.tagging) {
    ordertags(v);
    if (v.curarea > v.tagend) {
      v.tagend = v.curarea;  // the block grows downward
    } else if (v.curarea >= v.tagstart) {
      v.tagstart = v.curarea;  // the block gives up its first area
    }
    ordertags(v);
  }
  if (v.currow == v.pagerows) {
    drawpage(v);  // scrolls by one area
  } else {
    ++v.currow;
  }
  v.movedup = false;
  drawbar(v);
}

void pageup(visit& v) {
  if (v.tagging) {
    ordertags(v);
    v.cursoratstart = v.curarea == v.tagstart;
  }
  bool moved = true;
  if (v.currow > 1) {
    v.curarea = static_cast<uint16_t>(v.curarea - (v.currow - 1));  // the top row of this page
    v.currow = 1;
  } else if (v.curarea > 1) {
    v.curarea = v.curarea <= v.pagerows ? 1 : static_cast<uint16_t>(v.curarea - v.pagerows);
  } else {
    moved = false;  // on area 1 already: only the bar and the status are rewritten
  }
  if (moved) {
    if (v.tagging) {
      // The block becomes the whole range from its anchor to the bar.
      v.tagend = v.cursoratstart ? v.tagend : v.tagstart;
      v.tagstart = v.curarea;
      ordertags(v);
    }
    drawpage(v);
  }
  if (v.tagging) ordertags(v);
  v.movedup = true;
  drawbar(v);
}

void pagedown(visit& v) {
  if (v.curarea == v.areacount()) return;
  if (v.tagging) {
    ordertags(v);
    v.cursoratend = v.curarea == v.tagend;
  }
  if (v.currow < v.pagerows) {
    v.curarea = static_cast<uint16_t>(v.curarea + (v.pagerows - v.currow));  // the bottom row of this page
    v.currow = static_cast<uint8_t>(v.pagerows);
  } else if (v.curarea + v.pagerows <= v.areacount()) {
    v.curarea = static_cast<uint16_t>(v.curarea + v.pagerows);
  } else {
    v.curarea = v.areacount();
    v.currow = static_cast<uint8_t>(v.pagerows);
  }
  if (v.tagging) {
    v.tagstart = v.cursoratend ? v.tagstart : v.tagend;
    v.tagend = v.curarea;
    ordertags(v);
  }
  drawpage(v);
  if (v.tagging) ordertags(v);
  v.movedup = false;
  drawbar(v);
}

}  // namespace plintago
