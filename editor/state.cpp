// The editor state: the variables that one visit of an area list works on.
// They live as long as the program; openvisit gives each a fresh value.
#include "editor/editor.h"

namespace plintago {

uint16_t curarea = 1;
uint8_t currow = 1;
uint16_t pagerows = windowrows;
bool movedup = true;
uint16_t tagstart = 0;
uint16_t tagend = 0;
bool tagging = false;
bool changed = false;
bool leave = false;
uint8_t key = 0;
bool cursoratstart = false;
bool cursoratend = false;

// While a block is being marked upward its ends can stand the wrong way
// round for a moment; every user of the range puts them right first.
void ordertags() {
  if (tagstart > tagend) {
    uint16_t first = tagend;
    tagend = tagstart;
    tagstart = first;
  }
}

}  // namespace plintago
