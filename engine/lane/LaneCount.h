#pragma once

namespace kestrova::tamberlin
{
// The lanes of a master: lane 1 plays on the plug-in's output, lanes 2 to 8 each on a port of its
// own. Lane indexes run from 0 to laneCount - 1.
inline constexpr int laneCount = 8;
} // namespace kestrova::tamberlin
