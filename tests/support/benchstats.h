// What the benchmark programs share: the clock, milliseconds of a
// duration, the median of the rounds, the end of a benchmark whose system
// call failed, and the plain reading and copying of a file that the
// program's own is measured against.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

using clk = std::chrono::steady_clock;

[[noreturn]] inline void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

inline double msecs(clk::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The whole file read into memory with pread, in one buffer.
inline std::string readall(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("open");
  std::string data(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n <= 0) fail("read");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return data;
}

// A plain copy: read the file, write it to a new one, flush it.
inline void plaincopy(const std::string& from, const std::string& to) {
  std::string data = readall(from);
  unlink(to.c_str());
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) fail("open");
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) fail("write");
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) fail("fsync");
  close(fd);
}

}  // namespace testing_support
