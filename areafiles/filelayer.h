// The file layer beneath loading and saving: the layout of the list that
// sel names, host paths made from bbsdir, and thin POSIX helpers that end
// the program with the run-time error report when a call fails.
//
// Paths are kept as the host writes them (bbsdir followed by the upper-case
// file name, backslashes and all) so that messages show bbsdir as stored;
// syspath turns one into the path the system is given.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace plintago {

// The list of sel: its file name, backup name, record size and the byte
// offsets of the two fields the program reads.
const char* listname();
const char* backupname();
std::size_t recsize();
std::size_t nameoffset();
std::size_t groupoffset();

// bbsdir followed by name, as the messages show it.
std::string hostpath(const std::string& name);
// The path for the system: every backslash becomes a separator.
std::string syspath(const std::string& path);
// The directory a system path lies in ("." for a bare name).
std::string sysdirof(const std::string& sys);

// Records read in one call; a block is about a megabyte, so the largest
// list takes a handful of reads and writes.
std::size_t blockrecords();

// A temporary file that a failure removes before it reports; empty when
// there is none.
extern std::string pendingtmp;

// The run-time error report, after removing pendingtmp.
[[noreturn]] void filefailed(int code, const std::string& what);

// Reads exactly n bytes at offset: an error ends with its errno, an early
// end of file with 100.
void readat(int fd, char* buf, std::size_t n, off_t offset, const std::string& what);
// Writes all n bytes: an error ends with its errno, a write that moves
// nothing with 101.
void writeall(int fd, const char* buf, std::size_t n, const std::string& what);
// Flushes a file to the disk, or ends with the errno.
void syncfile(int fd, const std::string& what);
// Closes, or ends with the errno.
void closefile(int fd, const std::string& what);

}  // namespace plintago
