/*
 * Holds one requested cue until the block that contains its send time, then returns it as a
 * Program Change with a sample offset. Each call first checks whether the host timeline carries on
 * from the last block, then takes a new request, and only then places the pending cue. The target
 * bar is chosen once and kept across blocks, so a break in the timeline has to clear it.
 */
#include "engine/timing/CueScheduler.h"

#include "engine/timing/TimingMath.h"

#include <cmath>

namespace kestrova::tamberlin
{

namespace
{
// A block a cue can be placed in: usable and playing, not looping, with a bar start and meter.
bool usable(const BlockContext& block) noexcept
{
    if (!block.playing || block.transport->looping)
        return false;
    const auto& t = *block.transport;
    return std::isfinite(t.lastBarStart) && std::isfinite(t.barLength) && t.barLength > 0.0;
}

bool validRequest(const Cue& cue) noexcept
{
    return cue.channel >= 1 && cue.channel <= 16 && cue.program >= 0 && cue.program <= 127 && std::isfinite(cue.lead) &&
           cue.lead >= 0.0;
}

} // namespace

std::optional<ScheduledMIDI> CueScheduler::process(const BlockContext& context, std::optional<Cue> request) noexcept
{
    const auto& transport = context.transport;
    const auto drop = [this](CueStatus why)
    {
        pending.reset();
        target.reset();
        status = why;
    };

    // A stop, a loop, a jump or a meter change cancels a waiting cue; the same block again does not.
    const auto blockUsable = usable(context);
    auto relation = BlockRelation::unusable;
    if (blockUsable)
        relation = follower.follow(context);
    else
        follower.forget();
    const auto carriesOn = (relation == BlockRelation::continues || relation == BlockRelation::repeated) &&
                           previousBarLength == transport->barLength;
    // previousBarLength is empty until a block could place a cue, so a request made while the host
    // is stopped survives the start of playback.
    if (previousBarLength && !carriesOn)
    {
        if (pending)
        {
            pending.reset();
            status = CueStatus::canceledByTransport;
        }
        target.reset();
    }
    if (blockUsable)
        previousBarLength = transport->barLength;
    else
        previousBarLength.reset();

    if (request)
    {
        // A new request replaces the waiting one and needs its own bar; an invalid one cancels the
        // waiting cue too.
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

    const auto step = context.qnPerSample;
    if (!target)
    {
        // Takes the first bar line after the block's position, or the next if the send time has
        // passed. With bars of 4 from 8 and the block at 10.5, the bar is 12; a lead of 2 would
        // need 10, so it becomes 16 and the cue goes out at 14. One extra bar is enough because
        // lead is shorter than a bar.
        auto bar = block.lastBarStart +
                   (std::floor((block.ppq - block.lastBarStart) / block.barLength) + 1.0) * block.barLength;
        if (bar - lead < block.ppq - 1.0e-6 * step)
            bar += block.barLength;
        target = bar;
    }

    const auto offset = timing::sampleOffsetOf(*target - lead, block.ppq, step);
    // The kept target must still lie on the host's bar grid, within 0.001 quarter notes; if the
    // bar lines have moved, the cue is canceled.
    const auto offGrid = std::abs(std::remainder(*target - block.lastBarStart, block.barLength)) > 0.001;
    if (!std::isfinite(offset) || offset < 0.0 || offGrid)
    {
        drop(CueStatus::canceledByTransport);
        return std::nullopt;
    }
    // The send time lies in a later block, so pending and target both stay.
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
