/*
 * Builds a host timeline as a list of sections and cuts it into the blocks a host would deliver.
 * The setters only write the pending state, and play or stop copies that state into a new section,
 * so a setting must be made before the section it is meant for. Play and jump also move the two
 * cursors, musical position and playhead in samples, from which the next section starts. The
 * queries and the block cutting are const and compute every position afresh from a section's start
 * values, so different cuttings of one stream agree sample for sample.
 */
#include "tests/support/TransportStream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrova::tamberlin::test
{

TransportStream::TransportStream(double sampleRate) : rate(sampleRate) {}

// Drops a pending ramp, so a ramp that starts from a new tempo needs this call first and rampTempo
// after it.
TransportStream& TransportStream::tempo(double bpm)
{
    nextTempo = bpm;
    rampTarget.reset();
    return *this;
}

TransportStream& TransportStream::rampTempo(double toBpm)
{
    rampTarget = toBpm;
    return *this;
}

TransportStream& TransportStream::meter(int numerator, int denominator)
{
    nextNumerator = numerator;
    nextDenominator = denominator;
    return *this;
}

TransportStream& TransportStream::loop(double start, double end)
{
    nextLooping = true;
    nextLoop = LoopRange{start, end};
    return *this;
}

TransportStream& TransportStream::loopWithoutPoints()
{
    nextLooping = true;
    nextLoop.reset();
    return *this;
}

TransportStream& TransportStream::noLoop()
{
    nextLooping = false;
    nextLoop.reset();
    return *this;
}

TransportStream& TransportStream::sampleTime(SampleTimeMode mode, int64_t base)
{
    nextSampleTimeMode = mode;
    nextSampleTimeBase = base;
    return *this;
}

TransportStream& TransportStream::noBarStart(bool on)
{
    nextNoBarStart = on;
    return *this;
}

TransportStream& TransportStream::noTransport(bool on)
{
    nextNoTransport = on;
    return *this;
}

TransportStream& TransportStream::offline(bool on)
{
    nextOffline = on;
    return *this;
}

TransportStream::Section& TransportStream::addSection(int64_t samples, bool playing)
{
    // Each section must hold a sample: advance divides by the length, and stateAt relies on
    // sections starting at distinct samples.
    if (samples <= 0)
        throw std::invalid_argument("A transport section needs at least one sample.");
    Section section;
    section.firstSample = totalSamples;
    section.samples = samples;
    section.playing = playing;
    section.startPpq = currentPpq;
    section.startTempo = nextTempo;
    // A stopped section holds its tempo flat and leaves the ramp pending for the next one that
    // plays.
    section.endTempo = playing && rampTarget ? *rampTarget : nextTempo;
    section.numerator = nextNumerator;
    section.denominator = nextDenominator;
    section.looping = nextLooping;
    section.loopRange = nextLoop;
    section.sampleTimeMode = nextSampleTimeMode;
    section.sampleTimeBase = nextSampleTimeBase;
    section.noBarStart = nextNoBarStart;
    section.noTransport = nextNoTransport;
    section.offline = nextOffline;
    section.timelineStart = timelineCursor;
    sections.push_back(section);
    totalSamples += samples;
    // The ramp is used up by one playing section, and the tempo it reached then holds for those
    // that follow.
    if (rampTarget && playing)
    {
        nextTempo = *rampTarget;
        rampTarget.reset();
    }
    return sections.back();
}

// The cursors are moved to the sample just past the section. The reference from addSection points
// into the vector, so it may be used only until another section is added.
TransportStream& TransportStream::play(int64_t samples)
{
    const auto& section = addSection(samples, true);
    currentPpq = wrap(section, advance(section, samples));
    timelineCursor = timelineAt(section, samples);
    return *this;
}

TransportStream& TransportStream::stop(int64_t samples)
{
    addSection(samples, false);
    return *this;
}

TransportStream& TransportStream::jump(double ppq)
{
    currentPpq = ppq;
    // Uses the tempo pending at the time of the call, so a later tempo call does not move the
    // cursor. At 48 kHz and 120 bpm, position 4 gives 4 * 60 / 120 * 48000 = 96000.
    timelineCursor = std::llround(ppq * 60.0 / nextTempo * rate);
    return *this;
}

TransportStream& TransportStream::repeatBlockAt(int64_t sample)
{
    repeats.push_back(sample);
    return *this;
}

double TransportStream::tempoAt(const Section& section, int64_t samplesIn) const
{
    if (section.samples <= 0)
        return section.startTempo;
    const auto fraction = static_cast<double>(samplesIn) / static_cast<double>(section.samples);
    return section.startTempo + (section.endTempo - section.startTempo) * fraction;
}

// The result ignores the loop; wrap folds it back. A ramp from 120 to 60 bpm over 48000 samples at
// 48 kHz sums to 5760000 - 1440000 = 4320000, which divided by 60 and by the rate is 1.5 quarter
// notes.
double TransportStream::advance(const Section& section, int64_t samplesIn) const
{
    if (!section.playing)
        return section.startPpq;
    // Exact integral of a tempo that ramps linearly over the section.
    const auto n = static_cast<double>(samplesIn);
    const auto slope = (section.endTempo - section.startTempo) / static_cast<double>(section.samples);
    const auto beats = section.startTempo * n + slope * n * n / 2.0;
    return section.startPpq + beats / 60.0 / rate;
}

// With a loop from 4 to 8, an unwrapped 8 counts one wrap and lands on 4, and 17 counts three and
// lands on 5. Playback that starts before the loop runs into it and wraps at its end.
int64_t TransportStream::cycle(const Section& section, double unwrapped) const
{
    if (!section.playing || !section.looping || !section.loopRange)
        return 0;
    const auto [start, end] = *section.loopRange;
    // A section that starts at or past the loop end plays on without wrapping, and an empty or
    // reversed range never wraps, which also keeps the division below from a zero length.
    if (section.startPpq >= end || unwrapped < end || end <= start)
        return 0;
    // The host wraps each time the position reaches the loop end. The count and the wrapped
    // position come from one computation, so that a block cut at a wrap starts wrapped.
    const auto length = end - start;
    auto count = std::max<int64_t>(1, static_cast<int64_t>(std::floor((unwrapped - start) / length)));
    // Rounding in the division can put the count one off when the position is close to a loop
    // point. These two steps bring the wrapped position back below the end and not before the
    // start.
    if (unwrapped - static_cast<double>(count) * length >= end)
        ++count;
    if (count > 1 && unwrapped - static_cast<double>(count) * length < start)
        --count;
    return count;
}

double TransportStream::wrap(const Section& section, double unwrapped) const
{
    const auto count = cycle(section, unwrapped);
    if (count == 0)
        return unwrapped;
    return unwrapped - static_cast<double>(count) * (section.loopRange->end - section.loopRange->start);
}

// Bisects on the wrap count, which does not fall while the tempo is positive. Sample 0 is in cycle
// 0 whenever a wrap has happened, so it is a valid lower bound.
int64_t TransportStream::cycleStart(const Section& section, int64_t samplesIn) const
{
    const auto here = cycle(section, advance(section, samplesIn));
    if (here == 0)
        return 0;
    int64_t low = 0; // still in an earlier cycle
    int64_t high = samplesIn;
    while (high - low > 1)
    {
        const auto middle = low + (high - low) / 2;
        if (cycle(section, advance(section, middle)) >= here)
            high = middle;
        else
            low = middle;
    }
    return high;
}

// After a wrap the playhead restarts from the loop start, converted at the tempo of the wrap
// sample. For a loop start of 4 at 120 bpm and 48 kHz, ten samples past the wrap give 96010.
int64_t TransportStream::timelineAt(const Section& section, int64_t samplesIn) const
{
    if (!section.playing)
        return section.timelineStart;
    if (cycle(section, advance(section, samplesIn)) == 0)
        return section.timelineStart + samplesIn;
    const auto wrapSample = cycleStart(section, samplesIn);
    const auto loopStart = std::llround(section.loopRange->start * 60.0 / tempoAt(section, wrapSample) * rate);
    return loopStart + (samplesIn - wrapSample);
}

TransportStream::SampleState TransportStream::stateAt(int64_t sample) const
{
    // Finds the first section that starts after the sample, so the one before it holds the sample.
    // With sections at 0 and 1000, sample 999 belongs to the first and 1000 to the second.
    const auto found = std::upper_bound(sections.begin(), sections.end(), sample,
                                        [](int64_t s, const Section& section) { return s < section.firstSample; });
    if (found == sections.begin())
        throw std::out_of_range("The sample lies before the stream.");
    const auto index = static_cast<std::size_t>(std::distance(sections.begin(), found) - 1);
    const auto& section = sections[index];
    const auto samplesIn = sample - section.firstSample;
    return {section.playing, wrap(section, advance(section, samplesIn)), tempoAt(section, samplesIn), index};
}

std::optional<int64_t> TransportStream::firstSampleAt(double ppq) const
{
    for (const auto& section : sections)
    {
        if (!section.playing || section.looping || ppq < section.startPpq ||
            advance(section, section.samples - 1) < ppq)
            continue;
        // Starting at -1 lets the search return the section's first sample when that is already at
        // ppq.
        int64_t low = -1; // before ppq (or before the section)
        int64_t high = section.samples - 1;
        while (high - low > 1)
        {
            const auto middle = low + (high - low) / 2;
            if (advance(section, middle) >= ppq)
                high = middle;
            else
                low = middle;
        }
        return section.firstSample + high;
    }
    return std::nullopt;
}

int64_t TransportStream::nextChange(int64_t sample) const
{
    const auto state = stateAt(sample);
    const auto& section = sections[state.section];
    const auto sectionEnd = section.firstSample + section.samples;
    const auto here = cycle(section, advance(section, sample - section.firstSample));
    // Looking at the last sample is enough: a wrap that falls exactly on the section end is
    // covered by that boundary. The result is always later than the given sample, so cutting moves
    // forward.
    if (cycle(section, advance(section, section.samples - 1)) <= here)
        return sectionEnd;

    // The number of wraps grows with the sample; find the first sample where it grows.
    int64_t low = sample;
    int64_t high = sectionEnd - 1;
    while (high - low > 1)
    {
        const auto middle = low + (high - low) / 2;
        if (cycle(section, advance(section, middle - section.firstSample)) > here)
            high = middle;
        else
            low = middle;
    }
    return high;
}

TransportBlock TransportStream::transportAt(int64_t sample, int numSamples) const
{
    const auto state = stateAt(sample);
    const auto& section = sections[state.section];
    TransportBlock block;
    block.playing = section.playing;
    block.looping = section.looping;
    block.ppq = state.ppq;
    block.tempo = state.tempo;
    block.sampleRate = rate;
    block.numSamples = numSamples;
    const auto meterUsable = section.numerator > 0 && section.denominator > 0;
    if (meterUsable && !section.noBarStart)
    {
        // Bar length is in quarter notes and bars are counted from position 0. In 6/8 a bar is 6 *
        // 4 / 8 = 3 long, so position 7.5 has its bar start at 6.
        block.barLength = section.numerator * 4.0 / section.denominator;
        block.lastBarStart = std::floor(state.ppq / block.barLength) * block.barLength;
    }
    switch (section.sampleTimeMode)
    {
    case SampleTimeMode::present:
        block.sampleTime = section.sampleTimeBase + sample;
        break;
    case SampleTimeMode::stuck:
        block.sampleTime = section.sampleTimeBase;
        break;
    case SampleTimeMode::timeline:
        block.sampleTime = section.sampleTimeBase + timelineAt(section, sample - section.firstSample);
        break;
    case SampleTimeMode::absent:
        break;
    }
    if (section.looping && section.loopRange)
        block.loop = section.loopRange;
    return block;
}

std::vector<HostBlock> TransportStream::blocks(const std::function<int()>& nextSize, bool cutAtChanges) const
{
    std::vector<HostBlock> result;
    int64_t sample = 0;
    std::size_t repeatIndex = 0;
    // Sorting a copy lets repeats be requested in any order and handled in one pass, while the
    // stream stays unchanged for further cuttings.
    auto pendingRepeats = repeats;
    std::sort(pendingRepeats.begin(), pendingRepeats.end());
    while (sample < totalSamples)
    {
        // A size below one is raised to one, so that every round consumes at least one sample.
        auto size = static_cast<int64_t>(std::max(1, nextSize()));
        auto end = std::min(totalSamples, sample + size);
        if (cutAtChanges)
            end = std::min(end, nextChange(sample));
        const auto count = static_cast<int>(end - sample);
        const auto& section = sections[stateAt(sample).section];

        HostBlock block;
        block.firstSample = sample;
        block.numSamples = count;
        block.offline = section.offline;
        if (!section.noTransport)
            block.transport = transportAt(sample, count);
        result.push_back(block);

        // Each request inside the block adds its own copy, so two requests in one block deliver it
        // three times. The copies keep the same first sample and do not advance the stream. A
        // negative request is passed over.
        while (repeatIndex < pendingRepeats.size() && pendingRepeats[repeatIndex] < end)
        {
            if (pendingRepeats[repeatIndex] >= sample)
            {
                auto again = block;
                again.repeated = true;
                result.push_back(again);
            }
            ++repeatIndex;
        }
        sample = end;
    }
    return result;
}

std::vector<HostBlock> TransportStream::fixedBlocks(int size, bool cutAtChanges) const
{
    return blocks([size] { return size; }, cutAtChanges);
}

std::vector<HostBlock> TransportStream::randomBlocks(uint32_t seed, int minSize, int maxSize, bool cutAtChanges) const
{
    // std::function copies what it holds, so the generator is shared to let all copies draw from
    // one sequence. A given seed repeats the same cutting, and minSize must not exceed maxSize.
    auto generator = std::make_shared<std::mt19937>(seed);
    std::uniform_int_distribution<int> sizes(minSize, maxSize);
    return blocks([generator, sizes]() mutable { return sizes(*generator); }, cutAtChanges);
}

} // namespace kestrova::tamberlin::test
