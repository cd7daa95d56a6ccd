#pragma once
#include "instruments/Profile.h"
#include "transfer/Worker.h"
#include "live/Bridge.h"
