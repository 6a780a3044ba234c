// The test's side of the clock a program runs on under the fakeclock
// library (support/fakeclock.cpp): a program started with env() sees its
// monotonic clocks, and so its steady clock, run ahead by what pass() let
// pass, at once. A wait the program is in was given its timeout in real
// time: wake() makes it look at its clock again, and returns once it has
// gone back to waiting, so that what the test sends next comes after
// whatever the program does when a wait of its runs out at the later
// moment (an Esc taken alone once its timeout is over).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/clockfile.h"
#include "support/processes.h"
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
    if (ftruncate(fd, sizeof(fakeclockfile)) == 0)
      map = mmap(nullptr, sizeof(fakeclockfile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
      unlink(path.c_str());
      throw std::runtime_error("cannot map the clock file");
    }
    file = static_cast<fakeclockfile*>(map);
  }
  ~fakeclock() {
    munmap(file, sizeof(fakeclockfile));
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
  // Lets d pass for the programs on this clock. Nothing passes of a d
  // that is not positive, so that the clocks never go back.
  void pass(std::chrono::nanoseconds d) {
    if (d.count() > 0) std::atomic_ref<int64_t>(file->aheadns).fetch_add(d.count());
  }
  // Wakes the program whose process is pid from its wait, so that it looks
  // at its clock again; true once it has taken the wake and waits again.
  // A program busy meanwhile takes it at once and waits again only once
  // it has done its work.
  bool wake(pid_t pid) {
    std::atomic_ref<int64_t> wakes(file->wakes);
    const int64_t before = wakes.load();
    if (kill(pid, SIGURG) != 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (wakes.load() == before || processstate(pid) != 'S') {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  std::string path;
  fakeclockfile* file = nullptr;
};

}  // namespace testing_support
