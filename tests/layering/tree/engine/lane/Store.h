#pragma once
#include "engine/lane/Run.h"
