// The memory of a file read whole: an anonymous mapping of its own, its
// pages all taken in the one call that makes it. Filled page by page as
// the read reaches them, the pages of a list of 15000 areas cost more than
// its read.
#include "areafiles/filebytes.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace plintago {

filebytes::filebytes(filebytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), mapped_(std::exchange(o.mapped_, 0)) {}

filebytes& filebytes::operator=(filebytes&& o) noexcept {
  if (this != &o) {
    clear();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    mapped_ = std::exchange(o.mapped_, 0);
  }
  return *this;
}

filebytes::~filebytes() { clear(); }

void filebytes::clear() {
  if (mapped_ > 0) munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

void filebytes::makeroom(std::size_t n) {
  clear();
  if (n == 0) return;
  const std::size_t len = (n + 4095) & ~std::size_t{4095};
  void* at = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(at);
  mapped_ = len;
  size_ = n;
}

void filebytes::cut(std::size_t n) {
  if (n < size_) size_ = n;
}

}  // namespace plintago
