#include "engine/lane/Run.h"
#include "engine/lane/Store.h"
