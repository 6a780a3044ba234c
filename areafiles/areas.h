// The host's two area list files and the areas held in memory.
//
// FAREAS.DAT (391-byte records) and MAREAS.DAT (405-byte records) in bbsdir
// are flat runs of fixed-size records, one per area, in list order. Only
// the name and group fields are read (for display); records are written
// back whole, byte for byte, in the new order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plintago {

// A length-prefixed string with room for 60 characters.
struct str60 {
  uint8_t len;       // 0..60
  char ch[60];
};

// One loaded area.
struct arearec {
  str60 name;        // the record's name, cut to its first 60 characters
  char group[3];     // the group's first characters, at most 3; unused positions hold 0
  uint16_t recno;    // 1-based position of the record in the file as loaded
};

constexpr int maxareas = 15000;

// Slots 1..areacount refer to the areas in list order (slot 0 is unused).
// Each entry is a heap block of its own made by loadareas; the editor frees
// them at the end of a visit. A move copies entry contents and never
// changes the references held here.
extern arearec* areas[maxareas + 1];
// The number of areas loaded; set by loadareas only.
extern uint16_t areacount;

// How existing files are opened: read-write at program start; the save
// leaves read-only behind after a non-empty list, and nothing sets it back.
enum openmodetype : uint8_t { readwrite, readonly };
extern openmodetype openmode;

// The name as a view, for the console.
inline std::string_view nameview(const arearec& a) { return {a.name.ch, a.name.len}; }

// Fills areas and areacount from the list file of sel. A list file that
// cannot be opened, or that holds more than maxareas records, ends the
// program with a message.
void loadareas();
// The load without a terminal: false when the list cannot be loaded, with
// tail (what follows "Error loading <bbsdir>FAREAS.DAT !" on the screen,
// empty or " 15001 areas, at most 15000 can be moved.") and why (the
// reason line, "cannot load ...") set; nothing is then held in areas.
bool readareas(std::string& tail, std::string& why);
// Writes the list file of sel in the order of areas, keeping the loaded
// file as the backup; saves nothing, and sets listchanged, when the list
// file no longer holds the list that was loaded.
void saveareas();
// Set by saveareas: the list file had changed since it was loaded, so
// nothing was saved.
extern bool listchanged;
// Set by saveareas when the save failed before the list file was
// replaced, so that both names hold what they held before: the error
// number (an errno, 101 for a short write, 203 for memory), what was being
// done ("writing <bbsdir>.FAREAS.DAT.plintago-4711.tmp") and the file it
// concerned, as the messages show them. 0 and empty after a save that
// succeeded or was refused for a changed list.
extern int saveerror;
extern std::string saveerrorwhat;
extern std::string saveerrorfile;
// True when data, size bytes of a list file, holds the list that was
// loaded: areacount whole records, and at every record the name and
// group the load read there. Other bytes may differ.
bool stillloaded(const char* data, std::size_t size);

}  // namespace plintago
