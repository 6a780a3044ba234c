// What a test needs to know of a build with PLINTAGO_SANITIZE.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// True in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
#ifdef PLINTAGO_SANITIZE
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Why a test of memory running out cannot run under AddressSanitizer: its
// operator new reports an allocation it cannot make and ends the program,
// where the plain one throws std::bad_alloc, and its shadow memory needs
// far more address space than any limit these tests set.
inline const char* const outofmemory =
    "AddressSanitizer ends the program where memory runs out instead of throwing std::bad_alloc";

// The LD_PRELOAD value that loads library into a program of this build:
// after the sanitizer's runtime where it is a shared library of its own
// (GCC's, a path; Clang links it into each program), which must come first.
inline std::string preload(const std::string& library) {
#ifdef PLINTAGO_ASAN_RUNTIME
  const std::string runtime = PLINTAGO_ASAN_RUNTIME;
  if (runtime.rfind('/', 0) == 0) return runtime + ":" + library;
#endif
  return library;
}

}  // namespace testing_support

// Skips the test in a sanitized build, with the reason, which the test's
// output shows ("[  SKIPPED ]") and scripts/test --sanitize lists at the end.
#define SKIP_UNDER_SANITIZER(why)                          \
  do {                                                     \
    if (testing_support::sanitized) GTEST_SKIP() << (why); \
  } while (false)
