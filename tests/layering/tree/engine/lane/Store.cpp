#include "engine/lane/Store.h"
#include "engine/lane/Run.h"
