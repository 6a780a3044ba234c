// What a test needs to know of a build with PLINTAGO_SANITIZE.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace testing_support {

// True in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define PLINTAGO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLINTAGO_SANITIZED 1
#endif
#endif
#ifdef PLINTAGO_SANITIZED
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
// after the sanitizer's runtime where it is a shared library of its own,
// which must come first. GCC's is, and this test program has it loaded
// (its path is in /proc/self/maps); Clang links it into each program.
inline std::string preload(const std::string& library) {
  if (!sanitized) return library;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t path = line.find('/');
    if (path != std::string::npos && line.find("/libasan.so", path) != std::string::npos)
      return line.substr(path) + ":" + library;
  }
  return library;
}

}  // namespace testing_support

// Skips the test in a sanitized build, with the reason, which the test's
// output shows ("[  SKIPPED ]") and scripts/test --sanitize lists at the end.
#define SKIP_UNDER_SANITIZER(why)                          \
  do {                                                     \
    if (testing_support::sanitized) GTEST_SKIP() << (why); \
  } while (false)
