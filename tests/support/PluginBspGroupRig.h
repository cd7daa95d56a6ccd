#pragma once

// The BeatStep Pro group of tests/engine/lane/BspLaneRig.h inside the plug-in, for window tests that
// count what the host hears.

#include "tests/engine/lane/BspLaneRig.h"
#include "tests/support/PluginRig.h"

namespace kestrova::tamberlin::test
{

using PluginBspGroupRig = BspGroupRigOn<PluginRig>;

} // namespace kestrova::tamberlin::test
