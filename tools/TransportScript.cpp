/*
 * Turns a text script into a list of typed commands and keeps the musical clock that transport
 * commands move. Each line loses its comment and goes through a LineParser, which throws
 * ScriptError for a wrong word count, number or range, so a script with a bad line yields no
 * commands at all. BlockSizer deals out block sizes from a parsed plan. Timeline stores its
 * position in whole samples and derives quarter notes from a tempo map. For one block the calls go
 * in this order: limitBlock for the length, positionInfo for the start, then advance.
 */
#include "tools/TransportScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace quillmarch::host
{
namespace
{
// Absorbs floating-point error in comparisons of quarter notes, seconds and fractions of a bar. As
// a length in quarter notes it stays below one sample: even at 1 bpm and 768000 Hz a sample lasts
// about 2.2e-8.
constexpr double positionTolerance = 1.0e-9;
constexpr double largestPosition = 1.0e7; // quarter notes; far beyond any song

std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// A carriage return counts as blank because getline removes only the line feed, so scripts with
// CRLF line ends parse the same. Text of blanks alone gives an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Everything after the command word, trimmed.
std::string restOfLine(const std::string& text, const std::string& word)
{
    // The line is already trimmed and word is its first word, so find hits at 0. Blanks inside the
    // rest survive: "save my state.bin" gives "my state.bin", which splitWords would break in two.
    return trimmed(text.substr(text.find(word) + word.size()));
}

// Parses a single line, which must hold at least one word because parse reads the first without a
// check. The helpers report problems by throwing through fail, so parse returns only complete
// actions.
class LineParser
{
public:
    LineParser(int lineNumber, std::string lineText)
        : line(lineNumber), text(std::move(lineText)), words(splitWords(text))
    {
    }

    Action parse()
    {
        const auto& word = words.front();
        // The final 2 is the exact word count, command and value, so "rate 48000 96000" is refused
        // for its surplus word.
        if (word == "rate")
            return command::SampleRate{number(1, "a sample rate in Hz", minimumSampleRate, maximumSampleRate, 2)};
        if (word == "block" || word == "blocks")
            return command::Blocks{blockPlan()};
        if (word == "offline")
            return command::Offline{onOff()};
        if (word == "tempo")
            return command::Tempo{number(1, "a tempo in beats per minute", minimumTempo, maximumTempo, 2)};
        if (word == "meter")
            return meter();
        if (word == "play" || word == "stop")
        {
            expectCount(1);
            return command::Play{word == "play"};
        }
        if (word == "jump")
            return command::Jump{number(1, "a position in quarter notes", -largestPosition, largestPosition, 2)};
        if (word == "loop")
            return loop();
        if (word == "set")
            return setParameter();
        if (word == "midi")
            return midi();
        if (word == "run")
            return run();
        if (word == "trace")
            return command::Trace{onOff()};
        if (word == "describe")
        {
            expectCount(1);
            return command::Describe{};
        }
        if (word == "params")
        {
            expectCount(1);
            return command::Parameters{};
        }
        // The file name is the whole rest of the line, so it may contain blanks and no word count
        // is checked. A bare "save" gives an empty name, not an error.
        if (word == "save")
            return command::Save{restOfLine(text, word)};
        if (word == "restore")
            return command::Restore{restOfLine(text, word)};
        if (word == "instance")
            return command::Instance{static_cast<int>(number(1, "an instance number", 1, maximumInstances, 2, true))};
        fail("unknown command \"" + word + "\"; see --help for the script commands");
    }

private:
    [[noreturn]] void fail(const std::string& message) const { throw ScriptError(line, message); }

    // With too many words, words[count] is the first surplus one: "play now" with count 1 names
    // "now" in the message.
    void expectCount(std::size_t count) const
    {
        if (words.size() > count)
            fail("unexpected \"" + words[count] + "\" after \"" + words.front() + "\"");
        if (words.size() < count)
            fail("\"" + words.front() + "\" needs more arguments");
    }

    // Takes a word whole or not at all: "48k" stops at the k and gives nothing. from_chars ignores
    // the locale, so the decimal sign is a dot everywhere. It also accepts "inf" and "nan", hence
    // the test for a finite value.
    static std::optional<double> toNumber(const std::string& word)
    {
        double value = 0.0;
        const auto* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        if (error != std::errc{} || stop != end || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    // Stream formatting drops trailing zeros, so a limit reads 768000 where std::to_string would
    // give 768000.000000.
    static std::string shown(double value)
    {
        std::ostringstream stream;
        stream << value;
        return stream.str();
    }

    // The word at index as a number in [low, high]; the line must have exactly count words
    // when count is not 0.
    double number(std::size_t index, const std::string& what, double low, double high, std::size_t count = 0,
                  bool whole = false) const
    {
        // The missing word is tested first, both to keep the index in range and to name what is
        // needed instead of a general complaint about arguments.
        if (index >= words.size())
            fail("\"" + words.front() + "\" needs " + what);
        if (count != 0)
            expectCount(count);
        const auto value = toNumber(words[index]);
        if (!value || (whole && std::floor(*value) != *value))
            fail("\"" + words[index] + "\" is not " + what);
        if (*value < low || *value > high)
            fail(what + " must lie between " + shown(low) + " and " + shown(high) + ", not " + words[index]);
        return *value;
    }

    bool onOff() const
    {
        expectCount(2);
        if (words[1] == "on")
            return true;
        if (words[1] == "off")
            return false;
        fail("\"" + words.front() + "\" takes on or off, not \"" + words[1] + "\"");
    }

    BlockPlan blockPlan() const
    {
        if (words.size() < 2)
            fail("\"" + words.front() + "\" needs a block size, a list of sizes or random MIN MAX");
        const std::string what = "a block size in samples";
        BlockPlan plan;
        if (words[1] == "random")
        {
            if (words.size() != 4 && words.size() != 6)
                fail("write random block sizes as: block random MIN MAX [seed S]");
            plan.mode = BlockPlan::Mode::random;
            plan.minimum = static_cast<int>(number(2, what, 1, maximumBlockSize, 0, true));
            plan.maximum = static_cast<int>(number(3, what, 1, maximumBlockSize, 0, true));
            // Keeps the span in BlockSizer::next at 1 or more; equal bounds are allowed and give a
            // constant size.
            if (plan.maximum < plan.minimum)
                fail("the largest random block size is below the smallest");
            if (words.size() == 6)
            {
                if (words[4] != "seed")
                    fail("expected \"seed\", not \"" + words[4] + "\"");
                plan.seed = static_cast<int64_t>(number(5, "a seed", 0, 4294967295.0, 0, true));
            }
            plan.sizes.clear();
            return plan;
        }
        // A new BlockPlan already holds 512. Without this, "block 256" would give 512 and 256, and
        // the mode below would become list instead of fixed.
        plan.sizes.clear();
        for (std::size_t index = 1; index < words.size(); ++index)
            plan.sizes.push_back(static_cast<int>(number(index, what, 1, maximumBlockSize, 0, true)));
        plan.mode = plan.sizes.size() == 1 ? BlockPlan::Mode::fixed : BlockPlan::Mode::list;
        return plan;
    }

    command::Meter meter() const
    {
        expectCount(2);
        const auto slash = words[1].find('/');
        if (slash == std::string::npos)
            fail("write the meter as NUMERATOR/DENOMINATOR, for example 4/4");
        // The meter must be one word, so "4 / 4" has already failed the count. Nothing after the
        // slash, as in "4/", reaches toNumber as an empty word and gives no value.
        const auto numerator = toNumber(words[1].substr(0, slash));
        const auto denominator = toNumber(words[1].substr(slash + 1));
        if (!numerator || !denominator || std::floor(*numerator) != *numerator || *numerator < 1 || *numerator > 64)
            fail("the meter's numerator must be a whole number from 1 to 64");
        static constexpr int denominators[] = {1, 2, 4, 8, 16, 32, 64};
        // Comparing with the list also rejects fractions: 4.5 equals none of the entries, so the
        // cast below loses nothing.
        if (std::find(std::begin(denominators), std::end(denominators), *denominator) == std::end(denominators))
            fail("the meter's denominator must be 1, 2, 4, 8, 16, 32 or 64");
        return {static_cast<int>(*numerator), static_cast<int>(*denominator)};
    }

    command::Loop loop() const
    {
        // Without a range the action only switches looping, and Timeline::setLoop then keeps the
        // range it had.
        if (words.size() == 2 && (words[1] == "on" || words[1] == "off"))
            return {std::nullopt, words[1] == "on"};
        if (words.size() != 3)
            fail("write the loop as: loop START END (quarter notes), loop on or loop off");
        const auto start = number(1, "a loop start in quarter notes", -largestPosition, largestPosition);
        const auto end = number(2, "a loop end in quarter notes", -largestPosition, largestPosition);
        if (end <= start)
            fail("the loop end must lie after the loop start");
        return {std::make_pair(start, end), true};
    }

    command::SetParameter setParameter() const
    {
        const auto rest = restOfLine(text, words.front());
        // The first "=" splits the line, so a name may contain blanks and a value may contain
        // further "=" signs: "set Mode = a=b" sets Mode to "a=b".
        const auto equals = rest.find('=');
        if (equals == std::string::npos)
            fail("write a parameter change as: set PARAMETER = VALUE");
        command::SetParameter change{trimmed(rest.substr(0, equals)), trimmed(rest.substr(equals + 1))};
        if (change.parameter.empty())
            fail("the parameter's name or id is missing before \"=\"");
        if (change.value.empty())
            fail("the value is missing after \"=\"");
        return change;
    }

    command::Midi midi() const
    {
        if (words.size() < 2)
            fail("\"midi\" needs the message's bytes in hexadecimal, for example: midi 90 3C 64");
        command::Midi message;
        for (std::size_t index = 1; index < words.size(); ++index)
        {
            const auto& word = words[index];
            unsigned value = 0;
            const auto* end = word.data() + word.size();
            const auto [stop, error] = std::from_chars(word.data(), end, value, 16);
            // One or two digits are accepted, so "9" is 09. The length limit keeps the value at FF
            // or below, which makes the cast to a byte lossless, and a "0x" prefix fails because
            // parsing stops at the x.
            if (word.size() > 2 || error != std::errc{} || stop != end)
                fail("\"" + word + "\" is not a byte in hexadecimal (00 to FF)");
            message.bytes.push_back(static_cast<uint8_t>(value));
        }
        const auto& bytes = message.bytes;
        if (bytes.front() < 0x80)
            fail("a MIDI message starts with a status byte (80 to FF)");
        const auto dataBytesValid = [&](std::size_t from, std::size_t to)
        {
            return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                               bytes.begin() + static_cast<std::ptrdiff_t>(to), [](uint8_t b) { return b < 0x80; });
        };
        // System exclusive messages have no fixed length and must be handled before the length
        // lookup, which covers short messages only. The size test comes first so that F0 alone
        // never reaches the range from 1 to size - 1. "F0 F7" passes with no data bytes.
        if (bytes.front() == 0xf0)
        {
            if (bytes.size() < 2 || bytes.back() != 0xf7 || !dataBytesValid(1, bytes.size() - 1))
                fail("a system exclusive message is F0, data bytes below 80 and F7");
            return message;
        }
        // The status byte fixes the length: 90 needs 3 bytes in all and C0 needs 2, so "midi 90
        // 3C" is refused. Several messages cannot share one line.
        const auto length = static_cast<std::size_t>(juce::MidiMessage::getMessageLengthFromFirstByte(bytes.front()));
        if (bytes.size() != length || !dataBytesValid(1, bytes.size()))
            fail("this MIDI message has " + std::to_string(length) + " byte(s): a status byte and data bytes below 80");
        return message;
    }

    command::Run run() const
    {
        if (words.size() != 3)
            fail("write a run as: run AMOUNT UNIT, with UNIT blocks, samples, seconds, beats or bars");
        using Unit = command::Run::Unit;
        static const std::vector<std::pair<std::string, Unit>> units{
            {"block", Unit::blocks},    {"blocks", Unit::blocks},  {"sample", Unit::samples},
            {"samples", Unit::samples}, {"second", Unit::seconds}, {"seconds", Unit::seconds},
            {"beat", Unit::beats},      {"beats", Unit::beats},    {"bar", Unit::bars},
            {"bars", Unit::bars}};
        const auto found = std::find_if(units.begin(), units.end(), [&](const auto& u) { return u.first == words[2]; });
        if (found == units.end())
            fail("\"" + words[2] + "\" is not a unit: blocks, samples, seconds, beats or bars");
        // Blocks and samples cannot be divided, while "run 1.5 beats" is valid.
        const bool whole = found->second == Unit::blocks || found->second == Unit::samples;
        const auto amount = number(1, whole ? "a whole number" : "a number", 0, 1.0e9, 0, whole);
        // The range check in number includes its lower limit, so 0 gets through it and is refused
        // here.
        if (amount <= 0)
            fail("a run must last longer than 0 " + words[2]);
        return {amount, found->second};
    }

    int line;
    std::string text;
    std::vector<std::string> words;
};
} // namespace

// what() carries the line number in its text, while reason() gives the bare message for callers
// that write their own prefix.
ScriptError::ScriptError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), lineNumber(line), text(message)
{
}

// The upper bound for what BlockSizer::next can return under this plan. Random mode has to be told
// apart because blockPlan leaves sizes empty for it.
int BlockPlan::largest() const
{
    if (mode == Mode::random)
        return maximum;
    return sizes.empty() ? 1 : *std::max_element(sizes.begin(), sizes.end());
}

// The generator is seeded from the member plan, which is declared before it and so is already
// filled; planToUse has been moved from by then.
BlockSizer::BlockSizer(BlockPlan planToUse) : plan(std::move(planToUse)), random(plan.seed) {}

int BlockSizer::next()
{
    switch (plan.mode)
    {
    case BlockPlan::Mode::random:
        // nextInt(n) gives 0 to n - 1, so the + 1 makes the maximum reachable. For 64 to 256 it
        // draws from 193 values, 0 to 192, and the result runs from 64 to 256.
        return plan.minimum + random.nextInt(plan.maximum - plan.minimum + 1);
    case BlockPlan::Mode::list:
        // The index keeps counting and the remainder wraps it: with three sizes, the fourth call
        // has index 3 and takes the first size again.
        return plan.sizes[index++ % plan.sizes.size()];
    case BlockPlan::Mode::fixed:
        break;
    }
    return plan.sizes.front();
}

// Blank and comment lines are counted but produce no command, so line numbers match the script as
// written. A "#" cuts the line wherever it stands, even inside a parameter value.
std::vector<Command> parseTransportScript(const std::string& script)
{
    std::vector<Command> commands;
    std::istringstream stream(script);
    int lineNumber = 0;
    for (std::string line; std::getline(stream, line);)
    {
        ++lineNumber;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        line = trimmed(line);
        if (line.empty())
            continue;
        commands.push_back({lineNumber, line, LineParser(lineNumber, line).parse()});
    }
    return commands;
}

const char* transportScriptHelp()
{
    // The ranges and defaults in this text are typed by hand, so a change to constants such as
    // maximumTempo or maximumInstances has to be repeated here.
    return R"(TRANSPORT SCRIPT
  One command a line; blank lines are skipped and "#" starts a comment that runs to the end
  of the line. Positions and lengths in quarter notes (beats) are numbers such as 16 or 2.5.
  Commands run in order; a run processes blocks with what the commands before it set up.

  Playing set-up (takes effect at the next run; the plug-in is prepared again when it changes):
    rate HZ                        sample rate, 1000 to 768000 (default 48000)
    block N                        every block has N samples, 1 to 65536 (default 512)
    block N1 N2 N3 ...             the sizes in turn, starting again after the last
    block random MIN MAX [seed S]  sizes drawn between MIN and MAX, both included; the same
                                   seed (default 1) always gives the same sizes
    offline on|off                 render offline (non-realtime) or in real time (default off)

  Transport (what the play head reports; the transport starts stopped at 0, 120 bpm, 4/4):
    tempo BPM                      tempo from the play position on, 1 to 999
    meter N/D                      meter from the bar line at or after the play position on
    play | stop                    start or stop the transport; a stopped transport keeps
                                   its position and blocks are still processed
    jump POSITION                  move the play position to POSITION quarter notes
    loop START END                 loop from START to END quarter notes and turn looping on:
                                   a block that would pass END is cut there and the next
                                   block starts at START
    loop on | loop off             turn looping on or off; loop on before any loop range
                                   reports looping without loop points

  Plug-in:
    set PARAMETER = VALUE          set a parameter, named by its id or its name, to VALUE as
                                   the plug-in reads its text (for example: set Cue lead = 2.5);
                                   the change reaches the plug-in with the next block
    midi BYTES                     send one MIDI message, bytes in hexadecimal, at offset 0 of
                                   the next block (for example: midi 90 3C 64). VST3 carries
                                   no MIDI clock, start or stop: those never reach the plug-in
    run N UNIT                     process blocks for N blocks, samples, seconds, beats or bars
                                   (beats and bars at the tempo and meter at the play position
                                   when the run starts); the last block is cut to end the run
                                   exactly. Every MIDI event the plug-in sends is printed as
                                     block B offset O sample S ppq P MESSAGE
                                   B counts blocks and S samples from 0 since the script began
    trace on|off                   print every block's transport as it is processed:
                                     block B size N sample S transport playing|stopped time T
                                     ppq P bar-start Q tempo BPM meter N/D [loop A to E]
                                     [looping] [offline]
                                   T is the play head's time in samples, which jumps with the
                                   transport; S counts the samples processed
    describe                       print the description, buses and parameters
    params                         print the parameters with their current values
    save [FILE]                    save the plug-in's state, to FILE when given (relative to the
                                   current folder) and in memory always
    restore [FILE]                 restore the state from FILE, or the state saved last, then
                                   print the parameters
    instance N                     act on instance N from now on, 1 to 8; a new number creates
                                   a new instance from the same bundle (instance 1 is made at
                                   the start; numbers are taken in order)
)";
}

// Both maps start with an entry at 0, and the setters leave at least one entry behind, so the
// lookups can fall back on front() without testing for an empty map.
Timeline::Timeline() : tempos{{0.0, 120.0, 0.0}}, meters{{0.0, 4, 4}} {}

// Finds the first change beyond the position and steps back one, as that earlier change governs
// the position. Before the first change the first entry applies, which gives negative positions a
// tempo. The reference points into the vector, so it must not be kept across setTempo.
const Timeline::TempoChange& Timeline::tempoAtPpq(double position) const
{
    auto found = std::upper_bound(tempos.begin(), tempos.end(), position + positionTolerance,
                                  [](double p, const TempoChange& change) { return p < change.ppq; });
    return found == tempos.begin() ? tempos.front() : *std::prev(found);
}

// The binary search works on seconds too, because tempos are positive and time therefore rises
// along with ppq.
const Timeline::TempoChange& Timeline::tempoAtSeconds(double seconds) const
{
    auto found = std::upper_bound(tempos.begin(), tempos.end(), seconds + positionTolerance,
                                  [](double s, const TempoChange& change) { return s < change.seconds; });
    return found == tempos.begin() ? tempos.front() : *std::prev(found);
}

const Timeline::MeterChange& Timeline::meterAt(double position) const
{
    auto found = std::upper_bound(meters.begin(), meters.end(), position + positionTolerance,
                                  [](double p, const MeterChange& change) { return p < change.ppq; });
    return found == meters.begin() ? meters.front() : *std::prev(found);
}

// Adds the time since the last tempo change to that change's stored time. With 120 bpm from 0 and
// 60 bpm from ppq 8, which is 4 s in, ppq 10 lies at 4 + 2 * 60 / 60 = 6 s.
double Timeline::secondsAtPpq(double position) const
{
    const auto& change = tempoAtPpq(position);
    return change.seconds + (position - change.ppq) * 60.0 / change.bpm;
}

double Timeline::ppqAtSeconds(double seconds) const
{
    const auto& change = tempoAtSeconds(seconds);
    return change.ppq + (seconds - change.seconds) * change.bpm / 60.0;
}

int64_t Timeline::sampleAtPpq(double position) const
{
    return std::llround(secondsAtPpq(position) * rate);
}

// The position is read at the old rate and converted back at the new one. Sample 24000 at 48000 Hz
// is ppq 1 at 120 bpm and becomes sample 48000 at 96000 Hz; with the number left alone, the music
// would move back to ppq 0.5.
void Timeline::setSampleRate(double hz)
{
    const auto position = ppq();
    rate = hz;
    samplePosition = sampleAtPpq(position);
}

// Position and time are taken before the map changes. Later tempo changes are dropped, since their
// stored seconds were worked out with the tempo now being replaced. The time up to the play
// position stays as it was, so samplePosition needs no correction.
void Timeline::setTempo(double bpm)
{
    const auto position = ppq();
    const auto seconds = secondsAtPpq(position);
    tempos.erase(std::remove_if(tempos.begin(), tempos.end(),
                                [&](const TempoChange& change) { return change.ppq > position + positionTolerance; }),
                 tempos.end());
    // A second tempo at the same position overwrites the first. Its seconds stay valid because
    // they depend only on the tempos before it.
    if (!tempos.empty() && std::abs(tempos.back().ppq - position) <= positionTolerance)
        tempos.back().bpm = bpm;
    else
        tempos.push_back({position, bpm, seconds});
}

void Timeline::setMeter(int numerator, int denominator)
{
    const auto position = ppq();
    const auto current = meterAt(position);
    const auto length = current.numerator * 4.0 / current.denominator;
    // Counts bars from the start of the current meter and rounds up: in 3/4 from 0, position 5
    // gives ceil(5 / 3) = 2 bars, so the change lands on 6. Subtracting the tolerance keeps a
    // position that rounding put a hair past a bar line on that line.
    const auto barLine = current.ppq + std::ceil((position - current.ppq) / length - positionTolerance) * length;
    // A meter still waiting for its bar line is removed too, so of two meter commands given at one
    // position the later wins.
    meters.erase(std::remove_if(meters.begin(), meters.end(),
                                [&](const MeterChange& change) { return change.ppq > position + positionTolerance; }),
                 meters.end());
    if (!meters.empty() && std::abs(meters.back().ppq - barLine) <= positionTolerance)
        meters.back() = {barLine, numerator, denominator};
    else
        meters.push_back({barLine, numerator, denominator});
}

void Timeline::jumpTo(double position)
{
    samplePosition = sampleAtPpq(position);
}

void Timeline::setLoop(std::optional<std::pair<double, double>> range, bool on)
{
    // The range stays in quarter notes, so later tempo or rate changes move its sample positions
    // with it.
    if (range)
        loopRange = range;
    looping = on;
}

double Timeline::tempo() const
{
    return tempoAtSeconds(static_cast<double>(samplePosition) / rate).bpm;
}

double Timeline::barLength() const
{
    const auto& meter = meterAt(ppq());
    // In quarter notes, so 6/8 gives 6 * 4 / 8 = 3.
    return meter.numerator * 4.0 / meter.denominator;
}

// Worked out afresh on each call because the samples depend on the tempo map and rate of the
// moment. Looping without a range counts as no loop.
std::optional<std::pair<int64_t, int64_t>> Timeline::loopSamples() const
{
    if (!looping || !loopRange)
        return std::nullopt;
    return std::make_pair(sampleAtPpq(loopRange->first), sampleAtPpq(loopRange->second));
}

int Timeline::limitBlock(int requested) const
{
    const auto loop = loopSamples();
    if (!playing || !loop)
        return requested;
    // Two different quarter-note positions can round to the same sample: a loop from 0 to 0.00001
    // at 120 bpm and 48000 Hz is 0.24 samples long and becomes empty.
    if (loop->second - loop->first < 1)
        throw std::runtime_error("The loop is shorter than one sample at this tempo and sample rate.");
    // With the loop end at sample 96000 and the position at 95800, a request for 512 is cut to
    // 200. From the end onwards nothing is cut, and playback runs on without looping.
    if (samplePosition < loop->second)
        return static_cast<int>(std::min<int64_t>(requested, loop->second - samplePosition));
    return requested;
}

void Timeline::advance(int samples)
{
    if (!playing)
        return;
    const auto before = samplePosition;
    samplePosition += samples;
    // Wraps only when this block crossed the end, so a jump past the loop is left alone. Samples
    // beyond the end carry over; a block sized by limitBlock ends exactly on it, carries 0 and
    // puts the next block on the loop start.
    if (const auto loop = loopSamples(); loop && before < loop->second && samplePosition >= loop->second)
        samplePosition = loop->first + (samplePosition - loop->second);
}

// Uses the tempo at the play position for the whole length, even if the map changes further on: 4
// quarter notes at 120 bpm and 48000 Hz are 96000 samples.
int64_t Timeline::samplesForQuarterNotes(double quarterNotes) const
{
    return std::llround(quarterNotes * 60.0 / tempo() * rate);
}

juce::AudioPlayHead::PositionInfo Timeline::positionInfo() const
{
    const auto position = ppq();
    const auto& meter = meterAt(position);
    const auto length = meter.numerator * 4.0 / meter.denominator;
    // Rounds down to the bar line at or before the position: with 3/4 from ppq 8, position 12.5 is
    // 1.5 bars in and its bar starts at 11. The added tolerance keeps a position a hair short of a
    // bar line from reporting the bar before.
    const auto barStart = meter.ppq + std::floor((position - meter.ppq) / length + positionTolerance) * length;

    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying(playing);
    info.setIsRecording(false);
    info.setIsLooping(looping);
    info.setPpqPosition(position);
    info.setPpqPositionOfLastBarStart(barStart);
    info.setBpm(tempo());
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{meter.numerator, meter.denominator});
    info.setTimeInSamples(samplePosition);
    info.setTimeInSeconds(static_cast<double>(samplePosition) / rate);
    // Loop points are reported whenever a range exists, even with looping off, so the looping flag
    // alone says whether the loop is active.
    if (loopRange)
        info.setLoopPoints(juce::AudioPlayHead::LoopPoints{loopRange->first, loopRange->second});
    return info;
}

} // namespace quillmarch::host
