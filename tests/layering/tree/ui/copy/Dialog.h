#pragma once
#include "ui/views/Grid.h"
