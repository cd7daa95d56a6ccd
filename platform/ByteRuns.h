#pragma once

#include "platform/ScannerPaths.h"

#include <array>
#include <bit>
#include <cstddef>

namespace kestrova::tamberlin
{

// Whether the scan of byteRunEnd looks at byte c: every byte below 0x20, with `FlagHighBytes`
// every byte from 0x80 on as well, and the `Others`.
template <bool FlagHighBytes, char... Others> constexpr bool runScanFlags(std::size_t c) noexcept
{
    return c < 0x20 || (FlagHighBytes && c >= 0x80) || ((c == static_cast<unsigned char>(Others)) || ...);
}

// The end of the run of bytes from p that the table `Takes` accepts, sixteen bytes at a time
// where the processor can. The scan looks at the bytes runScanFlags names: every byte the table
// refuses must be among them, and one that the table still takes costs a look. Any thread.
template <const std::array<bool, 256>& Takes, bool FlagHighBytes, char... Others, class Byte>
const Byte* byteRunEnd(const Byte* p, const Byte* end) noexcept
{
    static_assert(sizeof(Byte) == 1);
    static_assert(
        []
        {
            for (std::size_t c = 0; c < Takes.size(); ++c)
                if (!Takes[c] && !runScanFlags<FlagHighBytes, Others...>(c))
                    return false;
            return true;
        }(),
        "the scan must look at every byte the table refuses");
#if QUILLMARCH_SCANNERS_USE_SSE2
    constexpr bool flaggedAreRefused = []
    {
        for (std::size_t c = 0; c < Takes.size(); ++c)
            if (Takes[c] && runScanFlags<FlagHighBytes, Others...>(c))
                return false;
        return true;
    }();

    while (end - p >= 16)
    {
        const auto v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Below 0x20 as signed bytes is below 0x20 or from 0x80 on.
        auto flagged = FlagHighBytes ? _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))
                                     : _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        ((flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, _mm_set1_epi8(Others)))), ...);
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged)); mask != 0) [[unlikely]]
        {
            p += std::countr_zero(mask);
            if constexpr (!flaggedAreRefused)
            {
                if (Takes[static_cast<unsigned char>(*p)])
                {
                    ++p;
                    continue;
                }
            }
            return p;
        }
        p += 16;
    }
#endif
    while (p < end && Takes[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

} // namespace kestrova::tamberlin
