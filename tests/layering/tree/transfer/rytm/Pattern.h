#pragma once
#include "transfer/bsp/Project.h"
