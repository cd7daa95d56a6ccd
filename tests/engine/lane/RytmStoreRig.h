#pragma once

// Test helpers for a lane's pattern store: Rytm patterns and results, the lane editor's discovery
// step and short worker timing.

#include "engine/Master.h"
#include "tests/support/MessageLoop.h"
#include "tests/transfer/RytmFixtures.h"
#include "transfer/NativeRytm.h"
#include "transfer/rytm/NativePattern.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace kestrova::tamberlin::test
{

// A stored pattern of a slot with random untouched bytes: one empty bar, or with trigs on drum
// track 1 (step 1), an accent on drum track 12 (step 5) and drum track 1 of 32 steps.
inline NativePattern rytmPattern(int slot, std::uint32_t seed, bool withTrigs, int device = 0)
{
    auto pattern = patternWith(randomImage(seed), NativePattern::storedPatternDump, static_cast<std::uint8_t>(device),
                               static_cast<std::uint8_t>(slot))
                       .oneBarRest();
    if (withTrigs)
    {
        pattern.setFlags(0, 0, NativePattern::trigOn);
        pattern.setFlags(11, 4, NativePattern::trigOn | NativePattern::accent);
        trackByte(pattern, 0, NativePattern::Offset::length) = 32;
    }
    return pattern;
}

inline std::vector<std::uint8_t> dumpOf(const NativePattern& pattern)
{
    return pattern.encode(-1);
}

inline NativeRytm::Result rytmResult(bool ok, bool sent, int slot, std::vector<std::uint8_t> syx = {},
                                     juce::String message = {})
{
    NativeRytm::Result result;
    result.ok = ok;
    result.sent = sent;
    result.slot = slot;
    result.message = std::move(message);
    result.syx = std::move(syx);
    return result;
}

// The part of the editor's discovery step before the read is queued.
inline int takeDiscoverySlot(Lane& lane)
{
    return lane.patternDiscovery().takeDiscoverySlot();
}

// The lane editor's 12 Hz discovery step for its lane, as the editor's timer runs it.
inline void stepDiscovery(Lane& lane)
{
    lane.patternDiscovery().stepDiscovery();
}

// The lane editor's timer stepping a discovery until the run is over.
inline bool runDiscovery(Lane& lane, int timeoutMs = 10000)
{
    return pumpUntil(
        [&lane]
        {
            stepDiscovery(lane);
            return !lane.patternDiscovery().state().active && !lane.patternDiscovery().state().awaitingReply;
        },
        timeoutMs);
}

// Short waits for the worker, so tests run in milliseconds.
inline NativeRytm::Timing quickTiming(double replyTimeoutMs = 300.0)
{
    NativeRytm::Timing timing;
    timing.requestSpacingMs = 1.0;
    timing.replyTimeoutMs = replyTimeoutMs;
    timing.verifyDelayMs = 5;
    timing.pollMs = 1;
    return timing;
}

} // namespace kestrova::tamberlin::test
