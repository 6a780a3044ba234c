// A library for LD_PRELOAD that runs the program's monotonic clocks ahead
// of the system's by an offset the test sets while the program runs, so
// that a test of the key timing lets the program's time pass at once
// instead of sleeping (support/fakeclock.h is the test's side).
//
// PLINTAGO_TEST_CLOCKFILE names a file holding a fakeclockfile: the
// offset, written atomically by the test, and a count of the wakes. The
// file is mapped, so every look at the clock sees the latest offset
// without a system call. Without the variable, or with a file that cannot
// be mapped, the clocks are the system's.
//
// The steady clock of the C++ runtime, which the program links in, asks
// clock_gettime(CLOCK_MONOTONIC) through the C library's entry, which
// this one takes over. The offset only grows, so the clocks stay
// monotonic. The wall clock is left alone: it dates files, not keys.
//
// A wait the program is in when time passes was given its timeout in real
// time. The test wakes it with SIGURG, which the program leaves alone:
// the handler here counts the wake, and the poll returns EINTR, as for
// any signal the program catches, so the program looks at its clock again
// and waits for what is left. SA_RESTART keeps the reads and writes going.
#include "clockfile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

using testing_support::fakeclockfile;

fakeclockfile* mapfile() {
  const char* path = std::getenv("PLINTAGO_TEST_CLOCKFILE");
  if (path == nullptr) return nullptr;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* map = mmap(nullptr, sizeof(fakeclockfile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<fakeclockfile*>(map);
}

// The file, mapped at the first look at the clock or when the library is
// loaded, whichever comes first.
fakeclockfile* clockfile() {
  static fakeclockfile* const file = mapfile();
  return file;
}

void notewake(int) { __atomic_fetch_add(&clockfile()->wakes, 1, __ATOMIC_RELEASE); }

__attribute__((constructor)) void catchwakes() {
  if (clockfile() == nullptr) return;
  struct sigaction sa {};
  sa.sa_handler = notewake;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGURG, &sa, nullptr);
}

bool monotonic(clockid_t id) {
  return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE ||
         id == CLOCK_BOOTTIME;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  using clockfn = int (*)(clockid_t, struct timespec*);
  static const clockfn real = reinterpret_cast<clockfn>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int r = real(id, ts);
  fakeclockfile* file = clockfile();
  if (r != 0 || file == nullptr || !monotonic(id)) return r;
  const int64_t ahead = __atomic_load_n(&file->aheadns, __ATOMIC_ACQUIRE);
  const int64_t ns = ts->tv_nsec + ahead % 1000000000;
  ts->tv_sec += static_cast<time_t>(ahead / 1000000000 + ns / 1000000000);
  ts->tv_nsec = static_cast<long>(ns % 1000000000);
  return r;
}
