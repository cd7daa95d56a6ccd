#pragma once
#include "transfer/rytm/Pattern.h"
#include "transfer/bsp/Project.h"
#include "transfer/Worker.h"
