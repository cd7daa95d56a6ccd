#pragma once
#include "ui/views/Grid.h"
#include "ui/lane/Editor.h"
