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

std::size_t findanswer(std::string_view in, std::size_t& length) {
  length = 0;
  if (!asked) return 0;
  const std::size_t at = in.find(std::string_view(awaited, awaitedlen));
  if (at == std::string_view::npos) return 0;
  asked = false;
  answers = true;
  length = awaitedlen;
  return at;
}

bool answerdue() { return answers && asked; }

}  // namespace plintago
