#pragma once
#include "engine/lane/Part.h"
#include "engine/timing/Beat.h"
