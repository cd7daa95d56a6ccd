#include "engine/timing/SoftwarePatternClock.h"

#include "instruments/InstrumentProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova::tamberlin
{
namespace
{

constexpr double softwareInfinity = std::numeric_limits<double>::infinity();
constexpr double softwarePositionTolerance = 1.0e-7;
constexpr double endTolerance = 1.0e-9;
constexpr double softwareSampleTolerance = 1.0e-6;
constexpr int releaseVelocity = 100;

bool publishedCustom(int index) noexcept
{
    return index >= firstCustomProfileIndex && index <= lastProfileIndex && profileAt(index).custom != nullptr;
}

// A built-in instrument other than "no instrument", or a custom profile that exists.
bool knownProfile(int index) noexcept
{
    return (index >= 1 && index < builtInProfileCount) || publishedCustom(index);
}

// How a profile's pulses sound: velocity and gate in samples.
struct Voice
{
    int velocity = 100;
    int gate = 1;
};

Voice voiceOf(const InstrumentProfile& profile, double sampleRate) noexcept
{
    const auto gateMs = profile.custom ? profile.custom->noteGateMs : 10;
    const auto velocity = profile.custom ? profile.custom->noteVelocity : 100;
    const auto samples = std::ceil(sampleRate * gateMs / 1000.0);
    const auto gate = samples >= 1.0 ? static_cast<int>(std::min(samples, double(1 << 30))) : 1;
    return Voice{velocity, gate};
}

// The note that selects a slot; -1 when the slot has none.
int selectNote(const InstrumentProfile& profile, int slot) noexcept
{
    return profile.hardware() ? -1 : slotValue(profile, slot);
}

std::size_t softwareCuesUsed(const Arrangement& arrangement) noexcept
{
    return std::min(arrangement.count, arrangement.cues.size());
}

const ArrangementCue* softwareCueAtOrBefore(const Arrangement& arrangement, double limit) noexcept
{
    const auto* first = arrangement.cues.data();
    const auto* after = std::upper_bound(first, first + softwareCuesUsed(arrangement), limit,
                                         [](double value, const ArrangementCue& cue) { return value < cue.position; });
    return after == first ? nullptr : after - 1;
}

// Appends notes while the caller's span has room; owed note-offs go into the counters.
struct NoteWriter
{
    std::span<SoftwareNote> out;
    std::array<int, softwareNoteSlots>& pendingOff;
    int blockLength = 1;
    std::size_t count = 0;
    uint32_t seq = 0;

    void emit(int offset, int channel, int note, bool on, int velocity) noexcept
    {
        if (count < out.size() && offset >= 0 && offset < blockLength)
            out[count++] = SoftwareNote{offset, channel, note, on, seq++, velocity};
    }

    void pulse(const Voice& voice, int note, int channel, int offset) noexcept
    {
        if (note < 0 || note > 127 || channel < 1 || channel > 16)
            return;
        if (offset >= 0)
            emit(offset, channel, note, true, voice.velocity);
        const auto due = static_cast<long long>(offset) + voice.gate;
        if (due >= blockLength)
            pendingOff[static_cast<std::size_t>((channel - 1) * 128 + note)] = static_cast<int>(due - blockLength);
        else if (due >= 0)
            emit(static_cast<int>(due), channel, note, false, releaseVelocity);
    }

    std::size_t sorted() noexcept
    {
        std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count),
                  [](const SoftwareNote& a, const SoftwareNote& b)
                  { return a.offset < b.offset || (a.offset == b.offset && a.seq < b.seq); });
        return count;
    }
};

} // namespace

std::size_t SoftwarePatternClock::process(const Inputs& in, std::span<SoftwareNote> out) noexcept
{
    const int profileIndex = in.profileIndex;
    const int newChannel = in.channel;
    const bool newDelayedStart = in.delayedStart;
    const int newStartBar = in.startBar;
    const double barLength = in.barLength;
    const Arrangement& arrangement = in.arrangement;
    const BlockContext& context = in.block;
    const int blockLength = in.blockLength;
    const double sampleRate = in.sampleRate;
    const int sendNowSlot = in.sendNowSlot;
    const int stopBar = in.stopBar;
    if (blockLength < 1 || !std::isfinite(sampleRate) || sampleRate <= 0.0)
        return 0;
    NoteWriter writer{out, pendingOff, blockLength};

    // Note-offs owed by earlier blocks.
    for (std::size_t i = 0; i < pendingOff.size(); ++i)
    {
        auto& counter = pendingOff[i];
        if (counter < 0)
            continue;
        if (counter < blockLength)
        {
            writer.emit(counter, static_cast<int>(i / 128) + 1, static_cast<int>(i % 128), false, releaseVelocity);
            counter = -1;
        }
        else
        {
            counter -= blockLength;
        }
    }

    // A new instrument, channel or start setting winds the old one down and starts over.
    if (profileIndex != profile || newChannel != channel || newDelayedStart != delayedStart || newStartBar != startBar)
    {
        if (profile >= 1)
        {
            const auto& old = profileAt(profile);
            writer.pulse(voiceOf(old, sampleRate), old.stopNote, channel, 0);
        }
        profile = profileIndex;
        channel = newChannel;
        delayedStart = newDelayedStart;
        startBar = newStartBar;
        if (knownProfile(profile) && !profileAt(profile).hardware())
        {
            const auto& fresh = profileAt(profile);
            writer.pulse(voiceOf(fresh, sampleRate), fresh.stopNote, channel, 0);
        }
        running = false;
        lastSelected = -1;
        follower.forget();
    }

    const auto& current = profileAt(profile);
    if (!knownProfile(profile) || channel < 1 || channel > 16 || current.hardware())
        return writer.sorted();
    const auto voice = voiceOf(current, sampleRate);

    const auto validSlot = [&current](int slot) { return slot >= 0 && slot < current.patternCount; };
    const auto select = [&](int slot, int offset)
    {
        if (!validSlot(slot) || slot == lastSelected)
            return;
        writer.pulse(voice, selectNote(current, slot), channel, offset);
        lastSelected = slot;
    };
    const auto stop = [&]
    {
        if (running)
            writer.pulse(voice, current.stopNote, channel, 0);
        running = false;
    };

    if (sendNowSlot >= 0)
        select(sendNowSlot, 0);

    if (!context.usable)
    {
        stop();
        follower.forget();
        return writer.sorted();
    }
    const auto relation = follower.follow(context);
    const auto& block = *context.transport;
    if (block.playing && relation == BlockRelation::repeated)
        return writer.sorted(); // the host delivered the same block again
    const auto qnPerSample = context.qnPerSample;
    const auto ppq = block.ppq;

    // `covered`: how far earlier blocks have already handled the timeline. On a continuing block
    // it is where the previous block ended at its own tempo, which under a tempo change differs
    // slightly from the host's new position; cues in such a gap would otherwise be lost, and a
    // stop in such an overlap would start the instrument once more.
    const auto continuing = block.playing && relation == BlockRelation::continues;
    const auto covered = continuing ? context.previousEnd : ppq;
    if (!continuing)
        stop();
    const auto restart = block.playing && !continuing;

    auto stopPosition = stopBar > 0 ? (stopBar - 1) * barLength : softwareInfinity;
    if (std::isnan(stopPosition))
        stopPosition = softwareInfinity;
    if (block.playing && std::max(ppq, covered) >= stopPosition - softwarePositionTolerance)
    {
        stop();
        return writer.sorted();
    }

    const auto startPosition = newDelayedStart ? (startBar > 0 ? (startBar - 1) * barLength : -1.0) : 0.0;
    if (!(startPosition >= 0.0) || softwareCuesUsed(arrangement) == 0)
    {
        stop(); // a delayed start without a bar never starts the instrument
        return writer.sorted();
    }

    if (!block.playing)
    {
        // Sit on the right pattern before playback.
        if (const auto* cue =
                softwareCueAtOrBefore(arrangement, std::max(ppq, startPosition) + softwarePositionTolerance))
            select(cue->program, 0);
        return writer.sorted();
    }

    if (restart && running)
        stop();
    const auto end = ppq + blockLength * qnPerSample;
    // The first sample at or after a position of this block. A moment between the last sample
    // and the block's end belongs to this block (the next one starts after it), so it goes out
    // on the last sample instead of being lost.
    const auto offsetOf = [&](double position)
    {
        const auto offset = std::ceil((position - ppq) / qnPerSample - softwareSampleTolerance);
        return offset > 0.0 ? static_cast<int>(std::min(offset, double(blockLength - 1))) : 0;
    };

    if (!running)
    {
        const auto opening = std::max(ppq, startPosition);
        if (opening < std::min(stopPosition, end) - endTolerance)
        {
            const auto* cue = softwareCueAtOrBefore(arrangement, opening + softwarePositionTolerance);
            if (cue && validSlot(cue->program))
            {
                const auto offset = offsetOf(opening);
                select(cue->program, offset);
                writer.pulse(voice, current.runNote, channel, offset);
                running = true;
            }
        }
    }

    // Pattern switches at the cue positions themselves, without a lead.
    const auto low = std::max(startPosition, covered) - softwarePositionTolerance;
    const auto high = std::min(stopPosition - softwarePositionTolerance, end - endTolerance);
    const auto* cue = std::lower_bound(arrangement.cues.data(), arrangement.cues.data() + softwareCuesUsed(arrangement),
                                       low, [](const ArrangementCue& c, double value) { return c.position < value; });
    for (; cue != arrangement.cues.data() + softwareCuesUsed(arrangement) && cue->position < high; ++cue)
    {
        if (!validSlot(cue->program))
            continue;
        const auto offset = offsetOf(cue->position);
        select(cue->program, offset);
        if (!running)
        {
            writer.pulse(voice, current.runNote, channel, offset);
            running = true;
        }
    }

    if (running && ppq <= stopPosition && stopPosition < end - endTolerance)
    {
        writer.pulse(voice, current.stopNote, channel, offsetOf(stopPosition));
        running = false;
    }

    return writer.sorted();
}

} // namespace kestrova::tamberlin
