#pragma once

// The transport script of the headless host: a small line-based language that says how the
// host plays (sample rate, block sizes, offline rendering), what its transport does (tempo,
// meter, play and stop, jumps, loops) and what it does with the plug-in (parameters, MIDI in,
// state). The parser turns a script into commands; the timeline turns the transport
// commands into the position the play head reports for each block.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quillmarch::host
{

// A script line that cannot be parsed or carried out; carries the 1-based line number.
class ScriptError : public std::runtime_error
{
public:
    ScriptError(int line, const std::string& message);
    int line() const noexcept { return lineNumber; }
    const std::string& reason() const noexcept { return text; }

private:
    int lineNumber;
    std::string text;
};

// How block sizes are chosen: one size, a list used in turn, or sizes drawn from a seeded
// generator between two bounds (both included).
struct BlockPlan
{
    enum class Mode
    {
        fixed,
        list,
        random
    };
    Mode mode = Mode::fixed;
    std::vector<int> sizes{512};
    int minimum = 512;
    int maximum = 512;
    int64_t seed = 1;

    int largest() const;
};

// Hands out block sizes as a plan says; the same plan and seed always give the same sizes.
class BlockSizer
{
public:
    explicit BlockSizer(BlockPlan plan = {});
    int next();
    int largest() const { return plan.largest(); }

private:
    BlockPlan plan;
    std::size_t index = 0;
    juce::Random random;
};

inline constexpr double minimumSampleRate = 1000.0;
inline constexpr double maximumSampleRate = 768000.0;
inline constexpr int maximumBlockSize = 65536;
inline constexpr double minimumTempo = 1.0;
inline constexpr double maximumTempo = 999.0;
inline constexpr int maximumInstances = 8;

namespace command
{
struct SampleRate
{
    double hz = 48000.0;
};
struct Blocks
{
    BlockPlan plan;
};
struct Offline
{
    bool on = false;
};
struct Tempo
{
    double bpm = 120.0;
};
struct Meter
{
    int numerator = 4;
    int denominator = 4;
};
struct Play
{
    bool playing = true;
};
struct Jump
{
    double ppq = 0.0;
};
struct Loop
{
    std::optional<std::pair<double, double>> range; // given with "loop START END"
    bool on = true;
};
struct SetParameter
{
    std::string parameter; // VST3 parameter id or name
    std::string value;     // text as the plug-in reads it
};
struct Midi
{
    std::vector<uint8_t> bytes;
};
struct Run
{
    enum class Unit
    {
        blocks,
        samples,
        seconds,
        beats,
        bars
    };
    double amount = 0.0;
    Unit unit = Unit::blocks;
};
struct Trace
{
    bool on = true;
};
struct Describe
{
};
struct Parameters
{
};
struct Save
{
    std::string file; // empty: keep the state in memory only
};
struct Restore
{
    std::string file; // empty: the state saved last
};
struct Instance
{
    int number = 1;
};
} // namespace command

using Action =
    std::variant<command::SampleRate, command::Blocks, command::Offline, command::Tempo, command::Meter, command::Play,
                 command::Jump, command::Loop, command::SetParameter, command::Midi, command::Run, command::Trace,
                 command::Describe, command::Parameters, command::Save, command::Restore, command::Instance>;

struct Command
{
    int line = 0;
    std::string text; // the line as written, without its comment
    Action action;
};

// Parses a whole script; throws ScriptError for the first bad line.
std::vector<Command> parseTransportScript(const std::string& script);

// The help text that documents the script language.
const char* transportScriptHelp();

// The host's timeline: a tempo map and a meter map in quarter notes, the play position in
// samples, play state and loop. The position is whole samples, so the quarter-note position
// reported for a block never drifts however many blocks were played.
class Timeline
{
public:
    Timeline();

    void setSampleRate(double hz);
    void setTempo(double bpm);
    // The new meter starts on the bar line at or after the play position and replaces every
    // meter change after it.
    void setMeter(int numerator, int denominator);
    void setPlaying(bool shouldPlay) { playing = shouldPlay; }
    void jumpTo(double ppq);
    void setLoop(std::optional<std::pair<double, double>> range, bool on);

    double sampleRate() const noexcept { return rate; }
    int64_t position() const noexcept { return samplePosition; }
    double ppq() const { return ppqAtSeconds(static_cast<double>(samplePosition) / rate); }
    double tempo() const;
    double barLength() const; // quarter notes per bar of the meter at the play position
    bool isPlaying() const noexcept { return playing; }

    // The longest block that may start at the play position: a playing loop cuts the block at
    // its end. Throws std::runtime_error when the loop is shorter than one sample.
    int limitBlock(int requested) const;

    // What the play head reports for a block that starts at the play position.
    juce::AudioPlayHead::PositionInfo positionInfo() const;

    // Moves the play position on by a block while playing, wrapping at the loop end.
    void advance(int samples);

    // Samples that a length of quarter notes lasts at the tempo at the play position.
    int64_t samplesForQuarterNotes(double quarterNotes) const;

private:
    struct TempoChange
    {
        double ppq = 0.0;
        double bpm = 120.0;
        double seconds = 0.0; // time of the change from ppq 0
    };
    struct MeterChange
    {
        double ppq = 0.0;
        int numerator = 4;
        int denominator = 4;
    };

    const TempoChange& tempoAtPpq(double position) const;
    const TempoChange& tempoAtSeconds(double seconds) const;
    const MeterChange& meterAt(double position) const;
    double secondsAtPpq(double position) const;
    double ppqAtSeconds(double seconds) const;
    int64_t sampleAtPpq(double position) const;
    std::optional<std::pair<int64_t, int64_t>> loopSamples() const;

    double rate = 48000.0;
    int64_t samplePosition = 0;
    bool playing = false;
    bool looping = false;
    std::optional<std::pair<double, double>> loopRange;
    std::vector<TempoChange> tempos;
    std::vector<MeterChange> meters;
};

} // namespace quillmarch::host
