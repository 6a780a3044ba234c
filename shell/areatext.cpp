// An area's group and name as text: the rendering that --list prints and
// that an order file is checked against, so that the two cannot differ.
#include <string_view>

#include "console/cp437.h"
#include "shell/shell.h"

namespace plintago {

void appendgroup(std::string& out, std::string_view group, bool utf8) {
  while (!group.empty() && (group.back() == ' ' || group.back() == '\0')) group.remove_suffix(1);
  for (char c : group) appendglyph(out, static_cast<uint8_t>(c), utf8);
}

void appendname(std::string& out, std::string_view name, bool utf8) {
  for (char c : name) appendglyph(out, static_cast<uint8_t>(c), utf8);
}

}  // namespace plintago
