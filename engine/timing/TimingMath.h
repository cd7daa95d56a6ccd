#pragma once

// Timing conventions that every clock shares: the length of a sample in quarter notes, the
// sample offset of a position inside a block, and the tests that tell whether a block carries
// on from the one before it.

#include "engine/timing/TimingTypes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kestrova::tamberlin::timing
{

// Quarter notes per sample; the caller checks that the result is finite and above 0.
inline double qnPerSample(const TransportBlock& block) noexcept
{
    return block.tempo / 60.0 / block.sampleRate;
}

inline bool usableRate(double qnPerSampleValue) noexcept
{
    return std::isfinite(qnPerSampleValue) && qnPerSampleValue > 0.0;
}

// The first sample at or after position, with a tolerance of a millionth of a sample. The
// result is a double so that the caller can reject a non-finite or out-of-range value before
// it becomes an int.
inline double sampleOffsetOf(double position, double ppq, double qnPerSampleValue) noexcept
{
    return std::ceil((position - ppq) / qnPerSampleValue - 1.0e-6);
}

// Where the block after previous should start, in quarter notes.
inline double predictedPpq(const TransportBlock& previous) noexcept
{
    return previous.ppq + previous.numSamples * qnPerSample(previous);
}

// True when next's ppq lies within max(4 samples, 0.001 quarter notes) of the prediction.
inline bool nearPrediction(const TransportBlock& previous, const TransportBlock& next) noexcept
{
    const auto tolerance = std::max(4.0 * qnPerSample(next), 0.001);
    return std::abs(next.ppq - predictedPpq(previous)) <= tolerance;
}

// True when both blocks carry a sample time.
inline bool bothHaveSampleTime(const TransportBlock& previous, const TransportBlock& next) noexcept
{
    return previous.sampleTime.has_value() && next.sampleTime.has_value();
}

// previous sampleTime + previous numSamples == next sampleTime; a sum that would overflow
// 64 bits never matches. Both blocks must carry a sample time.
inline bool sampleTimeFollows(const TransportBlock& previous, const TransportBlock& next) noexcept
{
    const auto start = *previous.sampleTime;
    const auto length = static_cast<int64_t>(previous.numSamples);
    if (length > 0 && start > std::numeric_limits<int64_t>::max() - length)
        return false;
    if (length < 0 && start < std::numeric_limits<int64_t>::min() - length)
        return false;
    return start + length == *next.sampleTime;
}

// Sorts the first count events stably by `before`, in place and without allocating, so that
// events on one sample keep the order in which a clock made them.
template <typename Event, typename Before>
void stableSortEvents(Event* events, std::size_t count, Before before) noexcept
{
    for (std::size_t i = 1; i < count; ++i)
    {
        const auto event = events[i];
        auto j = i;
        for (; j > 0 && before(event, events[j - 1]); --j)
            events[j] = events[j - 1];
        events[j] = event;
    }
}

} // namespace kestrova::tamberlin::timing
