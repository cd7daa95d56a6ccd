/*
 * Turns the host's block position into the MIDI of one clock group: Clock, Start and Stop from the
 * shared transport, plus each part's Program Changes at its cues. While running, process rebuilds
 * the linked plan first, because a refused plan must keep the transport inactive for that block.
 * It then copies the transport's events into the caller's span, adding opening programs at a
 * Start, appends the cues that fall later in the block, and sorts the result. A refused plan, too
 * many ticks or a full span sets blocked, which replaces the whole output by one Stop and resets
 * the transport and the follower.
 */
#include "engine/timing/BspClock.h"
#include "engine/timing/TimingMath.h"
#include "platform/ExactlyEqual.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{

// Taken off before rounding up, so a cue that arithmetic puts at sample 10.0000004 still lands on
// sample 10 and not 11.
constexpr double sampleTolerance = 1.0e-6;
// Replaces a negative or NaN start. ManagedTransport gives no Clock at all for a negative start,
// while a far but finite one lets Clock run without a Start.
constexpr double neverStarts = 1.0e9;
// Four below clockGroupEventCapacity, so a block full of ticks still leaves slots for Start and
// Stop.
constexpr double maxTicksPerBlock = 4092.0;
constexpr Arrangement noCues{};

// Bounds count by the array's size, so the end pointer built from it stays inside the array.
std::size_t usedCues(const Arrangement& arrangement) noexcept
{
    return std::min(arrangement.count, arrangement.cues.size());
}

const ArrangementCue* cuesBegin(const Arrangement& arrangement) noexcept
{
    return arrangement.cues.data();
}

const ArrangementCue* cuesEnd(const Arrangement& arrangement) noexcept
{
    return arrangement.cues.data() + usedCues(arrangement);
}

// The last cue whose position is at or before limit, or null.
const ArrangementCue* lastCueAtOrBefore(const Arrangement& arrangement, double limit) noexcept
{
    const auto* first = cuesBegin(arrangement);
    // Needs cues in ascending order. With cues at 0, 4 and 8, a limit of 4 makes the search stop
    // at 8, and the one before it, 4, is the answer.
    const auto* after = std::upper_bound(first, cuesEnd(arrangement), limit,
                                         [](double value, const ArrangementCue& cue) { return value < cue.position; });
    return after == first ? nullptr : after - 1;
}

// Compares the channel with the earlier parts only; calling it for each index in turn covers every
// pair.
bool validPart(const BspPatternLane& part, std::size_t index, std::span<const BspPatternLane> parts,
               BspLinkMode mode) noexcept
{
    if (part.channel < 1 || part.channel > 16 || part.arrangement.count > maxArrangementCues || part.patternCount < 1 ||
        part.patternCount > 128)
        return false;
    // Linked parts share programs or program steps modulo one pattern count, so each must have the
    // count of the first part.
    if (mode != BspLinkMode::off && part.patternCount != parts[0].patternCount)
        return false;
    for (std::size_t earlier = 0; earlier < index; ++earlier)
        if (parts[earlier].channel == part.channel)
            return false;
    for (std::size_t i = 0; i < part.arrangement.count; ++i)
    {
        const auto& cue = part.arrangement.cues[i];
        if (!std::isfinite(cue.position) || cue.position < 0.0)
            return false;
        // Strictly ascending: two cues of one part at the same position are refused, since the
        // merge takes one cue per part and position and the binary searches rely on the order.
        if (i > 0 && !(cue.position > part.arrangement.cues[i - 1].position))
            return false;
        if (cue.program < 0 || cue.program >= part.patternCount)
            return false;
    }
    return true;
}

// Appends events while the caller's span has room and remembers when one did not fit.
struct EventWriter
{
    std::span<BspMIDI> out;
    std::size_t count = 0;
    bool overflowed = false;

    void emit(int kind, int offset, int channel, int program) noexcept
    {
        // An event that does not fit is lost, but the flag makes process discard the block instead
        // of sending an incomplete one.
        if (count < out.size())
            out[count++] = BspMIDI{kind, offset, channel, program};
        else
            overflowed = true;
    }

    // Stable, so events that share a sample, kind and channel keep the order in which they were made.
    std::size_t sorted() noexcept
    {
        const auto before = [](const BspMIDI& a, const BspMIDI& b)
        {
            if (a.offset != b.offset)
                return a.offset < b.offset;
            if (a.kind != b.kind)
                return a.kind < b.kind;
            return a.channel < b.channel;
        };
        timing::stableSortEvents(out.data(), count, before);
        return count;
    }
};

} // namespace

// Merges the timelines in rounds: each takes the earliest position still waiting in any part,
// works out a program for every part there and appends one cue to each output. After a failure,
// out may be partly written and must not be used.
int buildBspLinkedPlan(std::span<const BspPatternLane> parts, BspLinkMode mode, std::span<BspPatternLane> out) noexcept
{
    const auto size = parts.size();
    if (size < 1 || size > maxClockGroupParts || size != out.size())
        return bspPlanInvalid;

    for (std::size_t i = 0; i < size; ++i)
    {
        if (!validPart(parts[i], i, parts, mode))
            return bspPlanInvalid;
        out[i].channel = parts[i].channel;
        out[i].patternCount = parts[i].patternCount;
        // This is why out must not overlap parts: clearing a count here would erase cues that are
        // still to be read.
        out[i].arrangement.count = 0;
    }

    if (mode == BspLinkMode::off)
    {
        std::copy(parts.begin(), parts.end(), out.begin());
        return bspPlanLinked;
    }
    if (mode != BspLinkMode::absolute && mode != BspLinkMode::relative)
        return bspPlanInvalid;

    const auto patterns = parts[0].patternCount;
    // next is each part's cursor into its own cues; current is the program each part was given at
    // the previous linked position.
    std::array<std::size_t, maxClockGroupParts> next{};
    std::array<int, maxClockGroupParts> current{};
    for (auto first = true;; first = false)
    {
        auto any = false;
        auto position = 0.0;
        for (std::size_t i = 0; i < size; ++i)
        {
            if (next[i] >= parts[i].arrangement.count)
                continue;
            const auto candidate = parts[i].arrangement.cues[next[i]].position;
            if (!any || candidate < position)
                position = candidate;
            any = true;
        }
        if (!any)
            return bspPlanLinked;

        std::array<bool, maxClockGroupParts> contributes{};
        std::array<int, maxClockGroupParts> programs{};
        for (std::size_t i = 0; i < size; ++i)
        {
            // Exact comparison is enough because position was copied from one of these cues. At
            // least one cursor therefore advances per round, so the loop ends; positions that
            // differ even slightly become separate rounds.
            if (next[i] < parts[i].arrangement.count &&
                exactlyEqual(parts[i].arrangement.cues[next[i]].position, position))
            {
                contributes[i] = true;
                programs[i] = parts[i].arrangement.cues[next[i]].program;
                ++next[i];
            }
        }

        std::array<int, maxClockGroupParts> linked{};
        // Relative steps need a known program to start from, so every part must have a cue at the
        // first position.
        if (mode == BspLinkMode::relative && first)
        {
            for (std::size_t i = 0; i < size; ++i)
                if (!contributes[i])
                    return bspPlanRelativeWithoutBase;
            linked = programs;
        }
        else
        {
            auto common = -1;
            for (std::size_t i = 0; i < size; ++i)
            {
                if (!contributes[i])
                    continue;
                // In relative mode this is the step from the part's current program, wrapped to
                // stay non-negative. With 16 patterns, going from 14 to 1 is (16 + 1 - 14) % 16 =
                // 3, and a part without a cue that sits on 5 moves to 8.
                const auto value =
                    mode == BspLinkMode::absolute ? programs[i] : (patterns + programs[i] - current[i]) % patterns;
                if (common < 0)
                    common = value;
                else if (value != common)
                    return bspPlanConflict;
            }
            for (std::size_t i = 0; i < size; ++i)
                linked[i] = mode == BspLinkMode::absolute ? common : (current[i] + common) % patterns;
        }

        for (std::size_t i = 0; i < size; ++i)
        {
            auto& arrangement = out[i].arrangement;
            // Parts that are each within the limit can still exceed it together: two with 200 cues
            // at different positions need 400 linked ones.
            if (arrangement.count >= maxArrangementCues)
                return bspPlanTooManyPositions;
            arrangement.cues[arrangement.count++] = ArrangementCue{position, linked[i]};
        }
        current = linked;
    }
}

std::size_t BspClock::process(const Inputs& in, std::span<BspMIDI> out) noexcept
{
    const bool run = in.run;
    double startPosition = in.startPosition;
    const double stopPosition = in.stopPosition;
    const auto parts = in.parts;
    const BlockContext& context = in.block;
    const std::optional<TransportBlock>& host = context.transport;
    const BspLinkMode mode = in.mode;
    blocked = false;
    const auto used = parts.first(std::min(parts.size(), maxClockGroupParts));
    // Without run the plan keeps its earlier content, but it is not read: an inactive transport
    // gives no Start, and the cue pass below needs run.
    const auto planned = std::span<const BspPatternLane>(plan).first(used.size());

    if (run)
    {
        blocked = buildBspLinkedPlan(used, mode, std::span<BspPatternLane>(plan).first(used.size())) != bspPlanLinked;
        // Counts the ticks the block would span: 512 samples at 48000 Hz and 120 BPM give 0.512.
        if (host && host->playing && std::isfinite(host->tempo) && host->tempo > 0.0 &&
            std::isfinite(host->sampleRate) && host->sampleRate > 0.0 && host->numSamples >= 1 &&
            host->tempo * host->numSamples * 24.0 / (host->sampleRate * 60.0) > maxTicksPerBlock)
            blocked = true;
    }

    // The negated test also catches NaN.
    if (!(startPosition >= 0.0))
        startPosition = neverStarts;
    // Called even when blocked or not running, so an active transport can send its closing Stop.
    // It gets no cues because programs are placed per part below, which leaves channel and lead
    // without effect.
    const auto transportCount = transport.process({.active = run && !blocked,
                                                   .startPosition = startPosition,
                                                   .stopPosition = stopPosition,
                                                   .arrangement = noCues,
                                                   .block = context,
                                                   .channel = 1,
                                                   .lead = 0.0},
                                                  events);

    const auto qnPerSample = context.qnPerSample;
    const auto usable = context.usable;
    // The follower sees every block, whether running or not. A repeated block must not send its
    // cues a second time.
    const auto repeated = follower.follow(context) == BlockRelation::repeated && host->playing;

    EventWriter writer{out};
    const auto transportEvents = std::span<const TransportMIDI>(events).first(transportCount);
    for (const auto& event : transportEvents)
    {
        if (event.kind == midiStart && usable && !used.empty())
        {
            // Each part starts on the pattern of its last cue at or before the Start.
            const auto at = host->ppq + event.offset * qnPerSample + sampleTolerance;
            for (const auto& part : planned)
                if (const auto* cue = lastCueAtOrBefore(part.arrangement, at))
                    writer.emit(programChange, event.offset, part.channel, cue->program);
        }
        writer.emit(event.kind, event.offset, 0, 0);
    }

    if (run && !blocked && !writer.overflowed && usable && host->playing && !repeated && !used.empty())
    {
        const auto hasStop = std::isfinite(stopPosition) && stopPosition >= 0.0;
        const auto end = host->ppq + host->numSamples * qnPerSample;
        const auto lastSample = host->numSamples - 1;
        for (const auto& part : planned)
        {
            // The block covers [ppq, end), so a cue exactly at the seam belongs to the following
            // block alone.
            const auto* cue =
                std::lower_bound(cuesBegin(part.arrangement), cuesEnd(part.arrangement), host->ppq,
                                 [](const ArrangementCue& c, double value) { return c.position < value; });
            for (; cue != cuesEnd(part.arrangement) && cue->position < end; ++cue)
            {
                // Cues count from the start position up to, but not including, the stop position.
                if (cue->position < startPosition || (hasStop && cue->position >= stopPosition))
                    continue;
                // Clamped before the cast, so the int is in range and a cue past the last whole
                // sample stays in this block: 511.5 of 512 samples rounds up to 512 and goes out
                // at 511.
                const auto raw = std::ceil((cue->position - host->ppq) / qnPerSample - sampleTolerance);
                const auto offset = static_cast<int>(std::clamp(raw, 0.0, double(lastSample)));
                // A Start at this sample has already sent the part's program, so another would be
                // a duplicate.
                const auto startsHere = std::any_of(transportEvents.begin(), transportEvents.end(),
                                                    [offset](const TransportMIDI& event)
                                                    { return event.kind == midiStart && event.offset == offset; });
                if (!startsHere)
                    writer.emit(programChange, offset, part.channel, cue->program);
            }
        }
    }

    if (writer.overflowed)
        blocked = true;
    if (!blocked)
        return writer.sorted();

    // The events just collected are dropped, so the transport must not carry on as if they had
    // been sent.
    transport = ManagedTransport{};
    follower.forget();
    if (out.empty())
        return 0;
    out[0] = BspMIDI{midiStop, 0, 0, 0};
    return 1;
}

} // namespace kestrova::tamberlin
