/*
 * Holds one cue from block to block and sends it in the block that contains its due position, lead
 * before a bar line. Each process call first compares the transport with the previous usable
 * block, then takes a new request, fixes the target bar once and waits until the due sample falls
 * inside the block. Blocks must therefore arrive in order, and status tells why a cue waits or was
 * dropped.
 */
#include "engine/CueScheduler.h"

#include "engine/TimingMath.h"

#include <cmath>

namespace kestrova::tamberlin
{

namespace
{
bool usable(const std::optional<TransportBlock>& transport) noexcept
{
    if (!transport || !transport->playing || transport->looping)
        return false;
    const auto& t = *transport;
    // Tested first because a NaN compares false with <= 0.0 and would slip through the next test.
    if (!std::isfinite(t.ppq) || !std::isfinite(t.lastBarStart) || !std::isfinite(t.tempo) ||
        !std::isfinite(t.barLength) || !std::isfinite(t.sampleRate))
        return false;
    if (t.tempo <= 0.0 || t.barLength <= 0.0 || t.sampleRate <= 0.0 || t.numSamples < 1)
        return false;
    return timing::usableRate(timing::qnPerSample(t));
}

bool validRequest(const Cue& cue) noexcept
{
    return cue.channel >= 1 && cue.channel <= 16 && cue.program >= 0 && cue.program <= 127 && std::isfinite(cue.lead) &&
           cue.lead >= 0.0;
}

// Whether next carries on from previous (a usable block) for a waiting cue: same meter, and
// the sample time follows on where both blocks have one, else the position does.
bool continues(const TransportBlock& previous, const std::optional<TransportBlock>& next) noexcept
{
    if (!usable(next) || next->barLength != previous.barLength)
        return false;
    if (timing::bothHaveSampleTime(previous, *next))
        return timing::sampleTimeFollows(previous, *next);
    return timing::nearPrediction(previous, *next);
}
} // namespace

std::optional<ScheduledMIDI> CueScheduler::process(std::optional<TransportBlock> transport,
                                                   std::optional<Cue> request) noexcept
{
    const auto drop = [this](CueStatus why)
    {
        pending.reset();
        target.reset();
        status = why;
    };

    // A stop, a loop, a jump or a meter change cancels a waiting cue.
    if (previous && !continues(*previous, transport))
    {
        if (pending)
        {
            pending.reset();
            status = CueStatus::canceledByTransport;
        }
        target.reset();
    }

    const auto blockUsable = usable(transport);
    if (blockUsable)
        previous = transport;
    else
        previous.reset();

    // Comes after the cancel above, so a cue requested in the very block of a jump is kept.
    // Clearing target makes the new cue find its own bar.
    if (request)
    {
        target.reset();
        if (!validRequest(*request))
        {
            drop(CueStatus::leadTooLong);
            return std::nullopt;
        }
        pending = request;
    }

    if (!pending)
        return std::nullopt;

    if (transport && transport->looping)
    {
        drop(CueStatus::loopingActive);
        return std::nullopt;
    }
    if (transport && !transport->playing)
    {
        status = CueStatus::waitingForPlayback;
        return std::nullopt;
    }
    if (!blockUsable)
    {
        status = CueStatus::waitingForHostTiming;
        return std::nullopt;
    }

    const auto& block = *transport;
    const auto lead = pending->lead;
    if (lead >= block.barLength)
    {
        drop(CueStatus::leadTooLong);
        return std::nullopt;
    }

    const auto step = timing::qnPerSample(block);
    if (!target)
    {
        // With lastBarStart 8, barLength 4 and ppq 9.5 the next bar is 12. A lead of 1 is due at
        // 11; a lead of 3 would be due at 9, already past, so the bar becomes 16. One step is
        // enough because lead is shorter than a bar.
        auto bar = block.lastBarStart +
                   (std::floor((block.ppq - block.lastBarStart) / block.barLength) + 1.0) * block.barLength;
        if (bar - lead < block.ppq - 1.0e-6 * step)
            bar += block.barLength;
        target = bar;
    }

    const auto offset = timing::sampleOffsetOf(*target - lead, block.ppq, step);
    // The target was fixed in an earlier block, so this notices when the host's bar lines have
    // since moved away from it.
    const auto offGrid = std::abs(std::remainder(*target - block.lastBarStart, block.barLength)) > 0.001;
    if (!std::isfinite(offset) || offset < 0.0 || offGrid)
    {
        drop(CueStatus::canceledByTransport);
        return std::nullopt;
    }
    // In a block of 512 samples, offset 512 is the first sample of the next block, so the cue
    // waits.
    if (offset >= static_cast<double>(block.numSamples))
    {
        status = CueStatus::queuedForBar;
        return std::nullopt;
    }

    const ScheduledMIDI event{pending->channel, pending->program, lead, static_cast<int>(offset)};
    pending.reset();
    target.reset();
    status = CueStatus::sentToHost;
    return event;
}

} // namespace kestrova::tamberlin
