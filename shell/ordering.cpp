// The check of an order file: one line per area in the new order, its
// first field the area's position in the list as it stands, the group and
// name behind it (where present) what --list prints for that position, in
// UTF-8 or in the 7-bit rendering. Blank lines and lines that begin with
// "#" are skipped, a CR before the line feed is taken off, a byte-order
// mark in front of the first line is skipped, and a last line without a
// line feed counts.
//
// The fields are separated by tabs, as --list writes them. A line whose
// position is followed by a blank instead (a listing copied from a
// terminal, or run through expand) is read by its words: the position,
// then the group and the name, every run of blanks between and inside
// them taken as one.
//
// A line of a position and one field more holds the group, or, where that
// is not the group, the name (a hand-made partial order leaves the group
// out). A file in UTF-16 (a Windows editor's "Unicode") is known by its
// first bytes and refused as a whole.
//
// Every position of the list must be named exactly once (of a partial
// order: at most once); each fault found becomes a line naming the file
// and the line, and only the first few are kept, with a count of all.
#include <algorithm>
#include <cstring>
#include <string>

#include "areafiles/arealist.h"
#include "console/cp437.h"
#include "shell/ordertext.h"

namespace plintago {

// The faults kept as lines; the rest are only counted.
static constexpr std::size_t keptfaults = 10;
// The longest line taken, without its line end.
static constexpr std::size_t longestline = 64 * 1024;
// The UTF-8 byte-order mark.
static constexpr std::string_view byteordermark = "\xEF\xBB\xBF";
// Behind the fault of a line whose fields are not separated as --list
// separates them.
static constexpr std::string_view tabsneeded = "; fields are separated by tabs (as plintago --list writes them)";

static void fault(ordercheck& c, long line, const std::string& text) {
  ++c.faultcount;
  if (c.faults.size() < keptfaults)
    c.faults.push_back("plintago: " + c.name + (line > 0 ? ":" + std::to_string(line) : "") + ": " + text);
}

// Up to 40 bytes of a field for a message, cut before a UTF-8 character's
// continuation.
static std::string shown(std::string_view field) {
  if (field.size() <= 40) return "\"" + std::string(field) + "\"";
  std::size_t n = 40;
  while (n > 0 && (static_cast<unsigned char>(field[n]) & 0xC0) == 0x80) --n;
  return "\"" + std::string(field.substr(0, n)) + "...\"";
}

// The whole stored name and the group of the area at position pos.
static std::string_view wholename(const ordercheck& c, unsigned long pos) {
  const arealist& list = c.list;
  return recordname(list.layout(), list.record(list.area(static_cast<int>(pos)).recno));
}
static std::string_view wholegroup(const ordercheck& c, unsigned long pos) {
  const arealist& list = c.list;
  return recordgroup(list.layout(), list.record(list.area(static_cast<int>(pos)).recno));
}

ordercheck startorder(const arealist& list, const std::string& name, bool whole) {
  ordercheck c{.list = list, .name = name, .whole = whole, .utf8 = utf8locale()};
  c.neworder.reserve(list.areacount());
  c.namedon.assign(list.areacount() + 1u, 0);
  return c;
}

// The fault of the line being read, for a position that is not taken.
static unsigned long refused(ordercheck& c, const std::string& text) {
  fault(c, c.lineno, text);
  return 0;
}

// The position a line's first field names, taken into the new order: 0,
// with the fault noted, when it is not a number of the list or was given
// before.
static unsigned long takeposition(ordercheck& c, std::string_view number) {
  const unsigned long areacount = c.list.areacount();
  unsigned long pos = 0;
  for (char ch : number) {
    if (ch < '0' || ch > '9') {
      // A blank in the first field: most likely fields that are not
      // separated as --list separates them.
      const bool blanks = number.find(' ') != std::string_view::npos;
      return refused(c, "not a decimal number: " + shown(number) + (blanks ? std::string(tabsneeded) : ""));
    }
    if (pos <= 1000000) pos = pos * 10 + static_cast<unsigned long>(ch - '0');
  }
  if (number.empty()) return refused(c, "not a decimal number: " + shown(number));
  if (pos < 1 || pos > areacount) {
    ++c.unmatched;
    return refused(c, "position " + std::string(number) + " outside 1.." + std::to_string(areacount));
  }
  if (c.namedon[pos] != 0)
    return refused(c, "position " + std::to_string(pos) + " given twice, on lines " + std::to_string(c.namedon[pos]) +
                          " and " + std::to_string(c.lineno));
  c.namedon[pos] = c.lineno;
  c.neworder.push_back(static_cast<uint16_t>(pos));
  return pos;
}

// The group and, behind a second tab, the name of a line (rest, behind
// the first tab) must be those of area pos, as --list shows them in
// either rendering.
static void checkfields(ordercheck& c, unsigned long pos, std::string_view rest) {
  const std::size_t tab2 = rest.find('\t');
  const bool hasname = tab2 != std::string_view::npos;
  const std::string_view group = rest.substr(0, tab2);
  const std::string_view name = hasname ? rest.substr(tab2 + 1) : std::string_view();
  for (bool in8 : {true, false}) {
    if (groupshows(group, wholegroup(c, pos), in8) && (!hasname || nameshows(name, wholename(c, pos), in8))) return;
    // One field and no group of that text: the name.
    if (!hasname && nameshows(group, wholename(c, pos), in8)) return;
  }

  std::string heldgroup, heldname;
  appendgroup(heldgroup, wholegroup(c, pos), c.utf8);
  if (hasname) appendname(heldname, wholename(c, pos), c.utf8);
  std::string listed = "group \"" + heldgroup + "\"";
  if (hasname) listed += ", name \"" + heldname + "\"";
  std::string said = "group " + shown(group);
  if (hasname) said += ", name " + shown(name);
  ++c.unmatched;
  fault(c, c.lineno, "position " + std::to_string(pos) + " does not match the list: the line says " + said +
                         ", the list holds " + listed);
}

static bool blankchar(char ch) { return ch == ' ' || ch == '\t'; }

// text with every run of blanks one space, and none at its ends.
static std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (!blankchar(text[at])) {
      out += text[at++];
      continue;
    }
    while (at < text.size() && blankchar(text[at])) ++at;
    if (!out.empty() && at < text.size()) out += ' ';
  }
  return out;
}

// The words behind the position of a line whose fields are separated by
// blanks (rest, from the first blank on) must be those of the group of
// area pos, or of its group and name, as --list shows them in either
// rendering; blanks are folded on both sides.
static void checkwords(ordercheck& c, unsigned long pos, std::string_view rest) {
  const std::string said = folded(rest);
  if (said.empty()) return;
  std::string group, name;
  for (bool in8 : {true, false}) {
    group.clear();
    name.clear();
    appendgroup(group, wholegroup(c, pos), in8);
    appendname(name, wholename(c, pos), in8);
    if (said == folded(group) || said == folded(group + " " + name) || said == folded(name)) return;
  }
  group.clear();
  name.clear();
  appendgroup(group, wholegroup(c, pos), c.utf8);
  appendname(name, wholename(c, pos), c.utf8);
  ++c.unmatched;
  fault(c, c.lineno, "position " + std::to_string(pos) + " does not match the list: the line says " + shown(said) +
                         ", the list holds group \"" + group + "\", name \"" + name + "\"" + std::string(tabsneeded));
}

// One line, without its line feed.
static void checkline(ordercheck& c, std::string_view line) {
  ++c.lineno;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The mark some editors put in front of UTF-8 text.
  if (c.lineno == 1 && line.starts_with(byteordermark)) line.remove_prefix(byteordermark.size());
  const bool skipped = line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#';
  if (!skipped) ++c.arealines;
  if (line.size() > longestline)
    return fault(c, c.lineno, "a line longer than " + std::to_string(longestline) + " bytes");
  if (std::memchr(line.data(), '\0', line.size())) return fault(c, c.lineno, "a NUL byte");
  if (skipped) return;
  const std::size_t tab = line.find('\t');
  const std::string_view first = line.substr(0, tab);
  // Digits and then a blank: the fields are separated by blanks.
  const std::size_t digits = first.find_first_not_of("0123456789");
  if (digits != 0 && digits != std::string_view::npos && first[digits] == ' ') {
    const unsigned long pos = takeposition(c, first.substr(0, digits));
    if (pos != 0) checkwords(c, pos, line.substr(digits));
    return;
  }
  const unsigned long pos = takeposition(c, first);
  if (pos != 0 && tab != std::string_view::npos) checkfields(c, pos, line.substr(tab + 1));
}

// The first bytes of a file are UTF-16 text: a byte-order mark of either
// order, or (without one) a NUL in every other byte, where text in UTF-8
// holds none.
static bool looksutf16(std::string_view first) {
  if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF")) return true;
  const std::size_t pairs = std::min<std::size_t>(first.size(), 512) / 2;
  std::size_t nulfirst = 0, nulsecond = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    nulfirst += first[2 * k] == '\0';
    nulsecond += first[2 * k + 1] == '\0';
  }
  return pairs >= 2 && ((nulsecond * 2 > pairs && nulfirst == 0) || (nulfirst * 2 > pairs && nulsecond == 0));
}

void feedorder(ordercheck& c, std::string_view bytes) {
  if (!c.sniffed && !bytes.empty()) {
    c.sniffed = true;
    c.utf16 = looksutf16(bytes);
  }
  if (c.utf16) return;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // A line stays in the piece where it can; one that a piece cuts off
    // gathers in partial, up to the longest line and a CR. A longer one is
    // dropped up to its line feed.
    if (!c.overlong && c.partial.size() + piece.size() > longestline + 1) {
      c.overlong = true;
      c.partial.clear();
    }
    if (end == std::string_view::npos) {
      if (!c.overlong) c.partial.append(piece);
      return;
    }
    if (c.overlong) {
      ++c.lineno;
      ++c.arealines;
      fault(c, c.lineno, "a line longer than " + std::to_string(longestline) + " bytes");
      c.overlong = false;
    } else if (c.partial.empty()) {
      checkline(c, piece);
    } else {
      c.partial.append(piece);
      checkline(c, c.partial);
    }
    c.partial.clear();
    bytes.remove_prefix(end + 1);
  }
}

void endorder(ordercheck& c) {
  if (c.utf16) return;
  if (c.overlong) {
    ++c.lineno;
    ++c.arealines;
    fault(c, c.lineno, "a line longer than " + std::to_string(longestline) + " bytes");
  } else if (!c.partial.empty()) {
    checkline(c, c.partial);
  }
  c.partial.clear();
  c.overlong = false;
  if (!c.whole) return;
  const std::size_t areacount = c.list.areacount();
  std::size_t missing = 0;
  std::string first;
  for (std::size_t pos = 1; pos <= areacount; ++pos) {
    if (c.namedon[pos] != 0) continue;
    if (++missing <= 5) first += (missing > 1 ? ", " : "") + std::to_string(pos);
  }
  c.missing = static_cast<long>(missing);
  if (missing > 0)
    fault(c, 0, std::to_string(missing) + (missing == 1 ? " position" : " positions") + " of 1.." +
                    std::to_string(areacount) + " missing: " + first + (missing > 5 ? ", ..." : ""));
}

bool looksstale(const ordercheck& c) {
  // A partial order names few areas by its nature, and its lines are few:
  // each fault says what the list holds, which is all there is to say.
  if (c.utf16 || !c.whole) return false;
  if (c.unmatched * 3 > c.arealines) return true;
  // A position given twice leaves one missing, but the file still names as
  // many areas as the list holds: a slip of the hand, not an older list.
  return c.missing > 0 && c.arealines > 0 && c.arealines != static_cast<long>(c.list.areacount());
}

}  // namespace plintago
