#pragma once

// Whether the base-64 and byte-run scanners take their SSE2 paths: where the processor has SSE2,
// unless the build turns them off (QUILLMARCH_SCALAR_SCANNERS, set by the CMake option
// QUILLMARCH_SSE2_SCANNERS=OFF) so that the scalar paths other processors run are the ones built.

#if defined(__SSE2__) && !defined(QUILLMARCH_SCALAR_SCANNERS)
#define QUILLMARCH_SCANNERS_USE_SSE2 1
#include <emmintrin.h>
#else
#define QUILLMARCH_SCANNERS_USE_SSE2 0
#endif

namespace kestrova::tamberlin
{

inline constexpr bool scannersUseSse2 = QUILLMARCH_SCANNERS_USE_SSE2 != 0;

} // namespace kestrova::tamberlin
