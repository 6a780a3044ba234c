// Program-wide variables of the shell. They live as long as the program.
// bbsdir is written once at start-up; sel and quit only by the main menu
// (quit is also cleared at start-up, and sel is set by --list). Nobody else
// writes them.
#pragma once

#include <cstdint>
#include <string>

namespace plintago {

// The two area lists, in this order.
enum seltype : uint8_t { fareas, mareas };

// The host directory from CONCORD: at most 255 characters, ending in a
// backslash (unless a 255-character value left no room for one). The file
// layer turns every backslash into a path separator.
extern std::string bbsdir;
// The list the main menu chose (or the one --list names).
extern seltype sel;
// The user chose to leave the program; never set back to false.
extern bool quit;

}  // namespace plintago
