#pragma once
#include "engine/timing/Beat.h"
#include "instruments/Profile.h"
#include "ui/look/Colours.h"
#include "ui/seams/Clip.h"
#include "engine/Lane.h"
#include "engine/lane/Part.h"
#include "ui/lane/Editor.h"
