#pragma once

// The step grids of the two devices, shared by the pattern sources and destinations so that a
// pattern copied out and back lands on the same numbers. Any thread.

#include <cmath>

namespace kestrova::tamberlin
{

// Quarter notes per BeatStep Pro step: 1 / 2^division (division 0..3), times 2/3 for triplets.
inline double bspStepQuarterNotes(int division, bool triplet) noexcept
{
    const auto plain = std::ldexp(1.0, -division);
    return triplet ? plain * 2.0 / 3.0 : plain;
}

} // namespace kestrova::tamberlin
