// The built program on a terminal that reads its output late: End and
// Home over 15000 areas go out as their last page, and a terminal that
// stops reading while keys keep coming gets, once it reads again, the
// screen the keys lead to, with every key taken, and not every page drawn
// meanwhile; a resize meanwhile ends in the screen drawn anew.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/slowreader.h"
#include "support/vtscreen.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

std::string makehost(const tempdir& dir, int areas) {
  std::string mk = std::string(MKHOST_BIN) + " " + dir.path + " " + std::to_string(areas) + " 5";
  EXPECT_EQ(std::system(mk.c_str()), 0);
  return dir.path;
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The number in the first column of window row r (screen row r + 4).
std::string numberat(const vtscreen& s, int r) { return trim(s.text(2, r + 4, 5)); }

// The bar (yellow on blue) stands on window row `row` over area `area`, and
// the cursor is back on the title line: the program waits for a key.
bool barat(const vtscreen& s, int row, int area) {
  return s.at(2, row + 4).bg == ansi(1) && s.at(2, row + 4).fg == ansi(14) && numberat(s, row) == std::to_string(area) &&
         s.cursorcol() == 1 && s.cursorrow() == 2;
}

// Window rows 1..19 show the areas from `top` on, one a row.
::testing::AssertionResult pagefrom(const vtscreen& s, int top) {
  for (int r = 1; r <= 19; ++r)
    if (numberat(s, r) != std::to_string(top + r - 1))
      return ::testing::AssertionFailure() << "window row " << r << " shows " << numberat(s, r) << ", not "
                                           << top + r - 1 << "\n" << s.dump();
  return ::testing::AssertionSuccess();
}

// The first cell of the top-left 80 x 25 where two screens differ, or "".
std::string firstdiff(const vtscreen& a, const vtscreen& b) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      cell x = a.at(c, r), y = b.at(c, r);
      if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg || x.blink != y.blink)
        return "cell (" + std::to_string(c) + ", " + std::to_string(r) + ") shows '" + utf8(x.ch) + "', not '" +
               utf8(y.ch) + "'\n" + a.dump();
    }
  if (a.cursorcol() != b.cursorcol() || a.cursorrow() != b.cursorrow()) return "the cursor differs";
  return "";
}

// How often what occurs in in.
std::size_t count(const std::string& in, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

// The program on a list of `areas`, opened, the bar on area 1.
void openlist(ptyprog& p) {
  ASSERT_TRUE(p.waitfor(menuready)) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 1, 1); })) << p.screen().dump();
  p.settle(50);
}

// n Down keys, sent over about ms milliseconds in ten runs.
void downs(ptyprog& p, int n, int ms) {
  for (int run = 0; run < 10; ++run) {
    std::string keys;
    for (int i = run * n / 10; i < (run + 1) * n / 10; ++i) keys += keys::down;
    p.send(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms / 10));
  }
}

// On a terminal that keeps reading: the list opened, the bar a page down
// and then 10 Downs that each move the list; perkey gets the bytes of one
// of them. The bar ends on area 29.
void downcost(ptyprog& ref, size_t& perkey) {
  openlist(ref);
  ref.send(keys::pgdn);
  ASSERT_TRUE(ref.waitfor([](const vtscreen& s) { return barat(s, 19, 19); })) << ref.screen().dump();
  ref.settle(50);
  ref.clearoutput();
  for (int i = 0; i < 10; ++i) {
    ref.send(keys::down);
    ASSERT_TRUE(ref.waitfor([i](const vtscreen& s) { return barat(s, 19, 20 + i); })) << ref.screen().dump();
  }
  ref.settle(50);
  perkey = ref.output().size() / 10;
}

}  // namespace

// End from area 1 pages through all 15000 areas and Home back; what comes
// out is the page each ends on, not the 790 pages drawn on the way.
TEST(Slowterminal, EndAndHomeOn15000AreasEndOnTheRightPageWithTheRightBar) {
  tempdir host;
  ptyprog p({PLINTAGO_BIN}, progenv(makehost(host, 15000).c_str()));
  openlist(p);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    p.clearoutput();
    p.send(keys::end);
    ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 19, 15000); })) << p.screen().dump();
    p.settle(100);
    EXPECT_TRUE(pagefrom(p.screen(), 14982));
    EXPECT_TRUE(barat(p.screen(), 19, 15000));
    EXPECT_EQ(trim(p.screen().text(52, 24, 4)), "0") << "a block appeared";
    // Two pages' worth at most (a page drawn whole is under 4 KB).
    EXPECT_LT(p.output().size(), 8000u);

    p.clearoutput();
    p.send(keys::home);
    ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 1, 1); })) << p.screen().dump();
    p.settle(100);
    EXPECT_TRUE(pagefrom(p.screen(), 1));
    EXPECT_TRUE(barat(p.screen(), 1, 1));
    EXPECT_LT(p.output().size(), 8000u);
  }
}

// The terminal stops reading for 2 s while 300 Down keys arrive, each
// moving the list by one area. Once it reads again it shows exactly what
// a terminal that kept reading shows after the same keys: every key was
// taken, in order. What it is sent is bounded by what the terminal held
// when it stopped, not by the 300 pages drawn.
TEST(Slowterminal, AReaderThatStallsWhileKeysArriveGetsTheFinalScreenExact) {
  tempdir host;
  const std::string dir = makehost(host, 15000);
  // What the same keys give on a terminal that keeps reading.
  ptyprog ref({PLINTAGO_BIN}, progenv(dir.c_str()));
  size_t perkey = 0;
  ASSERT_NO_FATAL_FAILURE(downcost(ref, perkey));
  for (int i = 0; i < 300; ++i) ref.send(keys::down);
  ASSERT_TRUE(ref.waitfor([](const vtscreen& s) { return barat(s, 19, 329); })) << ref.screen().dump();
  ref.settle(100);

  // A host of its own, alike: a second copy on the reference's host
  // would first be told that the list is open there.
  tempdir ownhost;
  ptyprog p({PLINTAGO_BIN}, progenv(makehost(ownhost, 15000).c_str()));
  openlist(p);
  p.send(keys::pgdn);
  for (int i = 0; i < 10; ++i) p.send(keys::down);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 19, 29); })) << p.screen().dump();
  p.settle(50);
  p.clearoutput();
  downs(p, 300, 2000);  // nobody reads meanwhile
  EXPECT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 19, 329); }, 10000)) << p.screen().dump();
  p.settle(200);
  EXPECT_EQ(firstdiff(p.screen(), ref.screen()), "");
  EXPECT_TRUE(pagefrom(p.screen(), 311));
  // Far less than every one of the 300 pages.
  EXPECT_LT(p.output().size(), 300 * perkey / 3) << "a Down costs " << perkey << " bytes";
}

// A resize while the terminal is not reading and the program holds back
// its output: once the terminal reads again it shows the screen drawn
// anew for its new size, the keys of the stall taken.
TEST(Slowterminal, AResizeWhileOutputIsHeldBackEndsInTheScreenDrawnAnew) {
  tempdir host;
  const std::string dir = makehost(host, 15000);
  ptyprog ref({PLINTAGO_BIN}, progenv(dir.c_str()), 100, 30);
  openlist(ref);
  for (int i = 0; i < 300; ++i) ref.send(keys::down);
  ASSERT_TRUE(ref.waitfor([](const vtscreen& s) { return barat(s, 19, 301); })) << ref.screen().dump();
  ref.settle(100);

  // A host of its own, alike: a second copy on the reference's host
  // would first be told that the list is open there.
  tempdir ownhost;
  ptyprog p({PLINTAGO_BIN}, progenv(makehost(ownhost, 15000).c_str()));
  openlist(p);
  downs(p, 150, 1000);  // nobody reads meanwhile
  p.resizenow(100, 30);
  downs(p, 150, 1000);
  EXPECT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 19, 301); }, 10000)) << p.screen().dump();
  p.settle(200);
  EXPECT_EQ(firstdiff(p.screen(), ref.screen()), "");
  for (int r = 1; r <= 30; ++r)
    for (int c = 1; c <= 100; ++c) {
      if (r <= 25 && c <= 80) continue;
      ASSERT_EQ(p.screen().at(c, r).ch, U' ') << "(" << c << ", " << r << ")";
      ASSERT_EQ(p.screen().at(c, r).bg, defaultcolour) << "(" << c << ", " << r << ")";
    }
}

// 2000 Down keys typed at once: every one is taken, in turn, and the
// screen they lead to is sent, not the 2000 screens between them.
TEST(Slowterminal, KeysTypedAtOnceAreAllTakenAndOnlyTheirLastScreenIsSent) {
  tempdir host;
  ptyprog p({PLINTAGO_BIN}, progenv(makehost(host, 15000).c_str()));
  openlist(p);
  p.clearoutput();
  std::string keys;
  for (int i = 0; i < 2000; ++i) keys += keys::down;
  std::thread typist([&] { p.send(keys); });
  EXPECT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 19, 2001); }, 20000)) << p.screen().dump();
  typist.join();
  p.settle(200);
  EXPECT_TRUE(barat(p.screen(), 19, 2001));
  EXPECT_TRUE(pagefrom(p.screen(), 1983));
  // A page drawn whole is under 4 KB; every key drawn would be 2000 pages.
  EXPECT_LT(p.output().size(), 40000u);
}

// Down held at 30 keys a second on a terminal read at 5 KB/s that answers
// where its cursor stands, as real ones do: the program sends a frame,
// asks, and sends the next only once the terminal has answered. Every key
// is taken (the bar ends one area further per key, the screen that of a
// terminal that keeps up), no answer is taken for a key, and far fewer
// bytes go out than every Down drawn, or than the link would have carried
// had the program filled the terminal's buffer.
TEST(Slowterminal, ATerminalThatAnswersIsSentOneFrameAtATimeAndEveryKeyIsTaken) {
  tempdir host;
  const std::string dir = makehost(host, 15000);
  constexpr int keycount = 60;
  ptyprog ref({PLINTAGO_BIN}, progenv(dir.c_str()));
  size_t perkey = 0;
  ASSERT_NO_FATAL_FAILURE(downcost(ref, perkey));
  for (int i = 10; i < keycount; ++i) ref.send(keys::down);
  ASSERT_TRUE(ref.waitfor([](const vtscreen& s) { return barat(s, 19, 19 + keycount); })) << ref.screen().dump();
  ref.settle(100);

  // A host of its own, alike: a second copy on the reference's host
  // would first be told that the list is open there.
  tempdir ownhost;
  ptyprog p({PLINTAGO_BIN}, progenv(makehost(ownhost, 15000).c_str()));
  p.answer();
  openlist(p);
  p.send(keys::pgdn);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barat(s, 19, 19); })) << p.screen().dump();
  p.settle(50);
  p.clearoutput();
  slowreader link(p, 5000);
  std::thread typist([&] {
    for (int i = 0; i < keycount; ++i) {
      p.send(keys::down);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  });
  const bool done = link.readuntil([](const vtscreen& s) { return barat(s, 19, 19 + keycount); }, 20000);
  typist.join();
  ASSERT_TRUE(done) << p.screen().dump();
  p.settle(200);
  EXPECT_EQ(firstdiff(p.screen(), ref.screen()), "");
  EXPECT_TRUE(pagefrom(p.screen(), keycount + 1));
  EXPECT_NE(link.taken.find("\x1b[6n"), std::string::npos) << "the terminal was never asked";
  // Every Down drawn would be keycount * perkey; a program that filled
  // the terminal's buffer would send at least that buffer's 20 KB.
  EXPECT_LT(link.taken.size(), keycount * perkey / 2) << "a Down costs " << perkey << " bytes";
}

// SIGTERM ends the program right after a quick run of pages, on a
// terminal read at 20 KB/s that has answered before: the answer to the
// last question, which comes only once the terminal has read everything
// before it, is waited for, so that it never reaches the shell as typed
// text. The program runs under a shell, which keeps the terminal after
// it; nothing the terminal answers reaches that shell.
TEST(Slowterminal, TheEndWaitsForTheAnswerStillOwedSoThatNoneReachesTheShell) {
  tempdir host;
  std::vector<std::string> env = progenv(makehost(host, 15000).c_str());
  env.push_back(std::string("P=") + PLINTAGO_BIN);
  ptyprog p({"/bin/sh", "-c", "\"$P\"; sleep 3"}, env);
  p.answer();
  openlist(p);
  const std::string children =
      readfile("/proc/" + std::to_string(p.childpid()) + "/task/" + std::to_string(p.childpid()) + "/children");
  const pid_t program = static_cast<pid_t>(std::atoi(children.c_str()));
  ASSERT_GT(program, 0) << "the program under the shell was not found";
  slowreader link(p, 20000);
  // A first quick run of pages, read as it comes: the terminal is asked
  // and answers, so the program knows it answers.
  for (int i = 0; i < 12; ++i) {
    p.send(keys::pgdn);
    link.readuntil([](const vtscreen&) { return false; }, 15);
  }
  link.readuntil([](const vtscreen&) { return false; }, 500);
  ASSERT_NE(link.taken.find("\x1b[6n"), std::string::npos) << "the terminal was never asked";
  // A second run while the terminal reads nothing: the question behind it
  // is still out when SIGTERM comes; the terminal reads on meanwhile.
  for (int i = 0; i < 12; ++i) {
    p.send(keys::pgup);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const std::size_t asked = count(link.taken, "\x1b[6n");
  // From here the answers take 200 ms to come back, as over a link with
  // that round trip.
  p.answer(false);
  kill(program, SIGTERM);
  link.readuntil([](const vtscreen&) { return false; }, 200);
  p.answer();
  p.sendanswers();
  const std::size_t ended = link.taken.size();
  link.readuntil([&](const vtscreen&) { return kill(program, 0) != 0; }, 15000);
  link.readuntil([](const vtscreen&) { return false; }, 300);
  ASSERT_GT(count(link.taken, "\x1b[6n"), asked) << "no question was out at the end";
  // An answer that came after the terminal was given back would be the
  // shell's input now, echoed as typed text ("^[[2;1R").
  EXPECT_EQ(link.taken.find("^[[", ended), std::string::npos)
      << "an answer was left for the shell: " << link.taken.substr(ended);
}
