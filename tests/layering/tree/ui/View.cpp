#include "engine/Lane.h"
#include "ui/View.h"
#include "Local.h"
