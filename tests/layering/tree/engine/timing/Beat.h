#pragma once
#include "platform/Clock.h"
#include "engine/lane/Part.h"
