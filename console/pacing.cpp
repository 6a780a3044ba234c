// The pace of the output: the question behind a frame, the answer awaited
// and whether the next frame waits for it. See console/pacing.h.
#include "console/pacing.h"

#include <chrono>
#include <cstring>

#include "console/sending.h"

namespace plintago {

using clocktype = std::chrono::steady_clock;

// The terminal has answered a question since the start: it answers.
static bool answers = false;
// A question is out and its answer not yet come: the answer's bytes, and
// when it was asked.
static bool asked = false;
static char awaited[24];
static std::size_t awaitedlen = 0;
static clocktype::time_point askedat;
// When the last frame went out, and the bytes of the run of frames it
// ends.
static bool framebefore = false;
static clocktype::time_point lastframe;
static std::size_t runbytes = 0;

void resetpacing() {
  answers = false;
  asked = false;
  awaitedlen = 0;
  framebefore = false;
  runbytes = 0;
}

void askbehindframe(std::string& out, std::size_t size, int col, int row) {
  const clocktype::time_point now = clocktype::now();
  if (!framebefore || now - lastframe >= std::chrono::milliseconds(burstms)) runbytes = 0;
  runbytes += size;
  const bool burst = runbytes >= burstbytes;
  framebefore = true;
  lastframe = now;
  // One question at a time: an answer that comes late is still the answer
  // to the one question out, never mistaken for a key.
  if (!burst || asked || col <= 0 || row <= 0) return;
  out += "\x1b[6n";
  std::size_t n = 0;
  awaited[n++] = '\x1b';
  awaited[n++] = '[';
  n = putdigits(awaited, n, row);
  awaited[n++] = ';';
  n = putdigits(awaited, n, col);
  awaited[n++] = 'R';
  awaitedlen = n;
  asked = true;
  askedat = now;
}

bool pacingholds() { return pacingleft() > 0; }

int pacingleft() {
  if (!answers || !asked) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(askedat + std::chrono::milliseconds(answerwaitms) -
                                                           clocktype::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : -1;
}

// The length of a report of where the cursor stands at in[at]
// ("ESC [ r ; c R") whose row is not 1, or 0: row 1 is left to F3 with a
// modifier, which xterm sends as "ESC [ 1 ; m R".
static std::size_t anyreport(std::string_view in, std::size_t at) {
  std::size_t k = at + 2;
  if (in.substr(at, 2) != "\x1b[") return 0;
  const std::size_t rowat = k;
  while (k < in.size() && in[k] >= '0' && in[k] <= '9') ++k;
  if (k == rowat || k >= in.size() || in[k] != ';' || in.substr(rowat, k - rowat) == "1") return 0;
  const std::size_t colat = ++k;
  while (k < in.size() && in[k] >= '0' && in[k] <= '9') ++k;
  if (k == colat || k >= in.size() || in[k] != 'R') return 0;
  return k + 1 - at;
}

std::size_t findanswer(std::string_view in, std::size_t& length) {
  length = 0;
  if (!asked) return 0;
  std::size_t at = in.find(std::string_view(awaited, awaitedlen));
  if (at != std::string_view::npos) {
    length = awaitedlen;
  } else {
    // A terminal whose cursor stood elsewhere than the program knew
    // (another program wrote to it, its window shrank) answers all the
    // same: any report is the answer then.
    for (at = in.find('\x1b'); at != std::string_view::npos; at = in.find('\x1b', at + 1))
      if ((length = anyreport(in, at)) > 0) break;
    if (length == 0) return 0;
  }
  asked = false;
  answers = true;
  return at;
}

bool answerdue() { return answers && asked; }

}  // namespace plintago
