/*
 * Turns what the host's play head reports into one timing decision per audio callback.
 * readHostTransport collects the values, HostTimeline::next compares them with the previous
 * callback's transport through decideBlock and numbers the resulting context, and each clock's
 * BlockFollower then narrows that decision to the blocks this clock itself worked on. The timeline
 * must therefore see each callback once and in order, as it stores the transport for the next
 * comparison.
 */
#include "engine/timing/BlockContext.h"

#include "engine/timing/TimingMath.h"
#include "platform/ExactlyEqual.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
constexpr double maxPosition = 1.0e9;
constexpr double maxTempo = 1000.0;

bool usableTransport(const TransportBlock& t) noexcept
{
    return std::isfinite(t.ppq) && std::abs(t.ppq) <= maxPosition && std::isfinite(t.tempo) && t.tempo > 0.0 &&
           t.tempo <= maxTempo && std::isfinite(t.sampleRate) && t.sampleRate > 0.0 && t.numSamples >= 1 &&
           timing::usableRate(timing::qnPerSample(t));
}

bool playingAndUsable(const std::optional<TransportBlock>& transport) noexcept
{
    return transport.has_value() && transport->playing && usableTransport(*transport);
}
} // namespace

BlockContext decideBlock(const std::optional<TransportBlock>& previous,
                         const std::optional<TransportBlock>& next) noexcept
{
    BlockContext block;
    block.transport = next;
    if (!next.has_value() || !usableTransport(*next))
        return block;
    block.usable = true;
    block.playing = next->playing;
    block.qnPerSample = timing::qnPerSample(*next);
    // A stopped block, or the first one after a stop, leaves both continues and repeated false,
    // which a follower reports as fresh.
    if (!block.playing || !playingAndUsable(previous))
        return block;

    // Two empty sample times compare equal, but an empty one never equals a present one.
    if (exactlyEqual(next->ppq, previous->ppq) && next->sampleTime == previous->sampleTime)
    {
        block.repeated = true;
        return block;
    }
    // The tolerance alone could admit a step back: at 120 bpm and 48000 Hz it is 24 samples, so
    // after a 16-sample block a position 5 samples back is only 21 from the prediction.
    const bool positionFollows = next->ppq >= previous->ppq && timing::nearPrediction(*previous, *next);
    const bool sampleTimeFollows =
        !timing::bothHaveSampleTime(*previous, *next) || timing::sampleTimeFollows(*previous, *next);
    block.continues = positionFollows && sampleTimeFollows;
    if (block.continues)
        block.previousEnd = timing::predictedPpq(*previous);
    return block;
}

HostReading readHostTransport(const juce::AudioPlayHead* head, int numSamples, double sampleRate) noexcept
{
    HostReading reading;
    if (head == nullptr)
        return reading;
    const auto position = head->getPosition();
    if (!position.hasValue())
        return reading;

    const auto meter = position->getTimeSignature();
    const bool meterUsable = meter.hasValue() && meter->numerator >= 1 && meter->denominator >= 1;
    // 6/8 gives 6 * 4 / 8 = 3 quarter notes. Set before the position check, so the meter survives
    // a reading without a transport.
    if (meterUsable)
        reading.meterLength = meter->numerator * 4.0 / meter->denominator;

    const auto ppq = position->getPpqPosition();
    const auto bpm = position->getBpm();
    if (!ppq.hasValue() || !bpm.hasValue() || !std::isfinite(*ppq) || !std::isfinite(*bpm) || *bpm <= 0.0)
        return reading;

    TransportBlock block;
    block.playing = position->getIsPlaying();
    block.looping = position->getIsLooping();
    block.ppq = *ppq;
    const auto barStart = position->getPpqPositionOfLastBarStart();
    if (barStart.hasValue() && std::isfinite(*barStart) && meterUsable)
    {
        block.lastBarStart = *barStart;
        block.barLength = *reading.meterLength;
    }
    block.tempo = *bpm;
    block.sampleRate = sampleRate;
    block.numSamples = numSamples;
    if (const auto samples = position->getTimeInSamples(); samples.hasValue())
        block.sampleTime = *samples;
    // A missing or empty range leaves loop unset even while looping is true, and ArrangementClock
    // then treats the block as unusable.
    if (const auto loop = position->getLoopPoints(); loop.hasValue())
        if (std::isfinite(loop->ppqStart) && std::isfinite(loop->ppqEnd) && loop->ppqStart < loop->ppqEnd)
            block.loop = LoopRange{loop->ppqStart, loop->ppqEnd};
    reading.transport = block;
    return reading;
}

double MillisecondClock::now() const noexcept
{
    return injected ? injected() : juce::Time::getMillisecondCounterHiRes();
}

const MillisecondClock& MillisecondClock::counter() noexcept
{
    static const MillisecondClock system;
    return system;
}

HostTimeline::HostTimeline() noexcept
{
    static std::atomic<uint64_t> timelines{0};
    // The timeline's number sits in the upper 32 bits and its callbacks count in the lower ones,
    // so the first timeline's first block is 2^32 + 1. Relaxed order is enough because only
    // distinct numbers matter.
    count = (timelines.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

BlockContext HostTimeline::next(HostReading reading, double nowMs, bool offline) noexcept
{
    auto block = decideBlock(previous, reading.transport);
    block.meterLength = reading.meterLength;
    block.index = ++count;
    block.nowMs = nowMs;
    block.offline = offline;
    // An empty reading is stored too, so the block after a gap cannot continue from the one before
    // it.
    previous = reading.transport;
    return block;
}

BlockRelation BlockFollower::follow(const BlockContext& block) noexcept
{
    if (!block.usable)
    {
        last.reset();
        return BlockRelation::unusable;
    }
    // With 7 remembered, block 9 is fresh even if it continues block 8, because this clock never
    // worked on 8.
    const bool followsMine = last.has_value() && (*last + 1 == block.index || *last == block.index);
    const bool again = last.has_value() && *last == block.index;
    last = block.index;
    // Tested before continues: a context handed in twice still has that flag set and would
    // otherwise advance the clock twice.
    if (again || (followsMine && block.repeated))
        return BlockRelation::repeated;
    if (followsMine && block.continues)
        return BlockRelation::continues;
    return BlockRelation::fresh;
}

} // namespace kestrova::tamberlin
