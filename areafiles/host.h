// The host: the directory that CONCORD names, the layouts of its two list
// files, and the host's file names found in any case.
//
// A host value is made once at start-up from CONCORD and handed to every
// load and save; nothing here reads a variable of a room above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plintago {

// The two area lists, in this order.
enum seltype : uint8_t { fareas, mareas };

// The layout of one list file: its file name, its backup's name, the size
// of a record and the byte offsets of the two fields the program reads.
struct listlayout {
  const char* listname;    // "FAREAS.DAT"
  const char* backupname;  // "FAREAS.BAK"
  const char* word;        // "fareas", as the command line names the list
  std::size_t recsize;     // 391 or 405
  std::size_t nameoffset;  // the name's length byte
  std::size_t groupoffset; // the group's length byte
};
const listlayout& layoutof(seltype sel);
// Records read or checked in one piece: a block is about 64 KiB, small
// enough to stay in the processor's cache between its read and its use,
// and few pages of memory to take; the largest list takes 90 reads.
inline std::size_t blockrecords(const listlayout& l) { return (std::size_t{1} << 16) / l.recsize; }

// How existing list files are opened: read-write in a fresh run; a save of
// a non-empty list leaves read-only behind for the rest of the run.
enum openmodetype : uint8_t { readwrite, readonly };

struct host {
  std::string bbsdir;                 // as the screens show it: CONCORD's value, a backslash behind
  std::string dir;                    // the directory of the host's files as the system's path,
                                      // no separator behind ("/srv/bbs", "." or "/")
  openmodetype openmode = readwrite;  // set by saveareas only
  int keep = 0;                       // generations of each list a save keeps (areafiles/history.h);
                                      // 0: none made, none removed. The shell sets it
                                      // (PLINTAGO_KEEP, --keep; 20 when neither says)
  int lockwait = 10000;               // how long a load or save waits for another save's lock, in
                                      // milliseconds (PLINTAGO_LOCKWAIT sets it, for the tests)

  // A host file name ("FAREAS.DAT") behind bbsdir, as the screens show it.
  std::string shown(std::string_view name) const { return bbsdir + std::string(name); }
  // The system path of host file name in dir, in any ASCII case: the exact
  // name, else the single entry equal to it ignoring case, else (none or
  // several) the exact name.
  std::string file(std::string_view name) const;
};

// The host of a CONCORD value (not empty): bbsdir is the value with a
// backslash appended unless it ends in one or has no room left (255
// characters); dir is the directory a file named right behind bbsdir lies
// in: bbsdir with every backslash a separator and none behind (for a
// 255-character value without a backslash, the directory of its last
// part). The open mode is read-write.
host makehost(const std::string& concord);

// The path for the system: every backslash becomes a separator.
std::string syspath(const std::string& path);
// The directory a system path lies in ("." for a bare name).
std::string sysdirof(const std::string& sys);

// a and b are the same but for the case of ASCII letters: the one case
// fold of the program (the host's file names, the name CONCORD, the list
// names on the command line).
bool sameignoringcase(std::string_view a, std::string_view b);

// The entries of directory dir whose names equal name ignoring case: how
// many in count, and their names in byte order, separated by ", ".
std::string casematches(const std::string& dir, std::string_view name, int& count);

}  // namespace plintago
