#include "engine/timing/ManagedTransport.h"
#include "engine/timing/TimingMath.h"
#include "platform/ExactlyEqual.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{

constexpr double transportInfinity = std::numeric_limits<double>::infinity();
constexpr double transportPositionTolerance = 1.0e-7;
constexpr double transportSampleTolerance = 1.0e-6;
constexpr double ticksPerQuarterNote = 24.0;
constexpr std::size_t programClockCapacity = 256;

// Appends events while the caller's span has room; what does not fit is dropped.
struct TransportEventWriter
{
    std::span<TransportMIDI> out;
    std::size_t count = 0;

    void emit(int kind, int offset, int value = 0) noexcept
    {
        if (count < out.size())
            out[count++] = TransportMIDI{kind, offset, value};
    }

    bool lastIsStopAtZero() const noexcept
    {
        return count > 0 && out[count - 1].kind == midiStop && out[count - 1].offset == 0;
    }

    // Stable, so Program Changes that share a sample keep the order in which they were made.
    std::size_t sorted() noexcept
    {
        const auto before = [](const TransportMIDI& a, const TransportMIDI& b)
        { return a.offset < b.offset || (a.offset == b.offset && a.kind < b.kind); };
        timing::stableSortEvents(out.data(), count, before);
        return count;
    }
};

// The first sample at or after position (with a millionth of a sample of tolerance), kept
// inside [low, high] before it is turned into an int.
int clampedOffset(double position, double ppq, double qnPerSample, int low, int high) noexcept
{
    const auto offset = std::ceil((position - ppq) / qnPerSample - transportSampleTolerance);
    if (!(offset >= low))
        return low;
    if (offset > high)
        return high;
    return static_cast<int>(offset);
}

std::size_t transportCuesUsed(const Arrangement& arrangement) noexcept
{
    return std::min(arrangement.count, arrangement.cues.size());
}

// The last cue whose position is at or before limit, or null.
const ArrangementCue* transportCueAtOrBefore(const Arrangement& arrangement, double limit) noexcept
{
    const auto first = arrangement.cues.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(transportCuesUsed(arrangement));
    const auto after = std::upper_bound(first, last, limit,
                                        [](double value, const ArrangementCue& cue) { return value < cue.position; });
    return after == first ? nullptr : &*(after - 1);
}

} // namespace

std::size_t ManagedTransport::process(const Inputs& in, std::span<TransportMIDI> out) noexcept
{
    const bool newActive = in.active;
    double newStartPosition = in.startPosition;
    double newStopPosition = in.stopPosition;
    const Arrangement& arrangement = in.arrangement;
    const BlockContext& context = in.block;
    const std::optional<TransportBlock>& transport = context.transport;
    const int channel = in.channel;
    const double lead = in.lead;
    TransportEventWriter writer{out};

    if (!std::isfinite(newStopPosition) || newStopPosition < 0.0)
        newStopPosition = transportInfinity;
    // A start that is not a number means no start; kept comparable so it is not a change every block.
    if (std::isnan(newStartPosition))
        newStartPosition = -1.0;

    const auto forgetOpening = [this]
    {
        started = false;
        openingWord = -1;
        programClock = ArrangementClock{};
    };

    if (newActive != active || !exactlyEqual(newStartPosition, startPosition) ||
        !exactlyEqual(newStopPosition, stopPosition))
    {
        if (active || newActive)
            writer.emit(midiStop, 0);
        forgetOpening();
        playing = false;
        follower.forget();
        nextClockTick.reset();
        active = newActive;
        startPosition = newStartPosition;
        stopPosition = newStopPosition;
        finished = false;
    }
    if (!active)
        return writer.count;

    const auto qnPerSample = context.qnPerSample;
    if (!context.usable || !std::isfinite(startPosition) || startPosition < 0.0)
    {
        if (started)
            writer.emit(midiStop, 0);
        forgetOpening();
        playing = false;
        follower.forget();
        nextClockTick.reset();
        return writer.count;
    }

    const auto& block = *transport;
    const auto relation = follower.follow(context);
    auto jumped = false;
    auto continued = false;
    if (block.playing && playing)
    {
        if (relation == BlockRelation::repeated)
            return writer.count;
        continued = relation == BlockRelation::continues;
        jumped = !continued;
    }
    else if (playing)
    {
        jumped = true; // the host stopped after playing
    }
    playing = block.playing;
    if (jumped)
    {
        if (started)
            writer.emit(midiStop, 0);
        forgetOpening();
        nextClockTick.reset();
    }

    // Only a host that is really before the stop again (it stopped or jumped) lifts the finish: a
    // continuing block can land a hair short of a stop that the previous block already reached
    // when the host's tempo slows or its position rounds at the seam.
    if (stopPosition > block.ppq && !continued)
        finished = false;
    const auto end = block.ppq + block.numSamples * qnPerSample;
    const auto lastSample = block.numSamples - 1;

    double opening = 0.0;
    auto openingDue = true;
    if (block.ppq >= stopPosition)
    {
        if (started || !finished)
        {
            if (!writer.lastIsStopAtZero())
                writer.emit(midiStop, 0);
            started = false;
            finished = true;
        }
        opening = std::max(block.ppq, startPosition);
    }
    else
    {
        opening = block.ppq > startPosition && !started ? block.ppq : startPosition;
        openingDue = !started;
    }

    if (openingDue && !finished && opening < stopPosition)
    {
        if (const auto* cue = transportCueAtOrBefore(arrangement, opening + transportPositionTolerance))
        {
            const auto word = cue->program | channel << 7;
            if (word != openingWord)
            {
                writer.emit(programChange, 0, cue->program);
                openingWord = word;
            }
        }
        if (!block.playing)
            return writer.sorted(); // while stopped the instrument only gets its opening program
        if (opening < std::min(stopPosition, end))
        {
            writer.emit(midiStart, clampedOffset(opening, block.ppq, qnPerSample, 0, lastSample));
            started = true;
        }
    }
    if (!block.playing)
        return writer.sorted();

    // Clock on the host's grid: tick k sits at k / 24 quarter notes. A continuing block carries on
    // from the tick after the last one sent, not from its own position: under a tempo change the
    // host's position at the seam differs slightly from where the previous block ended at its
    // tempo, and reckoning afresh would lose the tick in such a gap (the tempo rising) or send the
    // one in such an overlap twice (the tempo falling). A tick already due goes out at offset 0.
    // What a full span leaves out is not carried, so a backlog cannot build up.
    const auto firstTick = continued && nextClockTick
                               ? *nextClockTick
                               : std::ceil(block.ppq * ticksPerQuarterNote - transportPositionTolerance);
    const auto endTick = end * ticksPerQuarterNote - transportPositionTolerance;
    for (auto tick = firstTick; tick < endTick && writer.count < out.size(); tick += 1.0)
        writer.emit(midiClock, clampedOffset(tick / ticksPerQuarterNote, block.ppq, qnPerSample, 0, lastSample));
    nextClockTick = std::max(firstTick, std::ceil(endTick));

    if (!finished && arrangement.count > 0)
    {
        Arrangement later;
        for (std::size_t i = 0; i < transportCuesUsed(arrangement); ++i)
        {
            const auto& cue = arrangement.cues[i];
            if (cue.position < stopPosition && cue.position > opening && cue.position - lead >= startPosition)
                later.cues[later.count++] = cue;
        }
        std::array<ScheduledMIDI, programClockCapacity> scheduled;
        const auto count = programClock.process(later, context, channel, lead, scheduled, false);
        for (std::size_t i = 0; i < count; ++i)
            writer.emit(programChange, scheduled[i].sampleOffset, scheduled[i].program);
    }

    if (!finished && block.ppq <= stopPosition && stopPosition < end)
    {
        writer.emit(midiStop, clampedOffset(stopPosition, block.ppq, qnPerSample, 0, lastSample));
        started = false;
        finished = true;
    }

    return writer.sorted();
}

} // namespace kestrova::tamberlin
