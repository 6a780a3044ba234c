// The name and group fields of a record, and reading a file in large
// pieces without ending the program on a failure (the caller reports it).
#include "areafiles/records.h"

#include <unistd.h>

#include <cerrno>

#include "areafiles/filelayer.h"

namespace plintago {

std::string_view recordname(const char* rec) {
  const char* name = rec + nameoffset();
  return {name + 1, static_cast<unsigned char>(name[0])};
}

std::string_view recordgroup(const char* rec) {
  const char* group = rec + groupoffset();
  std::size_t len = static_cast<unsigned char>(group[0]);
  return {group + 1, len > 3 ? 3 : len};
}

long readupto(int fd, char* buf, std::size_t n, off_t offset) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = offset < 0 ? read(fd, buf + done, n - done)
                             : pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

}  // namespace plintago
