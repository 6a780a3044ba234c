// One visit of an area list: the load and the opening draw, the key loop
// with its key table, the refusals of Alt-M, and the exit path with the
// save question, the note of a save refused and the note of a save that
// failed.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "areafiles/saveareas.h"
#include "console/console.h"
#include "console/fatal.h"
#include "console/keys.h"
#include "editor/editor.h"

namespace plintago {

// Another plintago has the list open in its editor: a box names it, in
// the message box's place, and Enter goes on; other keys wait.
static void openelsewhere(visit& v, pid_t other) {
  widebox(14, 54, true);
  setfore(white);
  setback(blue);
  moveto(16, 10);
  writestr(std::string(v.list.layout().listname) + " is open in another plintago");
  moveto(16, 11);
  writestr("(pid " + std::to_string(other) + "); the first to save wins");
  moveto(1, 2);
  for (;;) {
    waitkey();
    if (getkey() == keyenter) break;
  }
  redraw(v);
}

bool openvisit(visit& v, loadresult& load) {
  load = loadareas(v.h, v.list.sel, v.list);
  if (load.result != loadresult::loaded) return false;
  v.pagerows = v.areacount() < windowrows ? v.areacount() : windowrows;
  drawscreen(v);
  if (const pid_t other = v.mark.take(v.h, v.list.sel); other != 0) openelsewhere(v, other);
  return true;
}

void readkey(visit& v) {
  v.key = readcode();
  if (v.key == keypgdn) v.key = keyright;  // PgDn acts as Right
  if (v.key == keypgup) v.key = keyleft;   // PgUp acts as Left
}

// Alt-M is refused while marking or with the bar inside the block. The box
// closes on exactly one code, so the scan code of an extended key that
// closes it is the next turn's key.
static void refuse(visit& v, std::string_view message) {
  msgbox(true);
  setfore(white);
  setback(blue);
  moveto(26, 11);
  writestr(message);
  closeonkey();
  redraw(v);  // the page repainted removes the box
}

// Alt-M: the block goes in front of the area under the bar, which keeps its
// index and window row.
static void movehere(visit& v) {
  if (v.tagstart == 0) return;
  if (v.tagging) {
    refuse(v, "Error: Still in marking-mode!");
  } else if (v.tagstart <= v.curarea && v.curarea <= v.tagend) {
    refuse(v, "Error: Cursor in marked block!");
  } else {
    makemove(v, v.curarea);
    redraw(v);
  }
}

// F8: the block goes to position 1 and the bar with it, on the top row.
static void movetotop(visit& v) {
  if (v.tagstart == 0 || v.tagging) return;
  makemove(v, 1);
  v.curarea = 1;
  v.currow = 1;
  drawpage(v);
  v.movedup = true;
  drawbar(v);
}

// F9: the block goes behind the last area; the bar ends on the last area,
// on the bottom row.
static void movetoend(visit& v) {
  if (v.tagstart == 0 || v.tagging) return;
  makemove(v, static_cast<uint16_t>(v.areacount() + 1));
  v.curarea = v.areacount();
  v.currow = static_cast<uint8_t>(v.pagerows);
  drawpage(v);
  v.movedup = false;
  drawbar(v);
}

void dispatchkey(visit& v) {
  // An empty list has no area to show, tag or move: only the help and the
  // way out act on it.
  if (v.areacount() == 0 && v.key != keyf1 && v.key != keyesc) return;

  if (v.key == keyup) {
    stepup(v);
  } else if (v.key == keydown) {
    stepdown(v);
  } else if (v.key == keyleft) {
    pageup(v);
  } else if (v.key == keyright) {
    pagedown(v);
  } else if (v.key == keyhome) {
    while (v.curarea != 1) pageup(v);
  } else if (v.key == keyend) {
    while (v.curarea != v.areacount()) pagedown(v);
  } else if (v.key == keyspace) {
    tagspace(v);
    redraw(v);
  } else if (v.key == keyenter) {
    tagenter(v);
    redraw(v);
  } else if (v.key == keyf6) {
    tagclear(v);
    redraw(v);
  } else if (v.key == keyaltm) {
    movehere(v);
  } else if (v.key == keyf8) {
    movetotop(v);
  } else if (v.key == keyf9) {
    movetoend(v);
  } else if (v.key == keyf1) {
    showhelp(v);
  } else if (v.key == keyfind) {
    findarea(v);
  } else if (v.key == keyesc) {
    v.leave = true;
  } else if (v.key == keybackspace) {
    undomove(v);
  }
}

void keyturn(visit& v) {
  readkey(v);
  dispatchkey(v);
  senddrawn();
}

// The question takes single codes: an extended key arrives as its 0 and its
// scan code, and neither answers.
static bool savewanted() {
  msgbox(false);
  setfore(white);
  setback(blue);
  moveto(28, 11);
  writestr("Save changes [Y/n]");
  moveto(47, 11);
  for (;;) {
    waitkey();
    uint8_t answer = getkey();
    if (answer == keyenter || answer == 'Y' || answer == 'y') return true;
    if (answer == 'N' || answer == 'n') return false;
  }
}

// A list file changed by someone else since the load is not saved over:
// the box says so in the refusals' style, any key closes it, and the visit
// ends as after "n".
static void notsaved(const visit& v) {
  msgbox(true);
  setfore(white);
  setback(blue);
  moveto(26, 11);
  writestr(std::string(v.list.layout().listname) + " changed since");
  moveto(26, 12);
  writestr("it was loaded: not saved");
  closeonkey();
}

// The box of a save refused because the list changed: it says so and
// what changed, in a box wider than the message box, and asks whether to
// put the visit's order onto the list as it is now. Its text starts at
// column 16, inside the box at columns 14..67.
constexpr uint8_t applyleft = 14, applywidth = 54, applytext = 16;
constexpr std::size_t applyroom = 50;

static std::string howmanyareas(int n, const char* what) {
  return std::to_string(n) + (n == 1 ? " area " : " areas ") + what;
}

// What the list loaded again shows changed since the visit's load, or,
// where no area was added, removed or changed, the save's own words.
static std::string whatchanged(const reordered& r, const saveoutcome& out) {
  std::vector<std::string> parts;
  if (r.added > 0) parts.push_back(howmanyareas(r.added, "added"));
  if (r.removed > 0) parts.push_back(parts.empty() ? howmanyareas(r.removed, "removed") : std::to_string(r.removed) + " removed");
  if (r.changed > 0) parts.push_back(parts.empty() ? howmanyareas(r.changed, "changed") : std::to_string(r.changed) + " changed");
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  if (text.empty()) text = out.why;
  return text.size() <= applyroom ? text : text.substr(0, applyroom);
}

// True when the answer is to apply the order: Enter, "Y" or "y"; "N" or
// "n" is no; every other code, Esc and extended keys included, is
// ignored, as at the save question.
static bool applywanted(const visit& v, const reordered& r, const saveoutcome& out) {
  widebox(applyleft, applywidth);
  setfore(white);
  setback(blue);
  moveto(applytext, 10);
  writestr(std::string(v.list.layout().listname) + " changed since it was loaded: not saved");
  moveto(applytext, 11);
  writestr(whatchanged(r, out));
  moveto(applytext, 12);
  const std::string question = "Apply your order to the list as it is now [Y/n]";
  writestr(question);
  moveto(static_cast<uint8_t>(applytext + question.size()), 12);
  for (;;) {
    waitkey();
    uint8_t answer = getkey();
    if (answer == keyenter || answer == 'Y' || answer == 'y') return true;
    if (answer == 'N' || answer == 'n') return false;
  }
}

// The list as it is now, in the visit's order, takes the visit's place:
// no block, the bar on area 1, "Changes: Yes"; Backspace has no move of
// its own to undo.
static void takeorder(visit& v, reordered& r) {
  v.list = std::move(r.list);
  v.moves.clear();
  v.orderapplied = true;
  v.changed = true;
  v.curarea = 1;
  v.currow = 1;
  v.pagerows = v.areacount() < windowrows ? v.areacount() : windowrows;
  v.tagstart = 0;
  v.tagend = 0;
  v.tagging = false;
  // The list file may be another file now: the mark goes onto it.
  v.mark.take(v.h, v.list.sel);
  redraw(v);
}

// text cut to the width of the box's inside from column 26; a file name
// keeps its end, where its own name stands.
static std::string fitted(const std::string& text, bool keepend) {
  constexpr std::size_t room = 31;
  if (text.size() <= room) return text;
  return keepend ? "..." + text.substr(text.size() - (room - 3)) : text.substr(0, room);
}

// A save that failed before the list was replaced left both files as they
// were: the box says why and names the file, any key closes it, and the
// list comes back as it was before Esc. "Not saved:" and the reason share
// the middle row when they fit on it, else the reason has it alone.
static void savefailed(visit& v, const saveoutcome& out) {
  msgbox(true);
  setfore(white);
  setback(blue);
  // Another plintago saving the host: its words in the place of the
  // reason and the file, on two rows where they do not fit on one.
  if (!out.why.empty()) {
    const std::size_t cut = out.why.size() <= 31 ? out.why.size() : out.why.rfind(' ', 31);
    moveto(26, 10);
    writestr("Not saved:");
    moveto(26, 11);
    writestr(fitted(out.why.substr(0, cut), false));
    moveto(26, 12);
    if (cut < out.why.size()) writestr(fitted(out.why.substr(cut + 1), false));
    closeonkey();
    redraw(v);
    return;
  }
  char buf[128];
  const std::string reason = reasontext(out.err, buf, sizeof buf);
  if (reason.size() + 11 <= 31) {
    moveto(26, 11);
    writestr("Not saved: " + reason);
  } else {
    moveto(26, 10);
    writestr("Not saved:");
    moveto(26, 11);
    writestr(fitted(reason, false));
  }
  moveto(26, 12);
  writestr(fitted(out.file, true));
  closeonkey();
  redraw(v);
}

// "Please wait..." covers the question while the list is saved.
static saveoutcome save(visit& v) {
  setfore(white);
  moveto(28, 11);
  writestr("Please wait...            ");
  flushoutput();
  return saveareas(v.h, v.list, v.sys);
}

bool closevisit(visit& v, visitend& end) {
  if (!v.changed || !savewanted()) return true;
  // A signal that would end the program waits until the caller has the
  // outcome, so that the lines after the end can tell of this save too;
  // not while a box waits for a key.
  auto hold = std::make_unique<signalhold>();
  saveoutcome out = save(v);
  if (out.result == saveoutcome::failed && out.asbefore) {
    hold->release();  // a signal held meanwhile may end the program now
    savefailed(v, out);
    v.leave = false;
    return false;
  }
  if (out.result == saveoutcome::refused) {
    hold->release();  // a signal held meanwhile may end the program now
    // The list loaded again, to say what changed and to take the order;
    // one that cannot be loaded gets the note alone.
    reordered r;
    if (!reloadorder(v, r)) {
      notsaved(v);
    } else if (applywanted(v, r, out)) {
      takeorder(v, r);
      v.leave = false;
      return false;
    }
  }
  end.save = std::move(out);
  end.hold = std::move(hold);
  return true;
}

visitend editlist(host& h, seltype sel, std::string& lastfind, const savesystem& sys) {
  visitend end;
  visit v(h, sel, lastfind, sys);
  if (!openvisit(v, end.load)) return end;
  do {
    while (!v.leave) keyturn(v);
  } while (!closevisit(v, end));
  return end;
}

}  // namespace plintago
