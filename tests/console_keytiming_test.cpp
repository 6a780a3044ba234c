// The key reader's timing, driven by the moments it is given instead of a
// clock: a lone Esc and its timeout, a sequence cut between reads, an Esc
// typed during a busy spell, the LF of a CR LF in a later read. Nothing
// here sleeps; the real terminal's side of the same rules is in
// console_keys_test.cpp and app_keytiming_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/keyreader.h"

using namespace plintago;
using namespace std::chrono_literals;

namespace {

// One thing that happens to the reader, at a moment in milliseconds from
// the start: the program looks and finds nothing waiting, reads bytes, or
// takes every key it has then, as a waiting screen does.
enum stepkind { look, readin, take };
struct step {
  stepkind kind;
  int ms;
  std::string bytes = "";
};

// The codes the steps deliver, each key's as getkey gives them (an
// extended key as 0 and its scan code).
std::vector<int> run(const std::vector<step>& steps, bool utf8 = true) {
  keyreader k;
  pace p;
  const moment start = moment{} + 1h;
  resetkeys(k, start);
  std::vector<int> got;
  for (const step& s : steps) {
    const moment now = start + std::chrono::milliseconds(s.ms);
    // Each look at the keyboard first decides whether to ask the terminal,
    // as the waits do before they read.
    if (s.kind == look) {
      mustask(k, utf8);
      noteempty(k, now);
    } else if (s.kind == readin) {
      mustask(k, utf8);
      noteread(k, now, s.bytes.data(), s.bytes.size());
    } else {
      for (;;) {
        mustask(k, utf8);
        frontscan f = frontkey(k, p, now, utf8, false);
        if (!f.found) break;
        got.push_back(takekey(k, f.key));
        if (uint8_t scan = takepending(k)) got.push_back(scan);
      }
    }
  }
  return got;
}

}  // namespace

TEST(KeyTiming, EachRuleOfTheTimingGivesItsCodes) {
  const int grace = escdelayms;
  struct {
    const char* name;
    std::vector<step> steps;
    std::vector<int> codes;
  } cases[] = {
      {"a lone Esc, just read, may still begin a sequence", {{readin, 0, "\x1b"}, {take, 10}}, {}},
      {"a lone Esc is the Esc key once its grace is over", {{readin, 0, "\x1b"}, {take, 10}, {take, grace + 50}}, {27}},
      {"a sequence cut after its CSI is one key", {{readin, 0, "\x1b["}, {take, 15}, {readin, 15, "1;5B"}, {take, 15}}, {0, 145}},
      {"a sequence cut after its Esc is one key", {{readin, 0, "\x1b"}, {take, 15}, {readin, 15, "[6~"}, {take, 15}}, {0, 81}},
      {"UTF-8 cut in two is one character", {{readin, 0, "\xc3"}, {take, 15}, {readin, 15, "\xbc"}, {take, 15}}, {129}},
      {"an Esc taken alone stays the Esc key before a sequence",
       {{readin, 0, "\x1b"}, {take, grace + 50}, {readin, grace + 60, "\x1b[A"}, {take, grace + 60}},
       {27, 0, 72}},
      {"Esc and m read while the program looks are Alt-M",
       {{look, 0}, {readin, 0, "\x1b"}, {take, 1}, {readin, 30, "m"}, {take, 30}},
       {0, 50}},
      {"Esc typed during a busy spell, then m, are Esc and m",
       {{look, 0}, {readin, 300, "\x1b"}, {take, 300}, {readin, 330, "m"}, {take, 330}},
       {27, 'm'}},
      {"Esc typed during a busy spell, then Enter, are Esc and Enter",
       {{look, 0}, {readin, 300, "\x1b"}, {take, 300}, {readin, 330, "\r"}, {take, 330}},
       {27, 13}},
      {"an arrow cut after its Esc during a busy spell is one arrow",
       {{look, 0}, {readin, 300, "\x1b"}, {take, 300}, {readin, 330, "[A"}, {take, 330}},
       {0, 72}},
      {"a sequence cut behind a key waiting is one key after a busy spell",
       {{readin, 0, "a\x1b"}, {take, 15}, {readin, 15 + grace + 100, "[B"}, {take, 15 + grace + 100}},
       {'a', 0, 80}},
      {"CR, then LF in the next read, is one Enter", {{readin, 0, "\r"}, {take, 0}, {readin, 20, "\n"}, {take, 20}}, {13}},
      {"CR, then LF after the timeout, is two", {{readin, 0, "\r"}, {take, 0}, {readin, grace + 50, "\n"}, {take, grace + 50}}, {13, 13}},
      {"a letter, then LF, is the letter and Enter", {{readin, 0, "a"}, {take, 0}, {readin, 20, "\n"}, {take, 20}}, {'a', 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.steps), c.codes);
  }
}

TEST(KeyTiming, AnUnfinishedSequenceWaitsOutItsGraceFromTheLastRead) {
  keyreader k;
  const moment start = moment{} + 1h;
  resetkeys(k, start);
  EXPECT_EQ(graceleft(k, start), -1) << "nothing unread waits";
  noteread(k, start, "\x1b", 1);
  EXPECT_EQ(graceleft(k, start + 30ms), escdelayms - 30);
  EXPECT_EQ(graceleft(k, start + std::chrono::milliseconds(escdelayms + 1)), 0);
  // A later read of more bytes gives the sequence its full grace again.
  noteread(k, start + 50ms, "[", 1);
  EXPECT_EQ(graceleft(k, start + 60ms), escdelayms - 10);
}
