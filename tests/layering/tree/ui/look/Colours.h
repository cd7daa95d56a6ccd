#pragma once
#include "ui/seams/Clip.h"
#include "ui/views/Grid.h"
