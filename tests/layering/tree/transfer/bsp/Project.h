#pragma once
#include "transfer/copy/Model.h"
