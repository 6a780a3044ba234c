// A terminal at the end of a slow link, for the benchmarks: the output of
// a program on a pseudo-terminal read at a fixed number of bytes a second
// and fed into its screen. What the reader has not taken stays in the
// pseudo-terminal, so that the program's writes find no room, as over a
// link that cannot carry more.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

namespace testing_support {

class slowreader {
 public:
  slowreader(ptyprog& prog, double bytespersecond) : p(prog), rate(bytespersecond) {}

  // Reads at the rate until cond holds for the screen; false after ms.
  bool readuntil(const std::function<bool(const vtscreen&)>& cond, int ms) {
    using readclock = std::chrono::steady_clock;
    const auto until = readclock::now() + std::chrono::milliseconds(ms);
    auto last = readclock::now();
    double budget = 0;
    for (;;) {
      if (cond(p.screen())) return true;
      auto now = readclock::now();
      if (now > until) return false;
      // What the link carries meanwhile, at most 10 ms of it at once.
      budget = std::min(budget + rate * std::chrono::duration<double>(now - last).count(), rate * 0.01);
      last = now;
      if (budget < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd pf{p.masterfd(), POLLIN, 0};
      if (poll(&pf, 1, 1) <= 0) continue;
      char buf[65536];
      size_t want = std::min(sizeof buf, static_cast<size_t>(budget));
      ssize_t n = read(p.masterfd(), buf, want);
      if (n <= 0) return cond(p.screen());
      budget -= static_cast<double>(n);
      taken.append(buf, static_cast<size_t>(n));
      p.scribble(std::string_view(buf, static_cast<size_t>(n)));
      p.sendanswers();
    }
  }

  std::string taken;  // every byte read so far

 private:
  ptyprog& p;
  double rate;
};

}  // namespace testing_support
