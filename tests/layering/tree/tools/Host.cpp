#include "tools/Host.h"
#include "engine/Lane.h"
