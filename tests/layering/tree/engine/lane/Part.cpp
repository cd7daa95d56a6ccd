#include "engine/timing/Beat.h"
#include "engine/lane/Part.h"
#include "engine/Master.h"
