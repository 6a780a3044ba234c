// An area's group and name as text: the rendering that --list prints and
// that an order file is checked against, so that the two cannot differ.
#include <string_view>

#include "console/cp437.h"
#include "shell/ordertext.h"

namespace plintago {

// The stored group without the code 0 and the blanks at its end.
static std::string_view showngroup(std::string_view group) {
  while (!group.empty() && (group.back() == ' ' || group.back() == '\0')) group.remove_suffix(1);
  return group;
}

void appendgroup(std::string& out, std::string_view group, bool utf8) {
  for (char c : showngroup(group)) appendglyph(out, static_cast<uint8_t>(c), utf8);
}

void appendname(std::string& out, std::string_view name, bool utf8) {
  for (char c : name) appendglyph(out, static_cast<uint8_t>(c), utf8);
}

bool groupshows(std::string_view text, std::string_view group, bool utf8) {
  return showsas(text, showngroup(group), utf8);
}

bool nameshows(std::string_view text, std::string_view name, bool utf8) { return showsas(text, name, utf8); }

}  // namespace plintago
