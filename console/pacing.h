// The pace of the output over a slow link. Behind a frame that ends a
// quick run of frames (a key held down, keys typed ahead, more output
// than a slow link carries) the terminal is asked where its cursor
// stands (ESC [ 6 n, the u7 of every terminfo entry the program is used
// with), and its answer (ESC [ r ; c R) comes once it has shown
// everything before the question. Once the
// terminal has answered a question, the next frame waits until it has
// answered the last one: the record gathers what the program draws
// meanwhile, and the newest difference goes out with the answer, so that
// the link carries one frame at a time and the screen is never seconds
// behind the keys. A terminal that never answers is sent every frame as
// before, and is asked only once. The pace is part of the outbox
// (console/outbox.h), one per process as the terminal is; only
// console/pacing.cpp writes it, and its functions take the moment they
// act at. Seen by the files of console/ alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace plintago {

using clocktype = std::chrono::steady_clock;
using moment = clocktype::time_point;

struct pace {
  bool answers = false;      // the terminal has answered a question since the start
  bool questionout = false;  // a question is out and its answer not yet come:
  char awaited[24] = {};     // ... the answer's bytes
  std::size_t awaitedlen = 0;
  moment askedat{};          // ... and when it was asked
  bool framebefore = false;  // a frame went out before, at lastframe
  moment lastframe{};
  std::size_t runbytes = 0;  // the bytes of the run of frames the last one ends
};

// How long a frame waits for the answer to the question behind the last
// one; after that it goes out, as to a terminal that does not answer.
constexpr int answerwaitms = 2000;
// Frames of at least burstbytes in all, each less than burstms after the
// one before (or one frame as big), ask: 4 KB a second and more, which a
// link of 32 kbit/s no longer carries. The small frame of a key pressed
// alone never asks.
constexpr int burstms = 250;
constexpr std::size_t burstbytes = 1024;

// A frame of size bytes, whose end out holds, is about to go out, the
// terminal's cursor at (col, row) behind it (0 when unknown): adds the
// question to out when one is wanted.
void askbehindframe(pace& p, moment now, std::string& out, std::size_t size, int col, int row);
// The terminal has answered before and not yet the question behind the
// last frame, which is not overdue: the next frame waits.
bool pacingholds(const pace& p, moment now);
// The milliseconds until the question holding the next frame is overdue;
// -1 when none holds it.
int pacingleft(const pace& p, moment now);
// Within the keyboard's input in, the position of the answer awaited and
// its length (0: not there), noted as come; it delivers no key.
std::size_t findanswer(pace& p, std::string_view in, std::size_t& length);
// An answer is awaited from a terminal that answers: worth waiting for
// before the terminal goes back to the shell, where it would show as
// typed text.
bool answerdue(const pace& p);
// The milliseconds the ways out wait for an answer due, at most.
constexpr int answerdrainms = 1000;
// A fresh start: nothing asked, nothing known of the terminal.
void resetpacing(pace& p);

}  // namespace plintago
