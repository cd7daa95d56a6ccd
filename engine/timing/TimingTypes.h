#pragma once

// Plain records of the timing engine. Every clock takes these and writes its events into a
// caller-supplied span of fixed capacity, so the audio thread never allocates.

#include "platform/SlotLabel.h" // the slot labels of arrangement texts

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova::tamberlin
{

struct LoopRange
{
    double start = 0.0;
    double end = 0.0;
};

// The host transport of one audio block. A block without usable position or tempo is an
// empty optional, never a half-filled record.
struct TransportBlock
{
    bool playing = false;
    bool looping = false;
    double ppq = 0.0;          // position of the block's first sample, quarter notes
    double lastBarStart = 0.0; // 0 when the host gives no bar start or no usable meter
    double tempo = 120.0;      // beats per minute, finite and above 0
    double barLength = 0.0;    // quarter notes per bar, 0 when unknown
    double sampleRate = 48000.0;
    int numSamples = 0;
    std::optional<int64_t> sampleTime;
    std::optional<LoopRange> loop;
};

// A manual request to select a program.
struct Cue
{
    int channel = 1;   // 1..16
    int program = 0;   // pattern slot 0..127
    double lead = 1.0; // quarter notes before the bar
};

// One Program Change to emit in the current block.
struct ScheduledMIDI
{
    int channel = 1;
    int program = 0;
    double lead = 0.0;
    int sampleOffset = 0;
};

struct ArrangementCue
{
    double position = 0.0; // quarter notes from the song start
    int program = 0;       // pattern slot 0..127
};

inline constexpr std::size_t maxArrangementCues = 256;

// A lane's song timeline: used entries sorted by ascending, unique position.
struct Arrangement
{
    std::array<ArrangementCue, maxArrangementCues> cues{};
    std::size_t count = 0;
};

struct ParsedArrangement
{
    Arrangement arrangement;
    std::size_t errorLine = 0; // 0 on success, else the 1-based number of the first bad line
};

// Transport message kinds, in the order they sort at one sample.
enum TransportKind : int
{
    midiStop = 0,
    programChange = 1,
    midiStart = 2,
    midiClock = 3
};

struct TransportMIDI
{
    int kind = midiClock;
    int offset = 0;
    int value = 0; // pattern slot of a Program Change, else 0
};

struct BspMIDI
{
    int kind = midiClock;
    int offset = 0;
    int channel = 0; // the part's channel for a Program Change, 0 for transport messages
    int program = 0;
};

struct SoftwareNote
{
    int offset = 0;
    int channel = 1;
    int note = 0;
    bool on = false;
    uint32_t seq = 0;
    int velocity = 100;
};

struct BspPatternLane
{
    Arrangement arrangement;
    int channel = 1;
    int patternCount = 16;
};

enum class BspLinkMode : int
{
    off = 0,
    absolute = 1,
    relative = 2
};

enum class CueStatus : int
{
    noRequest = 0,
    waitingForPlayback = 1,
    waitingForHostTiming = 2,
    queuedForBar = 3,
    sentToHost = 4,
    leadTooLong = 5,
    canceledByTransport = 6,
    loopingActive = 7,
    offlineRendering = 8,
    hostBufferRejected = 9,
    queuedForPort = 10,
    portUnavailable = 11,
    portQueueFull = 12,
    followingHost = 13,
    leadRequired = 14,
    waitingForTempo = 15,
    waitingForLoop = 16
};

// The user text of a cue status; any value outside the table gives an empty text.
juce::String statusText(CueStatus status);

// Parses the text form of an arrangement: one "position label" line per cue. Never throws;
// a bad line is reported by its number with an empty arrangement.
ParsedArrangement parseArrangement(std::string_view text);

// How an arrangement text writes its cue positions (classic locale): the shortest decimal that
// reads back to the same double, or fixed notation with exactly ten decimals, the form of cues
// that a pattern copy places and that a definition lane rebuilds from its saved cues.
enum class CuePositionForm
{
    shortest,
    tenDecimals
};

// The text form of an arrangement that parseArrangement reads: each cue's line in order, its
// position in the given form, a blank and its slot label, then a line feed. The one writer of
// arrangement texts; the shortest form reads back to exactly the same cues.
juce::String writeArrangement(const Arrangement& arrangement, CuePositionForm form = CuePositionForm::shortest);
// The arrangement text of cues that a copy places or a definition lane restores: each cue in
// array order, its position with exactly ten decimals (16.0000000000 B02); empty for none. Any
// thread.
juce::String copyCueText(const Arrangement& arrangement);
// One cue's line without its line feed; empty for a position that cannot be written.
juce::String arrangementCueLine(double position, int slot, CuePositionForm form = CuePositionForm::shortest);
// The position that parseArrangement reads back from `position` written in `form` (NaN for one
// that cannot be written or read); the shortest form gives the position itself.
double writtenPosition(double position, CuePositionForm form);

} // namespace kestrova::tamberlin
