// The pace of the output: the question behind a frame, the answer awaited
// and whether the next frame waits for it. See console/pacing.h.
#include "console/pacing.h"

#include <chrono>
#include <cstring>

#include "console/picture.h"

namespace plintago {

void resetpacing(pace& p) { p = pace{}; }

void askbehindframe(pace& p, moment now, std::string& out, std::size_t size, int col, int row) {
  if (!p.framebefore || now - p.lastframe >= std::chrono::milliseconds(burstms)) p.runbytes = 0;
  p.runbytes += size;
  const bool burst = p.runbytes >= burstbytes;
  p.framebefore = true;
  p.lastframe = now;
  // One question at a time: an answer that comes late is still the answer
  // to the one question out, never mistaken for a key.
  if (!burst || p.questionout || col <= 0 || row <= 0) return;
  out += "\x1b[6n";
  std::size_t n = 0;
  p.awaited[n++] = '\x1b';
  p.awaited[n++] = '[';
  n = putdigits(p.awaited, n, row);
  p.awaited[n++] = ';';
  n = putdigits(p.awaited, n, col);
  p.awaited[n++] = 'R';
  p.awaitedlen = n;
  p.questionout = true;
  p.askedat = now;
}

bool pacingholds(const pace& p, moment now) { return pacingleft(p, now) > 0; }

int pacingleft(const pace& p, moment now) {
  if (!p.answers || !p.questionout) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(p.askedat + std::chrono::milliseconds(answerwaitms) - now);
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

std::size_t findanswer(pace& p, std::string_view in, std::size_t& length) {
  length = 0;
  if (!p.questionout) return 0;
  std::size_t at = in.find(std::string_view(p.awaited, p.awaitedlen));
  if (at != std::string_view::npos) {
    length = p.awaitedlen;
  } else {
    // A terminal whose cursor stood elsewhere than the program knew
    // (another program wrote to it, its window shrank) answers all the
    // same: any report is the answer then.
    for (at = in.find('\x1b'); at != std::string_view::npos; at = in.find('\x1b', at + 1))
      if ((length = anyreport(in, at)) > 0) break;
    if (length == 0) return 0;
  }
  p.questionout = false;
  p.answers = true;
  return at;
}

bool answerdue(const pace& p) { return p.answers && p.questionout; }

}  // namespace plintago
