#pragma once

// The timing of one audio callback as every clock sees it: the host transport read once, the
// callback's one moment on the millisecond clock, and one decision of whether the transport is
// usable and whether the block carries on from the block of the callback before.

#include "engine/timing/TimingTypes.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace juce
{
class AudioPlayHead;
}

namespace kestrova::tamberlin
{

// What one callback works from. Built once per callback by a HostTimeline; the clocks only read it.
struct BlockContext
{
    std::optional<TransportBlock> transport; // empty when the host gives no usable position or tempo
    std::optional<double> meterLength;       // quarter notes per bar of the host's meter, when it gives one
    uint64_t index = 0;                      // which callback of its timeline this is
    double nowMs = 0.0;                      // the callback's start on the engine's millisecond clock
    bool offline = false;                    // the host renders faster than real time
    bool usable = false;                     // the transport can be timed: see decideBlock
    bool playing = false;                    // usable, and the host plays
    bool continues = false;                  // playing on from the previous callback's block
    bool repeated = false;                   // the previous callback's playing block once more
    double qnPerSample = 0.0;                // quarter notes per sample; finite and above 0 when usable
    double previousEnd = 0.0;                // where the previous block ended at its tempo, when continues
};

// How a block stands to the previous block one clock worked on.
enum class BlockRelation : int
{
    unusable = 0,  // no timing: the clock stops and forgets
    fresh = 1,     // the first block, a start, a stop, a jump or a block after one the clock missed
    continues = 2, // carries on from the clock's previous block
    repeated = 3   // the clock's previous block once more: nothing new happens
};

// Decides how `next` stands to `previous`, the transport of the callback before (empty for the
// first callback or one without a transport). The one rule every clock follows:
// - Usable: a position and tempo are present, the position is finite and within 1e9 quarter
//   notes, the tempo is finite, above 0 and at most 1000 bpm, the sample rate is finite and above
//   0, the block has at least one sample and a sample lasts a finite, positive number of quarter
//   notes.
// - Repeated: both blocks are usable and playing with the same position and the same sample time
//   (or both without one): the host delivered the same block again.
// - Continues: both blocks are usable and playing, the position does not go back and lies within
//   max(4 samples, 0.001 quarter notes) of where the previous block ended at its own tempo, AND,
//   where both blocks carry a sample time, the sample time follows on exactly. A break in either
//   is a jump: a sample time that breaks while the position looks continuous is a relocation the
//   host reports, and a position that jumps while the sample time runs on is a loop or a seek.
//   So MIDI Clock and every program clock start over on the same blocks.
// Safe on any thread; never allocates.
BlockContext decideBlock(const std::optional<TransportBlock>& previous,
                         const std::optional<TransportBlock>& next) noexcept;

// The transport one play head reports for a block of numSamples at sampleRate: empty when the
// head, its position, the position in quarter notes or a finite tempo above 0 is missing. Audio
// thread; allocates nothing the play head does not.
struct HostReading
{
    std::optional<TransportBlock> transport;
    std::optional<double> meterLength;
};
HostReading readHostTransport(const juce::AudioPlayHead* head, int numSamples, double sampleRate) noexcept;

// The engine's millisecond clock: the high-resolution millisecond counter unless a test gives
// another source. The audio callbacks and the output ports' threads read it. Any thread.
class MillisecondClock
{
public:
    using Source = std::function<double()>;

    double now() const noexcept;
    // Message thread, while no audio callback runs and no output port that reads this clock is
    // open.
    void use(Source source) { injected = std::move(source); }

    // The high-resolution millisecond counter itself, for a port of no engine. Any thread.
    static const MillisecondClock& counter() noexcept;

private:
    Source injected;
};

// The sequence of callbacks of one engine: keeps the previous callback's transport and makes
// each callback's context. Audio thread only.
class HostTimeline
{
public:
    // Each timeline numbers its callbacks apart from every other's, so that a clock fed by two
    // never takes one's block for the other's.
    HostTimeline() noexcept;
    BlockContext next(HostReading reading, double nowMs, bool offline) noexcept;

private:
    std::optional<TransportBlock> previous;
    uint64_t count = 0;
};

// What a clock remembers of the blocks it worked on, so that a block continues or repeats only
// for a clock that worked on the callback just before it. Audio thread only.
class BlockFollower
{
public:
    // How block stands to this clock's previous block; remembers block when it is usable.
    BlockRelation follow(const BlockContext& block) noexcept;
    void forget() noexcept { last.reset(); }

private:
    std::optional<uint64_t> last;
};

} // namespace kestrova::tamberlin
