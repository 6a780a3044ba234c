// Steps through the editor that tests take on the way to what they check,
// with the keys a terminal sends, each waited for on the screen.
#pragma once

#include <gtest/gtest.h>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

namespace testing_support {

// The menu is on the screen: its last entry is there.
inline bool menushown(const vtscreen& s) { return s.text(34, 13, 12) == "Exit program"; }
// The menu is drawn whole and waits for a key: the cursor is back on row 2.
inline bool menuready(const vtscreen& s) { return menushown(s) && s.cursorrow() == 2; }

// In a list the menu has just opened: area 1 tagged and moved to the end
// (Enter, F9), the list left with Esc and the save answered with Enter. A
// step that does not come is a fatal failure: call it inside
// ASSERT_NO_FATAL_FAILURE, so that the test ends there as well.
inline void savefirsttoend(ptyprog& p) {
  using namespace keys;
  ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
  p.send(enter + f9);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; })) << p.screen().dump();
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Save changes [Y/n]")) << p.screen().dump();
  p.send(enter);
}

}  // namespace testing_support
