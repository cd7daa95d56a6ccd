#pragma once
#include "instruments/Profile.h"
#include <juce_core/juce_core.h>
