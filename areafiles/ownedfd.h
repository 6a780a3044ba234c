// A file descriptor with an owner: closed when its owner goes, on every
// way out, so that no failure leaves a file open (a deleted temporary
// would keep its space until the program ends). And the one read loop of
// the program's files.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace plintago {

class ownedfd {
 public:
  ownedfd() = default;
  explicit ownedfd(int fd) : fd_(fd) {}
  ownedfd(ownedfd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ownedfd& operator=(ownedfd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ownedfd(const ownedfd&) = delete;
  ownedfd& operator=(const ownedfd&) = delete;
  ~ownedfd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor held, if any, and holds fd instead; errno stays
  // as it was, so that a failure's owners can go before it is reported.
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes it now, through closer (the save passes its table's close), and
  // says whether the close succeeded; errno tells why not. An interrupted
  // close counts as done: on Linux it has closed the descriptor too. The
  // owner holds nothing afterwards either way.
  bool close(int (*closer)(int) = ::close);

 private:
  int fd_ = -1;
};

// Reads up to n bytes from fd at offset (a negative offset: at its current
// position, as a pipe is read), stopping short only at the end of the
// file; an interrupted read is taken up again. Returns the number read, or
// -1 with errno set. reader is pread (the save passes its table's).
long readupto(int fd, char* buf, std::size_t n, off_t offset,
              ssize_t (*reader)(int, void*, std::size_t, off_t) = ::pread);

}  // namespace plintago
