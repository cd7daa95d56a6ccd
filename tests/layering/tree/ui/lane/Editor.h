#pragma once
#include "engine/Master.h"
#include "engine/lane/Part.h"
#include "ui/views/Grid.h"
#include "ui/look/Colours.h"
#include "ui/copy/Dialog.h"
#include "ui/help/Topic.h"
#include "ui/master/Window.h"
