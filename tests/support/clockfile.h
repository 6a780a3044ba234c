// The file through which a test moves the clock of a program run under
// the fakeclock library (support/fakeclock.cpp, support/fakeclock.h):
// both map it, and both change it only atomically.
#pragma once

#include <cstdint>

namespace testing_support {

struct fakeclockfile {
  int64_t aheadns;  // how far the monotonic clocks run ahead, in nanoseconds; only grows
  int64_t wakes;    // the SIGURGs the program has taken, each a wake from its wait
};

}  // namespace testing_support
