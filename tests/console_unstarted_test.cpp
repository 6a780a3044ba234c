// The screen operations in a process that never called startconsole, as
// the area-file tests use them in their children: bytes go to ttyout and
// the position is unknown until the first moveto. This file holds one test
// so that its process starts with the layer untouched.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "console/console.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace plintago;
using namespace testing_support;

TEST(Unstarted, WritesGoOutAtTheCursorAndMovetoPlacesThem) {
  ptypair pty;
  setenv("LC_ALL", "C.UTF-8", 1);
  ttyin = pty.slave;
  ttyout = pty.slave;
  writestr("at the cursor");
  moveto(3, 4);
  setfore(yellow);
  setback(red);
  writestr("hi \xc4");
  vtscreen s;
  s.feed(pty.drain());
  EXPECT_EQ(s.rowtext(1), "at the cursor");
  EXPECT_EQ(s.text(3, 4, 4), "hi \u2500");
  EXPECT_EQ(s.at(3, 4).fg, ansi(yellow));
  EXPECT_EQ(s.at(3, 4).bg, ansi(red));
  EXPECT_EQ(s.cursorcol(), 7);
  EXPECT_EQ(s.cursorrow(), 4);
  // endconsole, as a child's exit path runs it, only resets the colours.
  endconsole();
  EXPECT_EQ(pty.drain(), "\x1b[0m");
}
