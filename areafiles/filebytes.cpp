// The memory of a file read whole: a block of its own, not filled before
// the read fills it (a zero-filled string would write every page twice,
// and on a fresh process touch each of them once more).
#include "areafiles/filebytes.h"

#include <utility>

namespace plintago {

filebytes::filebytes(filebytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

filebytes& filebytes::operator=(filebytes&& o) noexcept {
  if (this != &o) {
    clear();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

filebytes::~filebytes() { clear(); }

void filebytes::clear() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

void filebytes::makeroom(std::size_t n) {
  clear();
  if (n == 0) return;
  // Default-initialised: the bytes stay as the allocator gives them.
  data_ = new char[n];
  size_ = n;
}

void filebytes::cut(std::size_t n) {
  if (n < size_) size_ = n;
}

}  // namespace plintago
