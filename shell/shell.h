// The program shell: start-up, the main screen frame, the main loop, the
// main menu and the exit banner; and the modes that need no terminal: the
// listing, the order from a text file, and the restore of the backup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plintago {

// The whole program: arguments, start-up, main loop, exit banner. Does not
// return.
[[noreturn]] void runprogram(int argc, char** argv);

// The value of CONCORD in envp: the first entry whose name matches without
// regard to the case of ASCII letters, cut to 255 characters. Empty when
// there is none or its value is empty.
std::string findconcord(char** envp);
// bbsdir from a CONCORD value: a backslash appended unless it ends in one
// or has no room left (255 characters).
std::string makebbsdir(const std::string& value);

// Rows 1 to 3, the grey bars of rows 24 and 25, and a blank screen between.
void drawmainscreen();
// Alternates the main menu and editor visits until quit.
void mainloop();
// Sets sel, or quit.
void mainmenu();
void drawitems();
// The fading banner on a cleared screen; leaves it blank, light grey on black.
void exitbanner();

// What the command line asks for. Set by checkarguments only.
enum runmodetype : uint8_t { editmode, listmode, ordermode, restoremode };
extern runmodetype runmode;
extern bool listbackup;       // --list ... --backup: the backup of the list is listed
extern bool dryrun;           // --dry-run or -n: everything is checked, nothing written
extern std::string orderfile;  // the FILE of --order, "-" for standard input

// Reads the command line into runmode and the rest, and sel for the modes
// that name a list; answers --help and --version, and refuses anything
// else with one line on stderr and exit code 2.
void checkarguments(int argc, char** argv);

// --list: prints the list of sel in bbsdir (its backup with listbackup) on
// stdout, one area a line, and ends the program (0; 1 when the file cannot
// be read or the listing cannot be written). Needs no terminal and writes
// no file.
[[noreturn]] void listareas();

// Appends an area's stored group as --list shows it: code 0 and blanks at
// its end left out, each code as its glyph (UTF-8, or the 7-bit
// stand-ins).
void appendgroup(std::string& out, std::string_view group, bool utf8);
// Appends an area's whole stored name as --list shows it.
void appendname(std::string& out, std::string_view name, bool utf8);
// True when text is exactly what appendgroup or appendname would append;
// nothing is built, since an order file checks every line so.
bool groupshows(std::string_view text, std::string_view group, bool utf8);
bool nameshows(std::string_view text, std::string_view name, bool utf8);

// The whole name and group of each area of the list of sel as loaded, for
// the modes without a terminal: listtext[i] (1 to areacount) tells where in
// listtextbytes area i's name stands, the group right behind it. Set by
// readwholenames only. listsize is the list file's size, as the read
// after the load found it (readwholenames, or --restore's read of the
// whole list).
struct areatext {
  uint32_t at = 0;       // the name's first byte in listtextbytes
  uint8_t namelen = 0;   // the whole name's length
  uint8_t grouplen = 0;  // the group's length, at most 3
};
extern std::vector<areatext> listtext;
extern std::string listtextbytes;
extern std::size_t listsize;
inline std::string_view wholename(std::size_t i) { return {listtextbytes.data() + listtext[i].at, listtext[i].namelen}; }
inline std::string_view wholegroup(std::size_t i) {
  return {listtextbytes.data() + listtext[i].at + listtext[i].namelen, listtext[i].grouplen};
}
// Loads the list of sel as the editor does, into areas and areacount, or
// ends with the load's messages on stderr and exit code 1.
void loadheadless();
// Reads the list again for the whole names and groups (listtext) and its
// size (listsize); a list that no longer holds what the load read ends the
// program as a list changed since the load.
void readwholenames();
// Saves the order of areas with the editor's save and ends the program:
// nothing written for the order as loaded (0) or with dryrun (0); then the
// line saying what was saved (0), that the list changed meanwhile (1), or
// the run-time error report. restored words the lines for --restore.
[[noreturn]] void saveheadless(bool restored);

// The check of an order file against the list in listtext and areacount.
// startorder gives it fresh state (name is the file as messages show it);
// feedorder takes the file's bytes in pieces of any size; endorder ends
// the last line and finds the positions that are missing.
void startorder(const std::string& name);
void feedorder(std::string_view bytes);
void endorder();
// The positions in the order of the file's lines, each once.
extern std::vector<uint16_t> neworder;
// The first faults found, each a whole stderr line; and how many there are.
extern std::vector<std::string> orderfaults;
extern long orderfaultcount;

// --order: applies the order in orderfile to the list of sel and ends the
// program (0 when saved or nothing to do, 1 for a fault of the order file
// or a list that cannot be loaded or changed meanwhile).
[[noreturn]] void orderareas();
// --restore: applies the order of the backup to the list of sel and ends
// the program (0 when saved or nothing to do, 1 when there is no backup or
// the two do not hold the same areas).
[[noreturn]] void restoreareas();

// The line that says a save of list (fareas or mareas) put moved of total
// areas in a new place: what would be (wouldbe), what was, or, with undo,
// also how to put it back. restored words it for --restore.
std::string savedline(uint8_t list, int moved, int total, bool wouldbe, bool restored, bool undo);
// The line that says a save left bytes behind the last whole record out.
std::string droppedline(uint8_t list, std::size_t bytes, bool wouldbe);
// After the editor: one line per list saved in this run, on stderr.
void printsavenotes();

// The texts of --help and --version.
std::string usagetext();
std::string versiontext();

}  // namespace plintago
