#include "areafiles/areas.h"
