// The find box that "/" opens: the text to find typed into the message
// box's frame, then the search, and the bar taken to the area found as a
// page move takes it (one page drawn, however far away the area is).
//
// The text is kept in lastfind for the rest of the run, so that "/" and
// Enter find the next area of the same name.
#include <string>
#include <string_view>

#include "areafiles/arealist.h"
#include "console/console.h"
#include "console/keys.h"
#include "editor/editor.h"

namespace plintago {

// The most characters the text holds, and the most the box shows (the
// end of a longer text).
constexpr std::size_t findroom = 60;
constexpr std::size_t findshown = 24;
// The box's text field starts behind "Find: " at column 26.
constexpr uint8_t findcol = 32;

constexpr uint8_t keyctrlu = 21;

// A code page 437 character folded to its small letter, where it has a
// case: the ASCII letters and the accented and Greek letters whose both
// forms the code page holds.
static uint8_t foldcase(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
  switch (c) {
    case 128: return 135;  // Ç ç
    case 154: return 129;  // Ü ü
    case 144: return 130;  // É é
    case 142: return 132;  // Ä ä
    case 143: return 134;  // Å å
    case 146: return 145;  // Æ æ
    case 153: return 148;  // Ö ö
    case 165: return 164;  // Ñ ñ
    case 228: return 229;  // Σ σ
    case 232: return 237;  // Φ φ
    default: return c;
  }
}

// name holds text (already folded), letters compared without case.
static bool holds(std::string_view name, const std::string& text) {
  if (text.size() > name.size()) return false;
  for (std::size_t at = 0; at + text.size() <= name.size(); ++at) {
    std::size_t k = 0;
    while (k < text.size() && foldcase(static_cast<uint8_t>(name[at + k])) == static_cast<uint8_t>(text[k])) ++k;
    if (k == text.size()) return true;
  }
  return false;
}

// The digits of a text that names an area by its number ("12", "#12"),
// their leading zeros left out ("0" for zero); empty when it is no number.
static std::string numberof(std::string_view text) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return "";
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(text.substr(first));
}

findtarget findin(const visit& v, const std::string& text) {
  findtarget t;
  const int count = v.areacount();
  const std::string digits = numberof(text);
  if (!digits.empty()) {
    // Five digits at most: a longer number is past any list.
    const int n = digits.size() <= 5 ? std::stoi(digits) : 0;
    if (n >= 1 && n <= count) {
      t.area = n;
    } else {
      t.why[0] = "No area " + digits + ":";
      t.why[1] = "the list has 1.." + std::to_string(count);
    }
    return t;
  }
  std::string folded;
  for (char c : text) folded += static_cast<char>(foldcase(static_cast<uint8_t>(c)));
  // From the area after the bar's, on from area 1 after the last, the
  // bar's own last. The whole stored name counts, not only what the
  // window shows of it.
  const listlayout& l = v.list.layout();
  for (int step = 1; step <= count; ++step) {
    const int n = (v.curarea - 1 + step) % count + 1;
    if (holds(recordname(l, v.list.record(v.list.area(n).recno)), folded)) {
      t.area = n;
      return t;
    }
  }
  constexpr std::size_t room = 31 - 11;  // the inside from column 26, behind "Not found: "
  t.why[0] = "Not found: " + text.substr(0, room);
  return t;
}

// The box's text row: "Find: " in white and the end of text in yellow,
// blanks to the end of the field, the cursor behind the text.
static void drawfindtext(const std::string& text) {
  setback(blue);
  setfore(white);
  moveto(26, 11);
  writestr("Find: ");
  setfore(yellow);
  const std::string shown = text.size() > findshown ? text.substr(text.size() - findshown) : text;
  writestr(shown + blanks(findshown - shown.size()));
  moveto(static_cast<uint8_t>(findcol + shown.size()), 11);
}

// Reads the text to find, starting from text: true once Enter asks for
// the search, false for Esc. Extended keys (their 0 and scan code) and
// other control codes change nothing.
static bool readfindtext(std::string& text) {
  for (;;) {
    drawfindtext(text);
    waitkey();
    const uint8_t code = getkey();
    if (code == keyextended) {
      if (keywaiting()) getkey();
    } else if (code == keyenter) {
      return true;
    } else if (code == keyesc) {
      return false;
    } else if (code == keybackspace) {
      if (!text.empty()) text.pop_back();
    } else if (code == keyctrlu) {
      text.clear();
    } else if (code >= 32 && text.size() < findroom) {
      text += static_cast<char>(code);
    }
  }
}

// The bar goes to area n as a page move takes it: on the page shown, to
// its row; else to the top row of n's page, or, within the last page,
// where End would show it. While marking, the block runs from its anchor
// to the bar.
static void gotoarea(visit& v, int n) {
  if (v.tagging) {
    ordertags(v);
    const uint16_t anchor = v.curarea == v.tagstart ? v.tagend : v.tagstart;
    v.tagstart = static_cast<uint16_t>(n < anchor ? n : anchor);
    v.tagend = static_cast<uint16_t>(n < anchor ? anchor : n);
  }
  const int top = v.curarea - v.currow + 1;
  const int lasttop = v.areacount() - v.pagerows + 1;
  int newtop = top;
  if (n < top || n >= top + v.pagerows) newtop = n > lasttop ? lasttop : n;
  v.curarea = static_cast<uint16_t>(n);
  v.currow = static_cast<uint8_t>(n - newtop + 1);
  redraw(v);
}

// The box and its shadow (screen rows 9..14) gone: the window rows under
// them as they were, so that the screen is exactly as before "/".
static void removebox(visit& v) { drawwindowrows(v, 5, 10); }

// Nothing to go to: the box says why, any key closes it, and the list is
// shown as before.
static void notfound(visit& v, const findtarget& t) {
  msgbox(true);
  setfore(white);
  setback(blue);
  for (int k = 0; k < 2; ++k) {
    if (t.why[k].empty()) continue;
    moveto(26, static_cast<uint8_t>(11 + k));
    writestr(t.why[k]);
  }
  closeonkey();
  removebox(v);
}

void findarea(visit& v) {
  msgbox(false);
  std::string text = v.lastfind;
  const bool search = readfindtext(text);
  if (!search || text.empty()) {
    removebox(v);
    return;
  }
  v.lastfind = text;
  const findtarget t = findin(v, text);
  if (t.area == 0)
    notfound(v, t);
  else
    gotoarea(v, t.area);
}

}  // namespace plintago
