// The pace of the output over a real terminal: behind a quick run of big
// frames the terminal is asked where its cursor stands; one that answers
// gets the next frame only once it has answered, and then the newest
// picture, not those drawn meanwhile; its answer is no key, wherever it
// comes among the keys; an answer that does not come holds nothing for
// long; a terminal that never answers is asked once and gets every frame.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/pacing.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace plintago;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view question = "\x1b[6n";

// The console on a pseudo-terminal; the test is the terminal at its other
// end, reading the output into a screen that answers like a real one.
struct terminal {
  ptypair pty;
  vtscreen screen;
  terminal() {
    setenv("LC_ALL", "C.UTF-8", 1);
    ttyin = pty.slave;
    ttyout = pty.slave;
    startconsole();
    breakexits = false;
  }
  ~terminal() {
    // An answer still owed is given, so that the end does not wait for it.
    answer();
    endconsole();
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program wrote within ms, fed into the screen.
  std::string read(int ms = 100) {
    std::string got = pty.drain(ms);
    screen.feed(got);
    return got;
  }
  // The screen's answers to what it was fed, typed back.
  void answer() {
    std::string said = screen.takeanswers();
    if (!said.empty()) type(said);
  }
  // A key typed and taken, so that what is drawn next is a key's turn.
  uint8_t key(std::string_view bytes) {
    type(bytes);
    return getkey();
  }
};

// A whole screen of text that tells frame n from the others: some 2000
// bytes, a frame big enough to ask behind it.
void drawframe(int n) {
  for (uint8_t row = 1; row <= 25; ++row) {
    moveto(1, row);
    std::string text = "frame " + std::to_string(n) + " row " + std::to_string(row) + " ";
    while (text.size() < 80) text += static_cast<char>('a' + (static_cast<std::size_t>(n) + row + text.size()) % 26);
    // The last cell left alone: written, it would scroll the screen.
    writestr(text.substr(0, row == 25 ? 79 : 80));
  }
  moveto(1, 2);  // where the screens leave the cursor
}

bool showsframe(const vtscreen& s, int n) { return s.text(1, 1, 10) == "frame " + std::to_string(n) + " ro"; }

std::size_t count(const std::string& in, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

// Frame 1 asks and the terminal answers; frame 2, a key later, asks
// again: the terminal is known to answer, and a question is out.
void questionoutafteranswer(terminal& t) {
  t.read();
  ASSERT_EQ(t.key("a"), 'a');
  drawframe(1);
  senddrawn();
  t.read();
  t.answer();
  ASSERT_EQ(t.key("b"), 'b');
  drawframe(2);
  senddrawn();
  ASSERT_EQ(count(t.read(), question), 1u);
}

}  // namespace

TEST(Pacing, ATerminalThatAnswersGetsTheNextFrameOnlyOnceItHasAnswered) {
  terminal t;
  t.read();
  ASSERT_EQ(t.key("a"), 'a');
  drawframe(1);
  senddrawn();
  std::string out = t.read();
  ASSERT_TRUE(showsframe(t.screen, 1)) << t.screen.dump();
  ASSERT_EQ(count(out, question), 1u) << "a frame this big asks behind it";
  ASSERT_TRUE(out.ends_with(question)) << "the question stands behind the frame";

  // The answer comes before the next key: it is no key of its own.
  t.answer();
  ASSERT_EQ(t.key("b"), 'b');
  EXPECT_FALSE(keywaiting()) << "the answer gave a key";
  drawframe(2);
  senddrawn();
  out = t.read();
  ASSERT_TRUE(showsframe(t.screen, 2)) << t.screen.dump();
  ASSERT_EQ(count(out, question), 1u);

  // Unanswered, the next frames wait: nothing goes out.
  ASSERT_EQ(t.key("c"), 'c');
  drawframe(3);
  senddrawn();
  drawframe(4);
  senddrawn();
  EXPECT_EQ(t.read(200), "") << "a frame went out before the answer";
  EXPECT_TRUE(showsframe(t.screen, 2));

  // An Esc typed just before the answer: the answer is taken out, the Esc
  // stays the Esc key, and the newest frame goes out, not frame 3.
  std::string said = t.screen.takeanswers();
  ASSERT_FALSE(said.empty());
  t.type("\x1b" + said);
  EXPECT_EQ(getkey(), 27);
  EXPECT_FALSE(keywaiting()) << "the Esc and the answer gave more than the Esc";
  out = t.read();
  EXPECT_TRUE(showsframe(t.screen, 4)) << t.screen.dump();
  EXPECT_EQ(out.find("frame 3"), std::string::npos) << "frame 3, drawn over, went out";
}

TEST(Pacing, AnAnswerThatDoesNotComeHoldsTheNextFrameOnlyAWhile) {
  terminal t;
  ASSERT_NO_FATAL_FAILURE(questionoutafteranswer(t));
  // The answer to this question never comes.
  t.screen.takeanswers();
  ASSERT_EQ(t.key("c"), 'c');
  drawframe(3);
  senddrawn();
  EXPECT_EQ(t.read(200), "");
  // A pause sends it all the same once the answer is overdue.
  const auto t0 = std::chrono::steady_clock::now();
  sleepms(answerwaitms + 300);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(answerwaitms));
  t.read();
  EXPECT_TRUE(showsframe(t.screen, 3)) << t.screen.dump();
}

TEST(Pacing, ATerminalThatNeverAnswersIsAskedOnceAndGetsEveryFrame) {
  terminal t;
  t.read();
  std::string all;
  for (int n = 1; n <= 6; ++n) {
    ASSERT_EQ(t.key("x"), 'x');
    drawframe(n);
    senddrawn();
    all += t.read(50);
    EXPECT_TRUE(showsframe(t.screen, n)) << "frame " << n << "\n" << t.screen.dump();
  }
  t.screen.takeanswers();  // the terminal keeps them to itself
  EXPECT_EQ(count(all, question), 1u);
}

TEST(Pacing, SmallFramesOfKeysPressedAloneAskNothing) {
  terminal t;
  t.read();
  std::string all;
  for (int n = 1; n <= 20; ++n) {
    ASSERT_EQ(t.key("x"), 'x');
    moveto(1, static_cast<uint8_t>(1 + n % 25));
    writestr("row " + std::to_string(n));
    senddrawn();
    all += t.read(20);
  }
  EXPECT_EQ(count(all, question), 0u) << "a few bytes a key are no slow link's load";
}

TEST(Pacing, AReportOfAnotherPlaceIsTheAnswerButShiftF3StaysAKey) {
  terminal t;
  ASSERT_NO_FATAL_FAILURE(questionoutafteranswer(t));
  t.screen.takeanswers();
  // Shift-F3 as xterm sends it has the shape of a report from row 1: it
  // stays the key, and the question is still out.
  t.type("\x1b[1;2R");
  EXPECT_EQ(getkey(), 0);
  EXPECT_EQ(getkey(), 86);
  drawframe(3);
  senddrawn();
  EXPECT_EQ(t.read(200), "") << "a frame went out before the answer";
  // A terminal whose cursor stood elsewhere answers with another place:
  // that is the answer all the same, no key, and frame 3 goes out.
  t.type("\x1b[7;33R");
  EXPECT_FALSE(keywaiting()) << "the report gave a key";
  t.read();
  EXPECT_TRUE(showsframe(t.screen, 3)) << t.screen.dump();
}
