#pragma once

#include "engine/timing/BlockContext.h"
#include "engine/timing/TimingTypes.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace kestrova::tamberlin::test
{

// One block as a host would deliver it, with the absolute sample index of its first sample in
// the rendered stream, so that events from different cuttings of one stream can be compared.
struct HostBlock
{
    std::optional<TransportBlock> transport; // empty: the host gave no usable position
    int64_t firstSample = 0;
    int numSamples = 0;
    bool repeated = false; // the host delivered the previous block again
    bool offline = false;  // the host renders this block offline
};

enum class SampleTimeMode
{
    present, // sample time counts rendered samples from sampleTimeBase, straight through jumps
    absent,  // the host reports no sample time
    stuck,   // the host reports the same sample time for every block
    timeline // sample time follows the playhead: stands while stopped, moves with jumps and
             // loop wraps (a jump lands on the target's sample at the tempo then in force)
};

// Describes a host timeline sample by sample, then cuts it into blocks. A timeline is a list
// of sections: playing or stopped for a number of samples, with tempo (optionally ramping),
// meter, loop and the host's reporting quirks. Jumps happen between sections.
//
// With cutAtChanges (the default for invariance tests) every section boundary and every
// loop wrap falls on a block boundary, as when a host splits its blocks there; without it a
// block may straddle a wrap or a jump, and then carries the transport of its first sample.
class TransportStream
{
public:
    explicit TransportStream(double sampleRate = 48000.0);

    TransportStream& tempo(double bpm);                     // from the next section on
    TransportStream& rampTempo(double toBpm);               // next section ramps linearly to this tempo
    TransportStream& meter(int numerator, int denominator); // 0/0: no meter, no bar start
    TransportStream& loop(double start, double end);        // looping from the next section on
    TransportStream& loopWithoutPoints();                   // host loops but reports no loop range
    TransportStream& noLoop();
    TransportStream& sampleTime(SampleTimeMode mode, int64_t base = 0);
    TransportStream& noBarStart(bool on = true);  // meter known, bar start not given
    TransportStream& noTransport(bool on = true); // blocks without a usable position
    TransportStream& offline(bool on = true);     // recorded per block for the host

    TransportStream& play(int64_t samples);         // play on from the current position
    TransportStream& stop(int64_t samples);         // stand still for this long
    TransportStream& jump(double ppq);              // the next section starts here
    TransportStream& repeatBlockAt(int64_t sample); // deliver the block holding this sample twice

    double position() const { return currentPpq; }
    int64_t length() const { return totalSamples; }
    double sampleRateValue() const { return rate; }

    // Cuts the stream into blocks whose sizes come from nextSize (called once per block).
    std::vector<HostBlock> blocks(const std::function<int()>& nextSize, bool cutAtChanges = true) const;
    std::vector<HostBlock> fixedBlocks(int size, bool cutAtChanges = true) const;
    std::vector<HostBlock> randomBlocks(uint32_t seed, int minSize = 1, int maxSize = 4096,
                                        bool cutAtChanges = true) const;

    // The host position of one sample of the stream (what a block starting there reports).
    struct SampleState
    {
        bool playing = false;
        double ppq = 0.0;
        double tempo = 120.0;
        std::size_t section = 0;
    };
    SampleState stateAt(int64_t sample) const;

    // The first sample whose host position has reached ppq, in the first playing section without
    // a loop that reaches it; empty when none does. Tells where a clock event at a position is due
    // under any tempo, ramps included.
    std::optional<int64_t> firstSampleAt(double ppq) const;

private:
    struct Section
    {
        int64_t firstSample = 0;
        int64_t samples = 0;
        bool playing = false;
        double startPpq = 0.0;
        double startTempo = 120.0;
        double endTempo = 120.0;
        int numerator = 4;
        int denominator = 4;
        bool looping = false;
        std::optional<LoopRange> loopRange;
        SampleTimeMode sampleTimeMode = SampleTimeMode::present;
        int64_t sampleTimeBase = 0;
        bool noBarStart = false;
        bool noTransport = false;
        bool offline = false;
        int64_t timelineStart = 0; // playhead in samples at the section's first sample
    };

    Section& addSection(int64_t samples, bool playing);
    double advance(const Section& section, int64_t samplesIn) const; // ppq after samplesIn samples, unwrapped
    double wrap(const Section& section, double unwrapped) const;
    int64_t cycle(const Section& section, double unwrapped) const;       // loop wraps so far, 0 before the first
    int64_t cycleStart(const Section& section, int64_t samplesIn) const; // first sample of that cycle
    int64_t timelineAt(const Section& section, int64_t samplesIn) const;
    double tempoAt(const Section& section, int64_t samplesIn) const;
    int64_t nextChange(int64_t sample) const; // first boundary after sample
    TransportBlock transportAt(int64_t sample, int numSamples) const;

    double rate;
    double nextTempo = 120.0;
    std::optional<double> rampTarget;
    int nextNumerator = 4;
    int nextDenominator = 4;
    bool nextLooping = false;
    std::optional<LoopRange> nextLoop;
    SampleTimeMode nextSampleTimeMode = SampleTimeMode::present;
    int64_t nextSampleTimeBase = 0;
    bool nextNoBarStart = false;
    bool nextNoTransport = false;
    bool nextOffline = false;
    double currentPpq = 0.0;
    int64_t totalSamples = 0;
    int64_t timelineCursor = 0; // playhead in samples where the next section starts
    std::vector<Section> sections;
    std::vector<int64_t> repeats;
};

// A playing block in 4/4 at 48 kHz whose bar start is the bar that holds ppq.
inline TransportBlock steadyBlock(double ppq, int numSamples = 512, std::optional<int64_t> sampleTime = std::nullopt,
                                  double tempo = 120.0)
{
    TransportBlock block;
    block.playing = true;
    block.ppq = ppq;
    block.tempo = tempo;
    block.barLength = 4.0;
    block.lastBarStart = std::floor(ppq / 4.0) * 4.0;
    block.sampleRate = 48000.0;
    block.numSamples = numSamples;
    block.sampleTime = sampleTime;
    return block;
}

// The block contexts an audio callback makes of successive transports: each one goes through the
// same timeline, so that a clock fed by it sees the continuity the engine decides.
class BlockFeed
{
public:
    BlockContext operator()(const std::optional<TransportBlock>& transport, bool offline = false)
    {
        std::optional<double> meter;
        if (transport && transport->barLength > 0.0)
            meter = transport->barLength;
        return timeline.next(HostReading{transport, meter}, 0.0, offline);
    }
    BlockContext operator()(const HostBlock& block) { return (*this)(block.transport, block.offline); }

private:
    HostTimeline timeline;
};

} // namespace kestrova::tamberlin::test
