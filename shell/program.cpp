/*
 * Defines the shell's shared state, starting with an empty directory, fareas, and no quit.
 */
#include "shell/program.h"

namespace plintago {

std::string bbsdir;
seltype sel = fareas;
bool quit = false;

}  // namespace plintago
