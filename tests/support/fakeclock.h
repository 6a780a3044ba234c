// The test's side of the clock a program runs on under the fakeclock
// library (support/fakeclock.cpp): a program started with env() sees its
// monotonic clocks, and so its steady clock, run ahead by what pass() let
// pass, at once. Its waits still take real time: a poll it is blocked in
// when time passes ends at the real end of its timeout, or when the bytes
// the test sends next arrive, so a test lets time pass just before it
// sends what the program is to see at the later moment.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/sanitizer.h"

namespace testing_support {

class fakeclock {
 public:
  fakeclock() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/plintago-clock-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("cannot make the clock file");
    void* map = MAP_FAILED;
    if (ftruncate(fd, sizeof(int64_t)) == 0)
      map = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
      unlink(path.c_str());
      throw std::runtime_error("cannot map the clock file");
    }
    offset = static_cast<int64_t*>(map);
  }
  ~fakeclock() {
    munmap(offset, sizeof(int64_t));
    unlink(path.c_str());
  }
  fakeclock(const fakeclock&) = delete;
  fakeclock& operator=(const fakeclock&) = delete;

  // env with the entries that put a program started with it on this clock.
  std::vector<std::string> env(std::vector<std::string> env) const {
    env.push_back("LD_PRELOAD=" + preload(FAKECLOCK_LIB));
    env.push_back("PLINTAGO_TEST_CLOCKFILE=" + path);
    return env;
  }
  // Lets d pass for the programs on this clock; nothing of a negative d,
  // so that their clocks never go back.
  void pass(std::chrono::nanoseconds d) {
    if (d.count() > 0) std::atomic_ref<int64_t>(*offset).fetch_add(d.count(), std::memory_order_release);
  }

 private:
  std::string path;
  int64_t* offset = nullptr;
};

}  // namespace testing_support
