// What the saves of this run did, for the lines that say so once the
// terminal is given back: per list, whether it was saved, how many of its
// areas the save put in a new place, and the bytes behind its last whole
// record that the save left out of the new list file.
#pragma once

#include <cstddef>

namespace plintago {

// One list's saves in this run. Written by notesaved only.
struct savenote {
  bool saved = false;       // a save of the list succeeded
  int moved = 0;            // areas in a new place at the last save
  int total = 0;            // areas in the list at the last save
  std::size_t dropped = 0;  // trailing bytes a save kept only in the backup (the first save that had any)
};
// By seltype: fareas, then mareas.
extern savenote savenotes[2];

// The number of slots i of areas whose entry is not the i-th record of the
// list file as loaded: the areas a save of this order puts in a new place.
int movedareas();

// Notes a save of the list of sel that succeeded, with areas and
// areacount still as saved; the trailing part is learned from the backup,
// which now holds the loaded file.
void notesaved();

}  // namespace plintago
