// The two fields of a record that the program reads, and the plain reading
// of a list file in large pieces: shared by the load, which keeps the first
// 60 characters of each name, and the listing, which shows whole names and
// every record however many there are.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace plintago {

// The whole stored name of a record of the list of sel: as many characters
// as its length byte says (0 to 255).
std::string_view recordname(const char* rec);
// The stored group of a record of the list of sel, cut to its first 3
// characters.
std::string_view recordgroup(const char* rec);

// Reads up to n bytes from fd at offset (a negative offset: at its current
// position, as a pipe is read), stopping short only at the end of the
// file: the one read loop of the program's files. Returns the number read,
// or -1 with errno set.
long readupto(int fd, char* buf, std::size_t n, off_t offset);

}  // namespace plintago
