#include "engine/ArrangementClock.h"

#include "engine/TimingMath.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{

namespace
{
constexpr double songStartTolerance = 1.0e-6;

bool usable(const std::optional<TransportBlock>& transport, int channel, double lead, bool allowZeroLead) noexcept
{
    if (!transport)
        return false;
    const auto& t = *transport;
    if (!std::isfinite(t.ppq) || !std::isfinite(t.tempo) || t.tempo <= 0.0 || !std::isfinite(t.sampleRate) ||
        t.sampleRate <= 0.0 || t.numSamples < 1 || !timing::usableRate(timing::qnPerSample(t)))
        return false;
    if (t.looping &&
        (!t.loop || !std::isfinite(t.loop->start) || !std::isfinite(t.loop->end) || !(t.loop->start < t.loop->end)))
        return false;
    if (channel < 1 || channel > 16 || !std::isfinite(lead))
        return false;
    return lead > 0.0 || (lead == 0.0 && allowZeroLead);
}

bool sameSampleTime(const TransportBlock& a, const TransportBlock& b) noexcept
{
    return a.sampleTime == b.sampleTime; // equal values, or both without one
}

// Whether next carries on from previous while playing: it moves forward, and the sample time
// follows on where both blocks have one, else the position lies where previous predicts.
bool continues(const TransportBlock& previous, const TransportBlock& next) noexcept
{
    if (!(next.ppq > previous.ppq))
        return false;
    if (timing::bothHaveSampleTime(previous, next))
        return timing::sampleTimeFollows(previous, next);
    return timing::nearPrediction(previous, next);
}
} // namespace

std::size_t ArrangementClock::process(const Arrangement& arrangement, const std::optional<TransportBlock>& transport,
                                      int channel, double lead, std::span<ScheduledMIDI> out,
                                      bool allowZeroLead) noexcept
{
    if (!usable(transport, channel, lead, allowZeroLead))
    {
        previous.reset();
        primed.reset();
        return 0;
    }

    const auto& block = *transport;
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
        const auto justStopped = previous.has_value();
        if (justStopped)
        {
            previous.reset();
            primed.reset();
        }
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

    if (previous && previous->ppq == block.ppq && sameSampleTime(*previous, block))
        return 0; // the host delivered the same block again

    const auto continuing = previous && continues(*previous, block);
    previous = block;

    std::size_t written = 0;
    if (primingAllowed && !alreadyPrimed && !continuing && !out.empty())
        out[written++] = ScheduledMIDI{channel, firstCue->program, lead, 0};

    const auto step = timing::qnPerSample(block);
    const auto zeroLead = lead == 0.0 && allowZeroLead;
    const auto numSamples = static_cast<double>(block.numSamples);

    // When continuing, the window reaches one sample back so that a send moment between the
    // last sample of the previous block and the first of this one is not lost.
    const auto windowStart = block.ppq + lead - (continuing ? step : 0.0);
    const auto* cue = std::lower_bound(firstCue, endCue, windowStart,
                                       [](const ArrangementCue& c, double position) { return c.position < position; });

    for (; cue != endCue && written < out.size(); ++cue)
    {
        const auto send = cue->position - lead;
        const auto offset = timing::sampleOffsetOf(send, block.ppq, step);
        // Positions ascend and the lead is the same for all cues, so once one cue's send moment
        // lies beyond the block every later one does too; no later cue can be emitted.
        if (offset >= numSamples)
            break;
        if (!continuing && (send < block.ppq || (send == block.ppq && !zeroLead)))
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
