#pragma once
#include "engine/timing/Beat.h"
