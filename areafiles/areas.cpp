// The areas in memory, the open mode that loading and saving share, and
// the note of a save refused because the list file had changed.
#include "areafiles/areas.h"

namespace plintago {

arearec* areas[maxareas + 1];
uint16_t areacount = 0;
openmodetype openmode = readwrite;
bool listchanged = false;
int saveerror = 0;
std::string saveerrorwhat;
std::string saveerrorfile;

}  // namespace plintago
