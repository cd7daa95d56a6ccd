#include "engine/timing/ArrangementClock.h"

#include "engine/timing/TimingMath.h"
#include "platform/ExactlyEqual.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{

namespace
{
constexpr double songStartTolerance = 1.0e-6;

// The clock's own conditions on top of a usable transport: a loop it can honour, a channel and a
// lead.
bool usable(const BlockContext& block, int channel, double lead, bool allowZeroLead) noexcept
{
    if (!block.usable)
        return false;
    const auto& t = *block.transport;
    if (t.looping &&
        (!t.loop || !std::isfinite(t.loop->start) || !std::isfinite(t.loop->end) || !(t.loop->start < t.loop->end)))
        return false;
    if (channel < 1 || channel > 16 || !std::isfinite(lead))
        return false;
    return lead > 0.0 || (lead == 0.0 && allowZeroLead);
}

// The first cue whose position is not below `position`, the one std::lower_bound finds. A block
// that plays on finds it at or a few cues after the one that the block before found (`hint`), so
// the search looks there first and halves the rest of the range only when it is not near.
const ArrangementCue* firstCueFrom(const ArrangementCue* first, const ArrangementCue* end, double position,
                                   std::size_t hint) noexcept
{
    constexpr int nearCues = 4;
    const auto before = [](const ArrangementCue& c, double p) { return c.position < p; };
    if (hint <= static_cast<std::size_t>(end - first) && (hint == 0 || before(first[hint - 1], position)))
    {
        auto* cue = first + hint;
        for (int step = 0; step < nearCues; ++step, ++cue)
            if (cue == end || !before(*cue, position))
                return cue;
        first = cue; // every cue before this one lies below the position
    }
    return std::lower_bound(first, end, position, before);
}
} // namespace

std::size_t ArrangementClock::process(const Arrangement& arrangement, const BlockContext& context, int channel,
                                      double lead, std::span<ScheduledMIDI> out, bool allowZeroLead) noexcept
{
    if (!usable(context, channel, lead, allowZeroLead))
    {
        follower.forget();
        playing = false;
        primed.reset();
        return 0;
    }

    const auto relation = follower.follow(context);
    const auto& block = *context.transport;
    const auto count = std::min(arrangement.count, maxArrangementCues);
    const auto* firstCue = arrangement.cues.data();
    const auto* endCue = firstCue + count;

    const auto atSongStart = std::abs(block.ppq) <= songStartTolerance && count > 0 && firstCue->position == 0.0;
    const auto loopStartsAtZero = !block.looping || !block.loop || block.loop->start <= 0.0;
    const auto primingAllowed = atSongStart && loopStartsAtZero;
    const auto alreadyPrimed =
        primingAllowed && primed && primed->channel == channel && primed->program == firstCue->program;

    if (!block.playing)
    {
        const auto justStopped = playing;
        playing = false;
        if (justStopped)
            primed.reset();
        else if (!primingAllowed)
        {
            primed.reset();
        }
        if (primingAllowed && (justStopped || !alreadyPrimed) && !out.empty())
        {
            primed = Cue{channel, firstCue->program, lead};
            out[0] = ScheduledMIDI{channel, firstCue->program, lead, 0};
            return 1;
        }
        return 0;
    }

    if (relation == BlockRelation::repeated && playing)
        return 0; // the host delivered the same block again

    const auto continuing = relation == BlockRelation::continues && playing;
    playing = true;

    std::size_t written = 0;
    if (primingAllowed && !alreadyPrimed && !continuing && !out.empty())
        out[written++] = ScheduledMIDI{channel, firstCue->program, lead, 0};

    const auto step = context.qnPerSample;
    const auto zeroLead = lead == 0.0 && allowZeroLead;
    const auto numSamples = static_cast<double>(block.numSamples);

    // When continuing, the window reaches one sample back so that a send moment between the
    // last sample of the previous block and the first of this one is not lost.
    const auto windowStart = block.ppq + lead - (continuing ? step : 0.0);
    const auto* cue = firstCueFrom(firstCue, endCue, windowStart, searchHint);
    searchHint = static_cast<std::size_t>(cue - firstCue);

    for (; cue != endCue && written < out.size(); ++cue)
    {
        const auto send = cue->position - lead;
        const auto offset = timing::sampleOffsetOf(send, block.ppq, step);
        // Positions ascend and the lead is the same for all cues, so once one cue's send moment
        // lies beyond the block every later one does too; no later cue can be emitted.
        if (offset >= numSamples)
            break;
        if (!continuing && (send < block.ppq || (exactlyEqual(send, block.ppq) && !zeroLead)))
            continue;
        if (zeroLead && primingAllowed && cue == firstCue)
            continue; // the priming above covers the first cue
        if (send < 0.0)
            continue;
        if (block.looping && !(block.loop->start <= send && cue->position < block.loop->end))
            continue;
        if (offset < 0.0)
            continue;
        if (!zeroLead && !(block.ppq + offset * step < cue->position))
            continue;
        out[written++] = ScheduledMIDI{channel, cue->program, lead, static_cast<int>(offset)};
    }
    return written;
}

} // namespace kestrova::tamberlin
