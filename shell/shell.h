// The program shell: start-up, the main screen frame, the main loop, the
// main menu and the exit banner.
#pragma once

#include <string>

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

// --list: prints the list of sel in bbsdir on stdout, one area a line, and
// ends the program (0; 1 when the list cannot be read or the listing cannot
// be written). Needs no terminal and writes no file.
[[noreturn]] void listareas();

// The texts of --help and --version.
std::string usagetext();
std::string versiontext();

}  // namespace plintago
