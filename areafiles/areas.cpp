// The areas in memory and the open mode that loading and saving share.
#include "areafiles/areas.h"

namespace plintago {

arearec* areas[maxareas + 1];
uint16_t areacount = 0;
openmodetype openmode = readwrite;

}  // namespace plintago
