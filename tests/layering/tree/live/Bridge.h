#pragma once
#include "transfer/Copy.h"
#include <live/NotOurs.h>
