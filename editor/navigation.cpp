// Cursor navigation: one area up or down, a page up or down. A step that
// does not scroll repaints only the bar and the row it left (drawbar); a
// scroll or a page move repaints the page. While a block is being marked
// its anchor stays put and its other end follows the bar.
#include "areafiles/areas.h"
#include "editor/editor.h"

namespace plintago {

void stepup() {
  if (curarea == 1) return;
  --curarea;
  if (tagging) {
    ordertags();
    if (curarea < tagstart) {
      tagstart = curarea;  // the block grows upward
    } else {
      --tagend;  // the block gives up its last area
    }
    ordertags();
  }
  if (currow == 1) {
    drawpage();  // scrolls by one area
  } else {
    --currow;
  }
  movedup = true;
  drawbar();
}

void stepdown() {
  if (curarea == areacount) return;
  ++curarea;
  if (tagging) {
    ordertags();
    if (curarea > tagend) {
      tagend = curarea;  // the block grows downward
    } else if (curarea >= tagstart) {
      tagstart = curarea;  // the block gives up its first area
    }
    ordertags();
  }
  if (currow == pagerows) {
    drawpage();  // scrolls by one area
  } else {
    ++currow;
  }
  movedup = false;
  drawbar();
}

void pageup() {
  if (tagging) {
    ordertags();
    cursoratstart = curarea == tagstart;
  }
  bool moved = true;
  if (currow > 1) {
    curarea = static_cast<uint16_t>(curarea - (currow - 1));  // the top row of this page
    currow = 1;
  } else if (curarea > 1) {
    curarea = curarea <= pagerows ? 1 : static_cast<uint16_t>(curarea - pagerows);
  } else {
    moved = false;  // on area 1 already: only the bar and the status are rewritten
  }
  if (moved) {
    if (tagging) {
      // The block becomes the whole range from its anchor to the bar.
      tagend = cursoratstart ? tagend : tagstart;
      tagstart = curarea;
      ordertags();
    }
    drawpage();
  }
  if (tagging) ordertags();
  movedup = true;
  drawbar();
}

void pagedown() {
  if (curarea == areacount) return;
  if (tagging) {
    ordertags();
    cursoratend = curarea == tagend;
  }
  if (currow < pagerows) {
    curarea = static_cast<uint16_t>(curarea + (pagerows - currow));  // the bottom row of this page
    currow = static_cast<uint8_t>(pagerows);
  } else if (curarea + pagerows <= areacount) {
    curarea = static_cast<uint16_t>(curarea + pagerows);
  } else {
    curarea = areacount;
    currow = static_cast<uint8_t>(pagerows);
  }
  if (tagging) {
    tagstart = cursoratend ? tagstart : tagend;
    tagend = curarea;
    ordertags();
  }
  drawpage();
  if (tagging) ordertags();
  movedup = false;
  drawbar();
}

}  // namespace plintago
