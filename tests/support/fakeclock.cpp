// A library for LD_PRELOAD that runs the program's monotonic clocks ahead
// of the system's by an offset the test sets while the program runs, so
// that a test of the key timing lets the program's time pass at once
// instead of sleeping (support/fakeclock.h is the test's side).
//
// PLINTAGO_TEST_CLOCKFILE names a file whose first eight bytes hold the
// offset in nanoseconds, written atomically by the test; the file is
// mapped, so every look at the clock sees the latest offset without a
// system call. Without the variable, or with a file that cannot be mapped,
// the clocks are the system's.
//
// The steady clock of the C++ runtime, which the program links in, asks
// clock_gettime(CLOCK_MONOTONIC) through the C library's entry, which
// this one takes over. The offset only grows, so the clocks stay
// monotonic. The wall clock is left alone: it dates files, not keys.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The offset in the file, or nullptr for none.
const int64_t* mapoffset() {
  const char* path = std::getenv("PLINTAGO_TEST_CLOCKFILE");
  if (path == nullptr) return nullptr;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* map = mmap(nullptr, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<const int64_t*>(map);
}

bool monotonic(clockid_t id) {
  return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE ||
         id == CLOCK_BOOTTIME;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  using clockfn = int (*)(clockid_t, struct timespec*);
  static const clockfn real = reinterpret_cast<clockfn>(dlsym(RTLD_NEXT, "clock_gettime"));
  static const int64_t* const offset = mapoffset();
  const int r = real(id, ts);
  if (r != 0 || offset == nullptr || !monotonic(id)) return r;
  const int64_t ahead = __atomic_load_n(offset, __ATOMIC_ACQUIRE);
  const int64_t ns = ts->tv_nsec + ahead % 1000000000;
  ts->tv_sec += static_cast<time_t>(ahead / 1000000000 + ns / 1000000000);
  ts->tv_nsec = static_cast<long>(ns % 1000000000);
  return r;
}
