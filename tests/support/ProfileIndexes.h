#pragma once

// The built-in instrument profiles' indexes, as the instrument box and a lane's state give them.

namespace kestrova::tamberlin::test
{

inline constexpr int rytm = 0, tb303 = 1, tr808 = 5, cr78 = 7, sq1 = 8, squareOne = 8, bspSeq1 = 9, bspSeq2 = 10,
                     bspDrum = 11, unresolvedIndex = 12;

} // namespace kestrova::tamberlin::test
