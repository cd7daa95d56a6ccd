#pragma once
#include "live/Bridge.h"
  #  include "ui/View.h"
