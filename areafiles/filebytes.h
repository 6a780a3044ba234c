// The bytes of a file read whole (a list as loaded), in a block of their
// own that is not filled with zeros before the read fills it. Moved, never
// copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plintago {

class filebytes {
 public:
  filebytes() = default;
  filebytes(filebytes&& o) noexcept;
  filebytes& operator=(filebytes&& o) noexcept;
  filebytes(const filebytes&) = delete;
  filebytes& operator=(const filebytes&) = delete;
  ~filebytes();

  // Room for n bytes, whose contents are unset until written; what was held
  // is given up. Throws std::bad_alloc when the system has no memory for
  // them, with nothing held.
  void makeroom(std::size_t n);
  // The first n bytes stay (n at most the room); the rest are given up as
  // far as the count goes.
  void cut(std::size_t n);
  void clear();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  std::string copy() const { return std::string(view()); }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

inline bool operator==(const filebytes& a, std::string_view b) { return a.view() == b; }

}  // namespace plintago
