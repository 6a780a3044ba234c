// The key reader over a real terminal: bytes typed into a pseudo-terminal,
// the codes getkey delivers, keywaiting, the pending scan code, the lone
// Esc and its timeout, and the waits. The typed bytes are waited for until
// they are on the terminal; the Esc timeout and a busy spell are let pass
// on the key reader's clock (passkeytime) rather than slept through, except
// where a wait itself is what is looked at.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/consoleprobe.h"
#include "console/keydecode.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace plintago;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

struct keyboard {
  ptypair pty;
  explicit keyboard(const char* locale = "C.UTF-8") {
    setenv("LC_ALL", locale, 1);
    ttyin = pty.slave;
    ttyout = pty.slave;
    startconsole();
    breakexits = false;
  }
  ~keyboard() { endconsole(); }
  // The bytes unread on the program's side of the terminal.
  int waiting() {
    int n = 0;
    return ioctl(pty.slave, FIONREAD, &n) == 0 ? n : -1;
  }
  // Types bytes while the program may be reading them.
  void send(std::string_view bytes) {
    ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Types bytes and waits until the terminal has them for the program.
  void type(std::string_view bytes) {
    const int before = waiting();
    send(bytes);
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (waiting() < before + static_cast<int>(bytes.size()) && std::chrono::steady_clock::now() < until) {
      pollfd p{pty.slave, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  // Everything getkey delivers for what was typed, as a waiting screen
  // looks at the keyboard, until the Esc timeout has passed without a key.
  std::vector<int> codes() {
    std::vector<int> got;
    for (;;) {
      if (keywaiting()) {
        got.push_back(getkey());
        continue;
      }
      passkeytime(std::chrono::milliseconds(escdelayms + 60));
      if (!keywaiting()) return got;
    }
  }
};

// Waits until the thread whose id is in tid (once it is there) sleeps, as
// one waiting for the terminal does, for three seconds at the most.
void waitasleep(const std::atomic<pid_t>& tid) {
  const auto until = std::chrono::steady_clock::now() + 3s;
  while ((tid == 0 || processstate(tid) != 'S') && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
}

// Runs a call that must return on its own; a call that would wait for ever
// is ended by typing a key, and the test fails.
template <typename F>
void mustreturn(keyboard& k, F call, const char* what) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(3s) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return";
    k.send("\x1b[A\x1b[A");
  }
  done.wait();
}

}  // namespace

TEST(Keys, TypedSequencesGiveTheirCodesThroughGetkey) {
  struct { const char* name; std::string bytes; std::vector<int> codes; } cases[] = {
      {"Down", "\x1b[B", {0, 80}},
      {"Down, application mode", "\x1bOB", {0, 80}},
      {"F1 and F8", "\x1bOP\x1b[19~", {0, 59, 0, 66}},
      {"Ctrl-Up", "\x1b[1;5A", {0, 141}},
      {"Alt-M", "\x1bm", {0, 50}},
      {"Alt-1", "\x1b" "1", {0, 120}},
      {"Alt-M as the eighth bit, in UTF-8", "\xc3\xad", {0, 50}},
      {"Alt-Up as ESC and a sequence", "\x1b\x1b[A", {0, 152}},
      {"lone Esc", "\x1b", {27}},
      {"CR LF", "\r\n", {13}},
      {"LF", "\n", {13}},
      {"Backspace", "\x7f", {8}},
      {"UTF-8", "\xc3\xa9", {130}},
      {"focus report, then x", "\x1b[Ix", {'x'}},
      {"Ctrl-C, Ctrl-\\", "\x03\x1c", {3, 28}},
      {"letters", "Yn", {'Y', 'n'}},
  };
  keyboard k;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k.type(c.bytes);
    EXPECT_EQ(k.codes(), c.codes);
  }
}

TEST(Keys, TheScanCodeOfAnExtendedKeyStaysPending) {
  keyboard k;
  k.type("\x1b[B");
  EXPECT_TRUE(keywaiting());
  EXPECT_EQ(getkey(), 0);
  EXPECT_TRUE(keywaiting());
  EXPECT_TRUE(keywaiting()) << "keywaiting took something away";
  // The wait returns at once and leaves the code to be read.
  mustreturn(k, waitkey, "waitkey with a scan code pending");
  EXPECT_EQ(getkey(), 80);
  EXPECT_FALSE(keywaiting());
}

TEST(Keys, ALoneEscBecomesAKeyAfterTheTimeout) {
  keyboard k;
  k.type("\x1b");
  // Just read: it may still be the start of a sequence.
  EXPECT_FALSE(keywaiting());
  passkeytime(std::chrono::milliseconds(escdelayms + 50));
  EXPECT_TRUE(keywaiting());
  EXPECT_EQ(getkey(), 27);
  EXPECT_FALSE(keywaiting());

  // getkey decides on its own, without waiting for a next key.
  k.type("\x1b");
  uint8_t code = 0;
  mustreturn(k, [&] { code = getkey(); }, "getkey after a lone Esc");
  EXPECT_EQ(code, 27);

  // Esc, a pause in which the program looks, then a sequence: two keys.
  k.type("\x1b");
  EXPECT_FALSE(keywaiting());
  passkeytime(std::chrono::milliseconds(escdelayms + 50));
  EXPECT_TRUE(keywaiting());
  k.type("\x1b[A");
  EXPECT_EQ(k.codes(), (std::vector<int>{27, 0, 72}));
}

TEST(Keys, ASequenceSplitAcrossReadsIsOneKey) {
  struct { const char* name; std::string first, rest; std::vector<int> codes; } cases[] = {
      {"CSI", "\x1b[", "1;5B", {0, 145}},
      {"SS3", "\x1bO", "P", {0, 59}},
      {"Esc alone", "\x1b", "[6~", {0, 81}},
      {"UTF-8", "\xc3", "\xbc", {129}},
  };
  keyboard k;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k.type(c.first);
    EXPECT_FALSE(keywaiting());
    k.type(c.rest);
    EXPECT_EQ(k.codes(), c.codes);
  }
}

// A key read with the start of the next one behind it, and the program
// busy with that key for longer than the Esc timeout while the rest of the
// sequence comes: the sequence is one key, not an Esc and stray letters,
// as when the whole of it had come at once.
TEST(Keys, ASequenceCutBehindAKeyWaitingIsOneKeyAfterABusySpell) {
  struct { const char* name; std::string first, rest; std::vector<int> codes; } cases[] = {
      {"Esc alone behind a letter", "a\x1b", "[B", {'a', 0, 80}},
      {"CSI behind an arrow", "\x1b[A\x1b[", "6~", {0, 72, 0, 81}},
      {"SS3 behind Enter", "\r\x1bO", "P", {13, 0, 59}},
  };
  keyboard k;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k.type(c.first);
    // The first key is read, the start of the next one with it.
    ASSERT_TRUE(keywaiting());
    passkeytime(std::chrono::milliseconds(escdelayms + 100));  // busy: nobody looks
    k.type(c.rest);
    EXPECT_EQ(k.codes(), c.codes);
  }
}

TEST(Keys, OutsideUtf8HighBytesAreKeysOfTheirOwn) {
  keyboard k("C");
  k.type("\xc3\xa9");
  EXPECT_EQ(k.codes(), (std::vector<int>{195, 169}));
  k.type("\xed");  // Alt-M with Alt as the eighth bit
  EXPECT_EQ(k.codes(), (std::vector<int>{0, 50}));
}

TEST(Keys, WaitkeyReturnsWhenAKeyComesAndTakesNothing) {
  keyboard k;
  std::atomic<pid_t> waiter{0};
  std::thread typist([&] {
    waitasleep(waiter);
    k.send("x");
  });
  mustreturn(k, [&] {
    waiter = gettid();
    waitkey();
  }, "waitkey");
  typist.join();
  EXPECT_TRUE(keywaiting());
  EXPECT_EQ(getkey(), 'x');
}

TEST(Keys, KeysPressedDuringSleepmsStayQueued) {
  keyboard k;
  const std::atomic<pid_t> sleeper{gettid()};
  std::thread typist([&] {
    waitasleep(sleeper);
    k.send("ab\x1b[A");
  });
  sleepms(120);
  typist.join();
  EXPECT_EQ(k.codes(), (std::vector<int>{'a', 'b', 0, 72}));
}

// A long typed-ahead burst, read while it is still being typed: every key
// arrives whole and in order, also those whose bytes the terminal hands
// over in two reads, and also after the reader has dropped the bytes it
// took from the front of its input.
TEST(Keys, ALongBurstOfTypedAheadKeysArrivesWholeAndInOrder) {
  keyboard k;
  const std::string pattern = "\x1b[B" "x" "\xc3\xa9" "\x1b[19~" "\x1bm";  // 13 bytes, 5 keys
  const std::vector<int> patterncodes = {0, 80, 'x', 130, 0, 66, 0, 50};
  constexpr int repeats = 20000;
  std::string burst;
  for (int i = 0; i < repeats; ++i) burst += pattern;
  // The typist gives up once the reader has, instead of waiting for room.
  std::atomic<bool> stop{false};
  std::thread typist([&] {
    size_t done = 0;
    while (done < burst.size() && !stop) {
      pollfd p{k.pty.master, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = write(k.pty.master, burst.data() + done, std::min<size_t>(4096, burst.size() - done));
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  });
  const size_t want = patterncodes.size() * repeats;
  std::vector<int> got;
  auto until = std::chrono::steady_clock::now() + 60s;
  while (got.size() < want && std::chrono::steady_clock::now() < until) {
    if (keywaiting())
      got.push_back(getkey());
    else
      std::this_thread::sleep_for(1ms);
  }
  stop = true;
  typist.join();
  ASSERT_EQ(got.size(), want);
  for (size_t i = 0; i < want; ++i)
    ASSERT_EQ(got[i], patterncodes[i % patterncodes.size()]) << "code " << i << " of " << want;
  EXPECT_FALSE(keywaiting());
}

// Ctrl-L draws the screen again, as in every terminal program, and the
// key reader delivers nothing for it: not alone, not between other keys.
TEST(Keys, CtrlLDeliversNoCodeAndDrawsTheScreenAgain) {
  keyboard k;
  setfore(yellow);
  setback(blue);
  clearscreen();
  moveto(5, 3);
  writestr("kept");
  moveto(1, 2);
  EXPECT_FALSE(keywaiting());
  k.pty.drain(50);
  k.type("\x0c");
  EXPECT_EQ(k.codes(), std::vector<int>{});
  // The picture went out again, whole, from the record.
  vtscreen s;
  s.feed(k.pty.drain(100));
  EXPECT_EQ(s.text(5, 3, 4), "kept");
  EXPECT_EQ(s.at(5, 3).bg, ansi(blue));
  EXPECT_EQ(s.at(80, 25).bg, ansi(blue));
  EXPECT_EQ(s.cursorcol(), 1);
  EXPECT_EQ(s.cursorrow(), 2);
  k.type("a\x0c\x0c" "b\x0c");
  EXPECT_EQ(k.codes(), (std::vector<int>{'a', 'b'}));
}

// The CR and the LF of one Enter may come in two reads: an LF read within
// the Esc timeout of the CR that ended the read before is that Enter's and
// delivers nothing. An LF later, or behind anything but a CR, is Enter.
TEST(Keys, AnLfReadJustAfterTheCrOfAnEnterIsPartOfIt) {
  struct { const char* name; std::string first; std::chrono::milliseconds pause; std::string second; std::vector<int> codes; } cases[] = {
      {"CR LF in one read", "\r\n", 0ms, "", {13}},
      {"CR, then LF in the next read", "\r", 0ms, "\n", {13}},
      {"CR, then LF and a key in the next read", "\r", 0ms, "\nx", {13, 'x'}},
      {"CR, then LF after the timeout", "\r", std::chrono::milliseconds(escdelayms + 50), "\n", {13, 13}},
      {"LF alone", "\n", 0ms, "", {13}},
      {"a letter, then LF", "a", 0ms, "\n", {'a', 13}},
      {"LF, then LF", "\n", 0ms, "\n", {13, 13}},
  };
  keyboard k;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k.type(c.first);
    std::vector<int> got;
    // The first part is read and its key taken, as a waiting screen does.
    auto until = std::chrono::steady_clock::now() + 1s;
    while (got.empty() && std::chrono::steady_clock::now() < until) {
      if (keywaiting())
        got.push_back(getkey());
      else
        std::this_thread::sleep_for(1ms);
    }
    passkeytime(c.pause);
    if (!c.second.empty()) k.type(c.second);
    for (int code : k.codes()) got.push_back(code);
    EXPECT_EQ(got, c.codes);
  }
}

// Keys typed while the program is busy wait in the terminal until it reads
// again, and it cannot tell when they came. An Esc that ends what it reads
// is then the Esc key when the next byte comes only in a later read, also
// within the Esc timeout of that read, unless the byte begins a CSI or SS3
// sequence, which still joins it. Typed while the program looks, Esc and a
// letter within the timeout stay the Alt key.
TEST(Keys, AnEscTypedDuringABusySpellIsTheEscKeyUnlessASequenceFollows) {
  struct {
    const char* name;
    bool busy;  // the Esc waits while the program does something else
    std::string rest;
    std::vector<int> codes;
  } cases[] = {
      {"Esc, then m", true, "m", {27, 'm'}},
      {"Esc, then Esc", true, "\x1b", {27, 27}},
      {"Esc, then Enter", true, "\r", {27, 13}},
      {"an arrow cut after its Esc", true, "[A", {0, 72}},
      {"F1 cut after its Esc", true, "OP", {0, 59}},
      {"Esc and m typed while the program looks", false, "m", {0, 50}},
  };
  keyboard k;
  const std::atomic<pid_t> reader{gettid()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(keywaiting());  // the program looks, and finds nothing
    k.type("\x1b");
    if (c.busy) passkeytime(300ms);  // busy: nobody looks
    std::vector<int> got;
    auto rest = std::async(std::launch::async, [&] {
      waitasleep(reader);
      k.send(c.rest);
    });
    // The program reads the Esc and waits for what may follow it; the rest
    // comes once it waits, well within the Esc timeout of that read.
    got.push_back(getkey());
    rest.wait();
    for (int code : k.codes()) got.push_back(code);
    EXPECT_EQ(got, c.codes);
  }
}
