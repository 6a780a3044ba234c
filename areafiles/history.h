// The history of a host's lists: every save that writes a list keeps the
// list as it was loaded as a generation, besides the backup, in a
// directory of the host (plintago-history/), so that an order reached
// several saves ago can still be put back. One file per generation, named
// by the list and the second of the save in UTC ("FAREAS.20261225T101500Z.DAT",
// "FAREAS.20261225T101500Z-2.DAT" for a second one in the same second),
// holding the loaded list byte for byte: another name of the loaded file
// where the file system allows, else a flushed copy with its attributes.
//
// The save makes the generation inside its transaction (savework.h,
// savegeneration.cpp); this header is what the rest of the program reads:
// the directory, the generations as found, and one of them opened.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "areafiles/host.h"
#include "areafiles/ownedfd.h"

namespace plintago {

// The history directory's name, inside the host directory.
inline constexpr const char* historyname = "plintago-history";
// The generations of each list a save keeps when nothing says otherwise,
// and the most that may be asked for.
constexpr int defaultkeep = 20;
constexpr int mostkept = 100000;

// One generation of a list: the list file as it was loaded before a save.
struct generation {
  std::string name;  // "FAREAS.20261225T101500Z.DAT"
  std::string path;  // the file, as the system takes it
  time_t when = 0;   // the second of the save, from the name
  int counter = 1;   // 1, or its place among the generations of that second
};

// The history directory of h as the system's path ("/srv/bbs/plintago-history").
std::string historypath(const host& h);
// The name of the generation of list sel saved at second when (UTC) with
// counter (1: none shown).
std::string generationname(seltype sel, time_t when, int counter);
// The generations of list sel in h, the newest first (by the time and the
// counter in their names; names of another form are passed over). err is
// 0, or the errno of a history directory that is there but cannot be
// read; one that does not exist yet holds no generation.
// The history directory is opened without following a symbolic link (a
// link there is refused with ELOOP), and a generation that is a link is
// not one.
std::vector<generation> generationsof(const host& h, seltype sel, int& err);
// The history directory of h, opened for reading without following a
// symbolic link; without a descriptor, errno says why (ELOOP: a link).
ownedfd openhistory(const host& h);
// Reads the history directory dir, open as dirfd, once: the generations
// of list sel into found, newest first, and the other names into others
// (when given). A symbolic link is neither: it is never followed, so never
// listed. False, with errno set, when it cannot be read.
bool readhistory(int dirfd, const std::string& dir, seltype sel, std::vector<generation>& found,
                 std::vector<std::string>* others);
// Opens generation g of h, as generationsof found it, for reading only,
// through the history opened again, never through a symbolic link (ELOOP).
ownedfd openfound(const host& h, const generation& g);
// The line behind "plintago: " for a history directory dir that cannot
// be read for err.
std::string historyunreadable(const std::string& dir, int err);
// The name of a leftover that a save, killed before its end, left in the
// history directory: a temporary name of another process, found while
// the host's lock is held (locked), else of a process that no longer
// runs. A name of the live process self itself is never one.
bool deadleftover(const std::string& name, pid_t self, bool locked);

// Opens generation n (1: the newest) of list sel in h for reading only, a
// regular file only. shown gets its name as the lines show it
// ("plintago-history/FAREAS.20261225T101500Z.DAT"). When the descriptor
// holds none, err is the errno (ENOENT when there is no generation n) and
// why the line that says so, behind "plintago: ".
ownedfd opengeneration(const host& h, seltype sel, int n, std::string& shown, std::string& why, int& err);
// Opens g, generation n of its list as generationsof found it, for reading
// a regular file only; when it cannot, err and why as above, in the same
// words for every mode that reads a generation.
ownedfd opengeneration(const host& h, const generation& g, int n, std::string& why, int& err);

}  // namespace plintago
