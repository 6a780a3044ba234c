// The file layer beneath loading and saving: the layout of the list that
// sel names, host paths made from bbsdir, the host's file names found in
// any case, and thin POSIX helpers that end the program with the run-time
// error report when a call fails.
//
// Messages show a path as the host writes it (bbsdir followed by the
// upper-case file name, backslashes and all); syspath turns one into the
// path the system is given, and hostfile finds the name the directory
// really holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "areafiles/areas.h"
#include "console/fatal.h"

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

// a and b are the same but for the case of ASCII letters: the host's names
// are plain ASCII, and a byte above 127 is the same character only as the
// same byte. The one case fold of the program: the host's file names, the
// name CONCORD, the list names on the command line.
bool sameignoringcase(std::string_view a, std::string_view b);

// The system path of host file name ("FAREAS.DAT"...) in bbsdir, in any
// ASCII case: the exact name, else the single entry equal to it ignoring
// case, else (none or several) the exact name. Needs no terminal.
std::string hostfile(const std::string& name);

// Opens the list file of sel as a load does (hostfile, openmode's access,
// a regular file only): its descriptor, or -1 with why set to one line,
// "cannot load <bbsdir>FAREAS.DAT: <reason>". Needs no terminal.
int openlist(std::string& why);

// One entry from one record: the name cut to 60 characters, the group's
// first characters (at most 3) with the rest left 0, and recno.
void fillentry(arearec& a, const char* rec, uint16_t recno);

// Records read in one call; a block is about a megabyte, so the largest
// list takes a handful of reads and writes.
std::size_t blockrecords();

// The run-time error report, after removing the temporary files.
[[noreturn]] void filefailed(int code, const std::string& what);

// Reads exactly n bytes at offset: an error ends with its errno, an early
// end of file with 100.
void readat(int fd, char* buf, std::size_t n, off_t offset, const std::string& what);
// Closes, or ends with the errno.
void closefile(int fd, const std::string& what);

}  // namespace plintago
