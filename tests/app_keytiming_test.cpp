// The key reader's timing seen from a terminal: a sequence whose Esc was
// read at the end of a busy spell still gets its whole Esc timeout, and
// the CR and LF of one Enter are one Enter even when they come in two
// reads. The program runs on a clock the test moves on (support/fakeclock.h):
// where a key is to come some time after another, that time is let pass
// on the program's clock just before the key is sent, not slept through,
// and a program waiting meanwhile has looked at its clock again before
// the key comes.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/fakeclock.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;
using namespace std::chrono_literals;
using steadyclock = std::chrono::steady_clock;

namespace {


// The number of the area under the bar (yellow on blue or green), or ""
// when no bar is shown.
std::string barnumber(const vtscreen& s) {
  for (int row = 5; row <= 23; ++row) {
    cell c = s.at(2, row);
    if (c.fg == ansi(14) && (c.bg == ansi(1) || c.bg == ansi(2))) {
      std::string t = s.text(2, row, 6);
      size_t from = t.find_first_not_of(' ');
      return from == std::string::npos ? "" : t.substr(from, t.find_last_not_of(' ') + 1 - from);
    }
  }
  return "";
}

// The bytes the process has read so far, from the terminal and from files
// alike (the program reads no file while it shows a list); -1 when it
// cannot be known.
long long bytesread(pid_t pid) {
  std::string io;
  try {
    io = readfile("/proc/" + std::to_string(pid) + "/io");
  } catch (...) {
    return -1;
  }
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// Sends bytes and waits until the program has read them all, so that what
// is sent next comes in a later read.
bool sendread(ptyprog& p, const std::string& bytes) {
  const long long before = bytesread(p.childpid());
  p.send(bytes);
  const auto until = steadyclock::now() + 5s;
  while (bytesread(p.childpid()) < before + static_cast<long long>(bytes.size())) {
    if (before < 0 || steadyclock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string makehost(const tempdir& dir, int areas) {
  std::string mk = std::string(MKHOST_BIN) + " " + dir.path + " " + std::to_string(areas) + " 5";
  EXPECT_EQ(std::system(mk.c_str()), 0);
  return dir.path;
}

}  // namespace

// End on 15000 areas pages through the whole list; with the terminal not
// read meanwhile, the program is busy for as long as nobody reads. An Esc
// arrives at the end of that spell and the rest of the Up key 70 ms later,
// within the Esc timeout of the moment the Esc could be read: the bar
// moves up, and the list is not left.
TEST(Keytiming, AnArrowWhoseEscCameAtTheEndOfABusySpellIsStillTheArrow) {
  tempdir host;
  fakeclock clock;
  ptyprog p({PLINTAGO_BIN}, clock.env(progenv(makehost(host, 15000).c_str())));
  ASSERT_TRUE(p.waitfortext("Exit program")) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
  p.settle(100);
  ASSERT_EQ(barnumber(p.screen()), "1");
  // The bytes of End from area 1, to know when its spell is near its end.
  p.clearoutput();
  p.send(keys::end);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barnumber(s) == "15000"; })) << p.screen().dump();
  p.settle(100);
  const size_t endbytes = p.output().size();
  p.send(keys::home);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barnumber(s) == "1"; })) << p.screen().dump();
  p.settle(100);

  p.send(keys::end);
  // Once the program keeps sleeping, it waits for room to write. This wait
  // and the reads below stay in real time: they are the terminal taking
  // the program's output, which no clock of the program's can stand for.
  ASSERT_TRUE(stalls(p.childpid(), 5, 20, 300)) << "the output did not stall";
  // The spell ends: the terminal is read again, fast, and what it shows is
  // looked at later. The Esc comes as the last pages go out, and once the
  // output has come to rest the program waits for the rest of the key.
  std::string held;
  auto readsome = [&](int ms) {
    pollfd pf{p.masterfd(), POLLIN, 0};
    if (poll(&pf, 1, ms) <= 0) return false;
    char buf[65536];
    ssize_t n = read(p.masterfd(), buf, sizeof buf);
    if (n > 0) held.append(buf, static_cast<size_t>(n));
    return n > 0;
  };
  const auto until = steadyclock::now() + 10s;
  const size_t nearend = endbytes - endbytes / 50;
  while (held.size() < nearend && steadyclock::now() < until) readsome(10);
  ASSERT_GE(held.size(), nearend) << "End did not reach its last pages";
  p.send("\x1b");
  const auto esc = steadyclock::now();
  auto quietsince = steadyclock::now();
  while (steadyclock::now() - quietsince < 15ms) {
    ASSERT_LT(steadyclock::now() - esc, 65ms) << "the spell did not end in time";
    if (readsome(2)) quietsince = steadyclock::now();
  }
  // The rest of the key 70 ms after the Esc: what of that has not passed
  // in the reading passes on the program's clock.
  clock.pass(esc + 70ms - steadyclock::now());
  ASSERT_TRUE(clock.wake(p.childpid())) << "the program did not wake";
  p.send("[A");
  p.scribble(held);
  EXPECT_TRUE(p.waitfor([](const vtscreen& s) { return barnumber(s) == "14999"; }, 3000)) << p.screen().dump();
  p.settle(200);
  EXPECT_EQ(barnumber(p.screen()), "14999");
  EXPECT_EQ(p.screen().dump().find("Exit program"), std::string::npos) << "the list was left";
}

// A terminal in newline mode, a slow serial line or an ssh hop may hand
// over the CR and the LF of one Enter in two reads: the LF read within the
// Esc timeout of the CR is that Enter's. In the menu the Enter opens the
// file areas; an LF taken for a second Enter would tag area 1. A lone LF
// is Enter.
TEST(Keytiming, CrAndLfOfOneEnterAreOneEnterAlsoInTwoReads) {
  struct entercase {
    const char* name;
    std::string first, second;  // the second part after the list shows
    std::chrono::milliseconds later;
    const char* tagged;
  };
  const entercase cases[] = {
      {"CR LF in one read", "\r\n", "", 0ms, "Tagged:    0"},
      {"CR, then LF in the next read", "\r", "\n", 0ms, "Tagged:    0"},
      {"LF alone opens the list", "\n", "", 0ms, "Tagged:    0"},
      {"CR, then an LF after the timeout is Enter", "\r", "\n", 300ms, "Tagged:    1"},
  };
  tempdir host;
  const std::string dir = makehost(host, 40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeclock clock;
    ptyprog p({PLINTAGO_BIN}, clock.env(progenv(dir.c_str())));
    ASSERT_TRUE(p.waitfortext("Exit program")) << p.screen().dump();
    p.settle(50);
    p.send(c.first);
    ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
    if (!c.second.empty()) {
      if (c.later > 0ms) {
        clock.pass(c.later);
        ASSERT_TRUE(clock.wake(p.childpid())) << "the program did not wake";
      }
      p.send(c.second);
    }
    p.waitfortext(c.tagged, 1000);
    p.settle(200);
    EXPECT_NE(p.screen().dump().find(c.tagged), std::string::npos) << p.screen().dump();
  }
}

// Keys typed while the program pages through 15000 areas again and again
// wait until it reads: an Esc at their end, and 60 ms later the next
// byte, in a later read. Read long after the Esc came, a letter is a key
// of its own behind the Esc key (Esc leaves the list, and the "m" does not
// turn it into Alt-M, which would move the tagged block), while the rest
// of an arrow still joins its Esc.
TEST(Keytiming, AnEscTypedDuringABusySpellIsEscUnlessTheRestOfASequenceFollows) {
  struct { const char* name; std::string rest; bool leaves; } cases[] = {
      {"Esc, then m", "m", true},
      {"an arrow cut after its Esc", "[A", false},
  };
  tempdir host;
  const std::string dir = makehost(host, 15000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeclock clock;
    ptyprog p({PLINTAGO_BIN}, clock.env(progenv(dir.c_str())));
    ASSERT_TRUE(p.waitfortext("Exit program")) << p.screen().dump();
    p.send(keys::enter);
    ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
    // Area 2 tagged, the bar on area 1.
    p.send(keys::down + keys::space + keys::space + keys::up);
    ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return barnumber(s) == "1" && s.dump().find("Tagged:    1") != std::string::npos; }))
        << p.screen().dump();
    p.settle(100);
    // Long enough a spell, even for a program that pages quickly, to
    // outlast the Esc timeout well.
    std::string busy;
    for (int i = 0; i < 160; ++i) busy += keys::end + keys::home;
    // The next byte 60 ms after the Esc, and in a later read: once the
    // program has read the keys up to the Esc, and while it is busy with
    // them, so that no wait of its is to be woken.
    ASSERT_TRUE(sendread(p, busy + keys::end + "\x1b")) << "the keys were not read";
    clock.pass(60ms);
    p.send(c.rest);
    if (c.leaves) {
      EXPECT_TRUE(p.waitfortext("Exit program", 5000)) << p.screen().dump();
    } else {
      EXPECT_TRUE(p.waitfor([](const vtscreen& s) { return barnumber(s) == "14999"; }, 5000)) << p.screen().dump();
    }
    p.settle(300);
    EXPECT_EQ(p.screen().dump().find("Changes: Yes"), std::string::npos) << "the block was moved";
    EXPECT_EQ(p.screen().dump().find("Exit program") != std::string::npos, c.leaves) << p.screen().dump();
  }
}
