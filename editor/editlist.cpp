// One visit of an area list: the fresh state, the key loop with its key
// table, the refusals of Alt-M, and the exit path with the save question,
// the note of a save refused and the note of a save that failed.
#include <string>
#include <string_view>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/savenotes.h"
#include "console/console.h"
#include "console/fatal.h"
#include "console/keys.h"
#include "editor/editor.h"

namespace plintago {

void openvisit() {
  changed = false;
  pagerows = windowrows;
  tagstart = 0;
  tagend = 0;
  tagging = false;
  movedup = true;
  leave = false;
  loadareas();
  curarea = 1;
  currow = 1;
  if (areacount < windowrows) pagerows = areacount;
  drawscreen();
}

void readkey() {
  moveto(1, 2);
  waitkey();
  key = getkey();
  if (key == keyextended && keywaiting()) key = getkey();
  if (key == keypgdn) key = keyright;  // PgDn acts as Right
  if (key == keypgup) key = keyleft;   // PgUp acts as Left
}

// Alt-M is refused while marking or with the bar inside the block. The box
// closes on exactly one code, so the scan code of an extended key that
// closes it is the next turn's key.
static void refuse(std::string_view message) {
  msgbox(true);
  setfore(white);
  setback(blue);
  moveto(26, 11);
  writestr(message);
  closeonkey();
  redraw();  // the page repainted removes the box
}

// Alt-M: the block goes in front of the area under the bar, which keeps its
// index and window row.
static void movehere() {
  if (tagstart == 0) return;
  if (tagging) {
    refuse("Error: Still in marking-mode!");
  } else if (tagstart <= curarea && curarea <= tagend) {
    refuse("Error: Cursor in marked block!");
  } else {
    changed = true;
    moveblock();
    redraw();
  }
}

// F8: the block goes to position 1 and the bar with it, on the top row.
static void movetotop() {
  if (tagstart == 0 || tagging) return;
  changed = true;
  curarea = 1;
  moveblock();
  currow = 1;
  drawpage();
  movedup = true;
  drawbar();
}

// F9: the block goes behind the last area; the bar ends on the last area,
// on the bottom row.
static void movetoend() {
  if (tagstart == 0 || tagging) return;
  changed = true;
  curarea = static_cast<uint16_t>(areacount + 1);
  moveblock();
  curarea = areacount;
  currow = static_cast<uint8_t>(pagerows);
  drawpage();
  movedup = false;
  drawbar();
}

void dispatchkey() {
  // An empty list has no area to show, tag or move: only the help and the
  // way out act on it.
  if (areacount == 0 && key != keyf1 && key != keyesc) return;

  if (key == keyup) {
    stepup();
  } else if (key == keydown) {
    stepdown();
  } else if (key == keyleft) {
    pageup();
  } else if (key == keyright) {
    pagedown();
  } else if (key == keyhome) {
    while (curarea != 1) pageup();
  } else if (key == keyend) {
    while (curarea != areacount) pagedown();
  } else if (key == keyspace) {
    tagspace();
    redraw();
  } else if (key == keyenter) {
    tagenter();
    redraw();
  } else if (key == keyf6) {
    tagclear();
    redraw();
  } else if (key == keyaltm) {
    movehere();
  } else if (key == keyf8) {
    movetotop();
  } else if (key == keyf9) {
    movetoend();
  } else if (key == keyf1) {
    showhelp();
  } else if (key == keyesc) {
    leave = true;
  }
}

void keyturn() {
  readkey();
  dispatchkey();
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
static void notsaved() {
  msgbox(true);
  setfore(white);
  setback(blue);
  moveto(26, 11);
  writestr(std::string(listname()) + " changed since");
  moveto(26, 12);
  writestr("it was loaded: not saved");
  closeonkey();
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
static void savefailed() {
  msgbox(true);
  setfore(white);
  setback(blue);
  char buf[128];
  const std::string reason = reasontext(saveerror, buf, sizeof buf);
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
  writestr(fitted(saveerrorfile, true));
  closeonkey();
  redraw();
}

// "Please wait..." covers the question while the list is saved.
static void save() {
  setfore(white);
  moveto(28, 11);
  writestr("Please wait...            ");
  flushoutput();
  saveareas();
}

// The entries belong to this visit alone, saved or not.
static void freeentries() {
  for (int i = 1; i <= areacount; ++i) {
    delete areas[i];
    areas[i] = nullptr;
  }
}

bool closevisit() {
  if (changed && savewanted()) {
    save();
    if (saveerror != 0) {
      savefailed();
      leave = false;
      return false;
    }
    if (listchanged)
      notsaved();
    else
      notesaved();
  }
  freeentries();
  return true;
}

void editlist() {
  openvisit();
  do {
    while (!leave) keyturn();
  } while (!closevisit());
}

}  // namespace plintago
