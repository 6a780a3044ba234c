// A loaded area list: the list file's bytes as loaded, and the areas in
// their present order. The load makes it; the editor and the command-line
// modes reorder its areas; the save writes its records in that order.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areafiles/filebytes.h"
#include "areafiles/host.h"
#include "areafiles/ownedfd.h"
#include "areafiles/recovery.h"

namespace plintago {

constexpr int maxareas = 15000;

// A length-prefixed string with room for 60 characters.
struct str60 {
  uint8_t len;  // 0..60
  char ch[60];
};

// One loaded area.
struct arearec {
  str60 name;      // the record's name, cut to its first 60 characters
  char group[3];   // the group's first characters, at most 3; unused positions hold 0
  uint16_t recno;  // 1-based position of the record in the file as loaded
};

// The name as a view, for the console.
inline std::string_view nameview(const arearec& a) { return {a.name.ch, a.name.len}; }

// What the load saw of the list file: its identity, size and times, and
// the moment its read began (the coarse clock the file system stamps
// writes with). While the file still shows these, and its time of last
// change lies before that moment, it holds what the load read.
struct filestamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;          // -1: nothing loaded
  struct timespec mtime {};
  struct timespec ctime {};
  struct timespec readat {};
};
// The coarse clock's time now, as a write would stamp a file.
struct timespec stampclock();
// The file of status st holds, by its times alone, what was read at
// readat from the file of status then: the same size and time of last
// change (and, with ctimetoo, of last status change), a time fine enough
// to tell (not whole milliseconds), and one before readat (a write in
// the same tick as the read could leave it equal: Git's racy timestamps).
bool sametimes(const struct stat& st, const filestamp& then, bool ctimetoo);

struct arealist {
  seltype sel = fareas;          // which list
  filestamp stamp;               // the list file as the load read it
  filebytes bytes;               // the list file as loaded, whole: its records, then the trailing
                                 // part; a save takes the file's present bytes into it
  std::vector<arearec> areas;    // the areas in list order; areas[0] is area 1; a move rotates them

  const listlayout& layout() const { return layoutof(sel); }
  uint16_t areacount() const { return static_cast<uint16_t>(areas.size()); }
  // Area i, counted from 1 as the screens count.
  arearec& area(int i) { return areas[static_cast<std::size_t>(i - 1)]; }
  const arearec& area(int i) const { return areas[static_cast<std::size_t>(i - 1)]; }
  // Record recno (from 1) of the file as loaded.
  const char* record(uint16_t recno) const { return bytes.data() + (recno - 1u) * layout().recsize; }
  // The bytes behind the last whole record.
  std::size_t trailing() const { return bytes.size() % layout().recsize; }
  // The areas moved, as people count them: the fewest areas that, taken
  // out and put back elsewhere, turn the order as loaded into this one
  // (the list's length less the longest run of areas still in their
  // loaded relative order). 0: the order is as loaded, and a save writes
  // nothing. Five areas to the top and a block of 50 to the end of 3000
  // are 55, not the 3000 that stand at another position.
  int movedareas() const;
  // Puts the areas in a new order: area i (from 1) of the new order is the
  // area from[i - 1] of the present one. from names every present area
  // once; no second array of the areas is made.
  void reorder(const std::vector<uint16_t>& from);
};

// The length of the longest subsequence of seq that rises strictly, its
// 0s left out (O(n log n)): of the positions some areas had in one order,
// listed in another, the most areas that keep their relative order.
std::size_t longestrising(const std::vector<uint16_t>& seq);

// The whole stored name of a record (0 to 255 characters, as its length
// byte says) and its stored group, cut to 3 characters.
inline std::string_view recordname(const listlayout& l, const char* rec) {
  const char* name = rec + l.nameoffset;
  return {name + 1, static_cast<unsigned char>(name[0])};
}
inline std::string_view recordgroup(const listlayout& l, const char* rec) {
  const char* group = rec + l.groupoffset;
  const std::size_t len = static_cast<unsigned char>(group[0]);
  return {group + 1, len > 3 ? 3 : len};
}
// The area of one record: the name cut to 60 characters, the group's first
// characters (at most 3) with the rest 0, and recno.
arearec entryof(const listlayout& l, const char* rec, uint16_t recno);
// Two entries show the same name and group.
bool sameentry(const arearec& a, const arearec& b);
// Record rec shows the name and group of entry a, as its own entry would.
bool recordshows(const listlayout& l, const char* rec, const arearec& a);

// How the contents data of a list file differ from list as loaded, or ""
// when they still hold it: the same size to the byte, and at each whole
// record the name and group (as the entries hold them) that the load read
// there. Other bytes, those of the trailing part among them, may differ.
// The one comparison of a file with a loaded list: the save's check,
// --order's and --restore's.
std::string changedfrom(const arealist& list, std::string_view data);
// The count alone, for a file of size bytes: "" when it holds as many
// whole records as list has areas.
std::string countchanged(const arealist& list, std::size_t size);
// The size alone, for a file of as many whole records: "" when it is the
// size of the list as loaded, else how its trailing part differs ("200
// bytes follow its last whole record, none did at the load").
std::string trailingchanged(const arealist& list, std::size_t size);
// The same for the part data of a file read in blocks, which starts at
// byte at (a multiple of the record size): its whole records only, not
// the count.
std::string changedfrom(const arealist& list, std::string_view data, std::size_t at);

// What a load found.
struct loadresult {
  enum kind : uint8_t {
    loaded,        // the list is in the arealist
    cannotload,    // the fatal message "Error loading ...": tail and why say what
    readfailed,    // a read (or the size, or the close) failed: the run-time error report, err and what
  } result = loaded;
  std::string tail;  // behind "Error loading <bbsdir>FAREAS.DAT !" on the screen: "" or " 15001 areas, at most 15000 can be moved."
  std::string why;   // the reason line: "cannot load <bbsdir>FAREAS.DAT: <reason>"
  int err = 0;       // readfailed: the errno, or 100 for a file that ended before a whole record;
                     // cannotload: the errno behind why, where there is one
  std::string what;  // "reading <bbsdir>FAREAS.DAT"
  recovery recovered;  // what the load put right first, that a dead save had left (with a dry
                       // run's look, what it would put right)
};

// Loads list sel of h into list: the file found in any case, opened with
// h's open mode (a regular file only), checked for a host directory in
// which a save can make its files, then, with the host directory locked
// (lockhost), what dead saves left put right (recoverhost), the list
// checked for one that can be opened for writing (whatever the open mode
// an earlier save left), for one that is not a symbolic link to the
// backup's file, and for at most maxareas records, read whole in one read
// into list.bytes, one area made of each whole record. With lookonly (a
// dry run) the list is opened for reading only, nothing is put right
// (recovered says what would be), and a list or a directory that cannot
// be written is loaded all the same. Anything but loaded leaves list
// empty. Memory that runs out while it reads the file fails the load
// (readfailed, err 203, what "loading /srv/bbs\FAREAS.DAT").
loadresult loadareas(const host& h, seltype sel, arealist& list, bool lookonly = false);
// Opens the list file (or, with backup, its backup) of sel in h for
// reading only, as a listing does: found in any case, a regular file
// only; it never asks for write access. When the descriptor holds none,
// err is the errno (EINVAL for a file that is not a regular one) and why
// the line that says so, behind "plintago: ":
//   the list:   "cannot load <bbsdir>FAREAS.DAT: <reason>", as the load says it;
//   the backup: "there is no backup <bbsdir>FAREAS.BAK (a save makes it)", or
//               "cannot read the backup <bbsdir>FAREAS.BAK: <reason>".
ownedfd openforreading(const host& h, seltype sel, bool backup, std::string& why, int& err);

}  // namespace plintago
