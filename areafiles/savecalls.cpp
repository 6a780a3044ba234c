// The calls of a save: each may be failed by the tests, and each failure
// sets saveerror, saveerrorwhat and saveerrorfile and ends the save with
// savefailed; the reads, writes and flushes of the save's files.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/records.h"
#include "areafiles/savefaults.h"
#include "areafiles/savejob.h"

namespace plintago {

savejob job;

bool faulted(const char* call) {
  int err = faultpoint(call);
  if (err != 0) errno = err;
  return err != 0;
}

void failsave(int err, const std::string& what, const std::string& file) {
  saveerror = err;
  saveerrorwhat = what;
  saveerrorfile = file;
  throw savefailed{};
}

void failcall(const char* doing, const std::string& shown) {
  int err = errno;  // taken before the message is built
  failsave(err, doing + shown, shown);
}

bool readin(int fd, char* buf, std::size_t n, off_t offset, const std::string& shown) {
  long got = faulted("read") ? -1 : readupto(fd, buf, n, offset);
  if (got < 0) failcall("reading ", shown);
  return static_cast<std::size_t>(got) == n;
}

void writeout(int fd, const char* buf, std::size_t n, const std::string& shown) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = faulted("write") ? -1 : write(fd, buf + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) failcall("writing ", shown);
    if (put == 0) failsave(101, "writing " + shown, shown);
    done += static_cast<std::size_t>(put);
  }
}

void flushclose(int fd, const std::string& shown) {
  for (;;) {
    if (!faulted("fsync") && fsync(fd) == 0) break;
    if (errno != EINTR) {
      int err = errno;
      close(fd);
      failsave(err, "flushing " + shown, shown);
    }
  }
  // On Linux the descriptor is gone even when close is interrupted.
  if ((faulted("close") || close(fd) != 0) && errno != EINTR) failcall("closing ", shown);
}

}  // namespace plintago
