// The text of an area as --list shows it, and the check of an order file
// against a loaded list, which reads that text back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areafiles/arealist.h"

namespace plintago {

// Appends an area's stored group as --list shows it: code 0 and blanks at
// its end left out, each code as its glyph (UTF-8, or the 7-bit
// stand-ins).
void appendgroup(std::string& out, std::string_view group, bool utf8);
// Appends an area's whole stored name as --list shows it.
void appendname(std::string& out, std::string_view name, bool utf8);
// True when text is exactly what appendgroup or appendname would append;
// nothing is built, since an order file checks every line so.
bool groupshows(std::string_view text, std::string_view group, bool utf8);
bool nameshows(std::string_view text, std::string_view name, bool utf8);

// The check of an order file against a loaded list, fed the file's bytes
// in pieces of any size.
struct ordercheck {
  const arealist& list;               // the list the positions, groups and names are those of
  std::string name;                   // the file as the messages name it
  bool whole = true;                  // every position must be named (false: --partial)
  bool utf8 = true;                   // the rendering the messages show
  long lineno = 0;                    // the number of the line being read
  std::string partial{};              // the start of a line that a piece cut off
  bool overlong = false;              // the line being read is longer than the longest taken
  std::vector<long> namedon{};        // by position: the line that named it, 0 when none yet
  std::vector<uint16_t> neworder{};   // the positions in the order of the file's lines, each once
  std::vector<std::string> faults{};  // the first faults found, each a whole stderr line
  long faultcount = 0;                // all faults found
  long arealines = 0;                 // the lines that name an area: neither blank nor a comment
  long unmatched = 0;                 // of them, those whose position is outside the list or
                                      // whose group or name is not that of the position
  long missing = 0;                   // the positions no line named (whole orders only)
  bool sniffed = false;               // the first bytes were looked at for UTF-16
  bool utf16 = false;                 // the file is UTF-16 text: nothing of it is read as lines
};
// A fresh check of an order of list; name is the file as messages show it,
// whole false for an order that names only some of the areas.
ordercheck startorder(const arealist& list, const std::string& name, bool whole = true);
void feedorder(ordercheck& c, std::string_view bytes);
// Ends the last line and, for a whole order, finds the positions that are
// missing.
void endorder(ordercheck& c);
// The faults of a whole order c most likely come from a list that changed
// since the file was made: more than a third of its lines name areas the
// list holds otherwise, or positions are missing while the file names
// another number of areas than the list holds. Never for a partial order,
// which names few areas by its nature.
bool looksstale(const ordercheck& c);

}  // namespace plintago
