#pragma once
#include "transfer/copy/Model.h"
#include "transfer/Worker.h"
