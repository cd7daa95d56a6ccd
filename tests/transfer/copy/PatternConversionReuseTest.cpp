// The Rytm conversions run in one script engine per thread that is reset for every call: each
// conversion must give what the same conversion gives in an engine made for it alone, that runs
// the two scripts' text and an expression carrying the pattern as JSON text and the notes as
// object literals, whatever ran in the reused engine before.

#include "transfer/copy/PatternConversion.h"
#include "transfer/copy/ScriptEngine.h"

#include "tests/support/ErrorText.h"
#include "tests/transfer/RytmFixtures.h"

#include <QuillmarchAssets.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::tamberlin::test::pattern_conversion_reuse_test
{
namespace
{

// Each call makes a new engine and loads both scripts again, so nothing from an earlier evaluation
// can reach this one. That makes the result the reference the reused engine is compared with.
juce::var evaluatedAlone(const std::string& expression)
{
    ScriptEngine engine;
    engine.execute({QuillmarchAssets::rytm_codec_js, static_cast<std::size_t>(QuillmarchAssets::rytm_codec_jsSize)},
                   "rytm_codec.js");
    engine.execute({QuillmarchAssets::rytm_midi_js, static_cast<std::size_t>(QuillmarchAssets::rytm_midi_jsSize)},
                   "rytm_midi.js");
    return juce::JSON::parse(juce::String(engine.evaluateJson(expression)));
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale, so the script computes with exactly the number the C++ side has. Such text
// needs at most 24 characters.
std::string numberText(double value)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, end};
}

// Every byte is followed by a comma, and the last comma is then turned into the closing bracket.
// This needs at least one byte, or the opening bracket would be overwritten.
std::string bytesText(const NativePattern& pattern)
{
    std::string text = "JSON.parse('[";
    for (const auto byte : pattern.encode(-1))
        text += std::to_string(byte) + ",";
    text.back() = ']';
    return text + "')";
}

// The notes of a pattern, unmuted ones as [pitch, start, duration, velocity], and its warnings.
std::string notesAlone(const NativePattern& pattern, double duration)
{
    // An error becomes the returned text, so a conversion that is refused is compared by its
    // message just as a successful one is by its notes.
    try
    {
        const auto value = evaluatedAlone("RytmMidi.toNotes(RytmCodec.decode(" + bytesText(pattern) + ")," +
                                          numberText(duration) + ",'rytm')");
        juce::Array<juce::var> rows;
        // The script returns notes as objects and marks muted ones, while the reused path is
        // compared as plain rows, so the muted ones are dropped and the fields put in the row
        // order here.
        for (const auto& note : *value["notes"].getArray())
            if (static_cast<int>(note["mute"]) == 0)
                rows.add(juce::Array<juce::var>{note["pitch"], note["start_time"], note["duration"], note["velocity"]});
        // The probability entry is taken out here and in notesReused, which leaves it out of the
        // comparison. The two functions must keep removing the same entry.
        auto warnings = value["warnings"];
        warnings.getDynamicObject()->removeProperty("probability");
        return juce::JSON::toString(rows, true).toStdString() + juce::JSON::toString(warnings, true).toStdString();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

std::string notesReused(const NativePattern& pattern, double duration)
{
    try
    {
        const auto value = nativeToLiveNotes(pattern, duration);
        auto warnings = value["warnings"];
        warnings.getDynamicObject()->removeProperty("probability");
        return juce::JSON::toString(value["notes"], true).toStdString() +
               juce::JSON::toString(warnings, true).toStdString();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

// One note before conversion. The pitch is a var and not an int so that a case can pass text as a
// pitch.
struct Row
{
    juce::var pitch;
    double start;
    double length;
    int velocity;
};

// Both paths end in this hex text of the encoded pattern, so a difference in any encoded byte
// makes the strings differ.
std::string patternText(const NativePattern& pattern)
{
    return juce::String::toHexString(pattern.encode(-1).data(), static_cast<int>(pattern.encode(-1).size()))
        .toStdString();
}

// Writes the notes as object literals into the expression, then decodes the dump the script
// returns. A text pitch keeps its quotes, so the script sees the same type the reused path passes
// as a var.
std::string patternAlone(const NativePattern& templatePattern, const std::vector<Row>& rows, double duration)
{
    std::string objects = "[";
    for (const auto& row : rows)
    {
        objects += "{\"pitch\":";
        if (row.pitch.isString())
            objects.append(1, '"').append(row.pitch.toString().toStdString()).append(1, '"');
        else
            objects += std::to_string(static_cast<int>(row.pitch));
        objects += ",\"start_time\":";
        objects += numberText(row.start);
        objects += ",\"duration\":";
        objects += numberText(row.length);
        objects += ",\"velocity\":";
        objects += std::to_string(row.velocity);
        objects += "},";
    }
    // With no rows there is no trailing comma, and the last character would be the opening
    // bracket.
    if (!rows.empty())
        objects.pop_back();
    objects += "]";
    try
    {
        const auto value =
            evaluatedAlone("RytmCodec.encode(RytmMidi.fromNotes(RytmCodec.decode(" + bytesText(templatePattern) + ")," +
                           objects + "," + numberText(duration) + ",'auto').doc)");
        std::vector<std::uint8_t> dump;
        for (const auto& byte : *value.getArray())
            dump.push_back(static_cast<std::uint8_t>(static_cast<int>(byte)));
        return patternText(NativePattern::decode(dump));
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

// Passes each note as a [pitch, start, length, velocity] row; the order has to match the fields
// patternAlone names.
std::string patternReused(const NativePattern& templatePattern, const std::vector<Row>& rows, double duration)
{
    juce::Array<juce::var> notes;
    for (const auto& row : rows)
        notes.add(juce::Array<juce::var>{row.pitch, row.start, row.length, row.velocity});
    try
    {
        return patternText(liveNotesToNative(templatePattern, notes, duration));
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

NativePattern groove()
{
    auto pattern = emptyPattern(11);
    addTrig(pattern, 0, 0, 110, 14);
    addTrig(pattern, 0, 8, 255, 127);                                               // default velocity, endless
    addTrig(pattern, 1, 4, 90, 30, 5, NativePattern::trigOn | NativePattern::mute); // muted
    addTrig(pattern, 2, 6, 70, 46, -9);
    addTrig(pattern, 7, 15, 60, 255, 23); // default length, late
    trackByte(pattern, 2, NativePattern::Offset::probability) = 50;
    return pattern;
}

NativePattern everyStep()
{
    auto pattern = emptyPattern(12);
    for (int track = 0; track < NativePattern::trackCount; ++track)
        trackByte(pattern, track, NativePattern::Offset::length) = 64;
    at(pattern, NativePattern::Offset::masterLength + 1) = 64;
    // The remainders keep velocity within 1 to 127, length within 0 to 126 and micro-timing within
    // -23 to 23, and they vary from step to step. Track 1, step 2 gets velocity 12, length 7 and
    // micro-timing -21.
    for (int track = 0; track < NativePattern::drumTrackCount; ++track)
        for (int step = 0; step < 64; ++step)
            addTrig(pattern, track, step, 1 + (step * 5 + track) % 127, (step * 3 + track) % 127, step % 47 - 23);
    return pattern;
}

std::vector<Row> everyStepRows()
{
    std::vector<Row> rows;
    for (int track = 0; track < 12; ++track)
        for (int step = 0; step < 64; ++step)
            rows.push_back({track, step * 0.25 + (step == 0 ? 0 : step % 7 - 3) / 96.0, 0.1 + step * 0.05,
                            1 + (track * 64 + step) % 127});
    return rows;
}

// Runs that change what a later run would find, some failing halfway.
struct LeftBehind
{
    const char* run;
    bool fails;
};

// The first two entries replace functions and prototypes and finish normally. The others stop with
// an error: one after breaking the scripts, one on a three-byte dump, one on a string that doubles
// 64 times. The first entry has to stay one that succeeds, because the thread test runs it by
// index with no handler around it, and an exception leaving a std::thread ends the process.
const std::array<LeftBehind, 5> leftBehind{{
    {"RytmMidi.toNotes = function () { return {notes: [], warnings: {}}; }; "
     "RytmCodec.encode = function () { return []; }; 0",
     false},
    {"Array.prototype.sort = function () { return this.reverse(); }; Math.floor = function () { return 0; }; "
     "Object.prototype.start_time = 5; Object.prototype.probability = 0; 0",
     false},
    {"(function () { RytmMidi.fromNotes = null; JSON.parse = null; throw new Error('Stopped halfway'); })()", true},
    {"RytmCodec.decode(JSON.parse('[1, 2, 3]'))", true},
    {"var held = 'x'; for (var i = 0; i < 64; i++) { held = held + held; }", true},
}};

void leaveStateBehind()
{
    // Checking that the failing entries do fail, and the others do not, shows that each one left
    // behind the state it is meant to leave.
    for (const auto& entry : leftBehind)
        EXPECT_EQ(errorOf([&] { evaluateRytmScript(entry.run); }) != "(no error)", entry.fails) << entry.run;
}

struct NotesCase
{
    const char* name;
    // A function and not a pattern, so that the pattern is built when the test runs and not while
    // the cases are being registered.
    std::function<NativePattern()> pattern;
    double duration;
};

class ReusedEngineNotes : public ::testing::TestWithParam<NotesCase>
{
};

TEST_P(ReusedEngineNotes, MatchAnEngineOfTheirOwn)
{
    const auto pattern = GetParam().pattern();
    const auto expected = notesAlone(pattern, GetParam().duration);
    EXPECT_EQ(notesReused(pattern, GetParam().duration), expected);
    // The first comparison may already run in an engine that earlier tests used on this thread;
    // the second is certain to follow the damaging scripts.
    leaveStateBehind();
    EXPECT_EQ(notesReused(pattern, GetParam().duration), expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReusedEngineNotes,
                         ::testing::Values(NotesCase{"rest", [] { return emptyPattern(7); }, 4.0},
                                           NotesCase{"groove", groove, 4.0}, NotesCase{"grooveRepeated", groove, 10.5},
                                           NotesCase{"everyStep", everyStep, 16.0},
                                           NotesCase{"doubleSpeed",
                                                     []
                                                     {
                                                         auto pattern = groove();
                                                         at(pattern, NativePattern::Offset::masterSpeed) = 0;
                                                         return pattern;
                                                     },
                                                     4.0},
                                           NotesCase{"euclideanRefused",
                                                     []
                                                     {
                                                         auto pattern = groove();
                                                         trackByte(pattern, 3, NativePattern::Offset::euclidean) = 1;
                                                         return pattern;
                                                     },
                                                     4.0},
                                           NotesCase{"badDurationRefused", groove, 0.0}),
                         [](const ::testing::TestParamInfo<NotesCase>& entry)
                         { return std::string(entry.param.name); });

struct PatternCase
{
    const char* name;
    std::vector<Row> rows;
    double duration;
};

class ReusedEnginePattern : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P(ReusedEnginePattern, MatchesAnEngineOfItsOwn)
{
    const auto templatePattern = emptyPattern(31);
    const auto expected = patternAlone(templatePattern, GetParam().rows, GetParam().duration);
    EXPECT_EQ(patternReused(templatePattern, GetParam().rows, GetParam().duration), expected);
    leaveStateBehind();
    EXPECT_EQ(patternReused(templatePattern, GetParam().rows, GetParam().duration), expected);
}

// On the 0.25 step grid a loop of 4.25 is 17 whole steps, while 3.3 comes to 13.2. In
// twoOnOneStepRefused the hit at 0.05 lies nearest to step 0, where track 0 already has one.
INSTANTIATE_TEST_SUITE_P(
    Notes, ReusedEnginePattern,
    ::testing::Values(
        PatternCase{"everyStep", everyStepRows(), 16.0},
        PatternCase{"generalMidi",
                    {{36, 0.0, 0.3, 100}, {38, 1.0 + 2.0 / 96.0, 1.7, 90}, {42, 0.5, 2.0, 70}, {36, 2.0, 0.3, 100}},
                    4.0},
        PatternCase{"oddLoop", {{0, 0.0, 0.25, 100}, {11, 4.0, 0.125, 60}}, 4.25},
        PatternCase{"twoOnOneStepRefused", {{0, 0.0, 0.25, 100}, {0, 0.05, 0.25, 90}}, 4.0},
        PatternCase{"textPitchRefused", {{juce::var("36"), 0.0, 0.25, 100}}, 4.0},
        PatternCase{"badLoopRefused", {{0, 0.0, 0.25, 100}}, 3.3}),
    [](const ::testing::TestParamInfo<PatternCase>& entry) { return std::string(entry.param.name); });

// Patterns of random trigs (flags, lengths, velocities, micro-timing, conditions) at every
// master speed and random track lengths, read over cues shorter and longer than the pattern.
NativePattern randomTrigs(std::uint32_t seed)
{
    // The generator is seeded from the argument alone, so the seed shown with a failure is enough
    // to build the same pattern again in the same build.
    std::mt19937 random(seed);
    auto pattern = emptyPattern(seed);
    // Both ends are included: pick(0, 6) takes the remainder by 7. The upper bound must not be
    // below the lower one.
    const auto pick = [&](int low, int high)
    { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
    at(pattern, NativePattern::Offset::masterSpeed) = static_cast<std::uint8_t>(pick(0, 6));
    for (int track = 0; track < NativePattern::trackCount; ++track)
    {
        // The length is drawn first, because the steps below are chosen within it.
        const auto length = pick(1, 64);
        trackByte(pattern, track, NativePattern::Offset::length) = static_cast<std::uint8_t>(length);
        trackByte(pattern, track, NativePattern::Offset::probability) = static_cast<std::uint8_t>(pick(0, 120));
        for (int hits = pick(0, 12); hits > 0; --hits)
        {
            const auto step = pick(0, length - 1);
            // About one trig in four gets 255 as its velocity and one in ten 255 as its length,
            // the values that stand for the defaults. The flag value has bit 0 set at all times
            // and bits 1 to 4 at random.
            addTrig(pattern, track, step, pick(0, 3) == 0 ? 255 : pick(1, 127), pick(0, 9) == 0 ? 255 : pick(0, 127),
                    pick(-23, 23), 1 | (pick(0, 15) << 1));
            // The mask keeps the top three bits and clears the lower five, so 0xB7 is stored as
            // 0xA0.
            trackByte(pattern, track, NativePattern::Offset::conditionLow + step) =
                static_cast<std::uint8_t>(0xE0 & (random() & 0xFF));
        }
    }
    return pattern;
}

std::vector<Row> randomRows(std::uint32_t seed, double duration)
{
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high)
    { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
    const auto generalMidi = seed % 3 == 0;
    const std::array<int, 12> drums{36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 56};
    // Some sets put two hits on one step or a hit too far off its step, which is refused.
    const auto collide = seed % 5 == 0;
    // Neighbouring steps are 24/96 apart, so an offset of 23 stays short of the next step and one
    // of 30 goes past it.
    const auto reach = seed % 7 == 0 ? 30 : 23;
    std::set<int> taken;
    std::vector<Row> rows;
    for (int hits = pick(1, 300); hits > 0; --hits)
    {
        const auto track = pick(0, 11);
        // The number of steps follows the duration: 9.5 gives steps 0 to 37. The longest duration
        // used, 16.0, gives 0 to 63, so track * 64 + step is different for each pair of track and
        // step.
        const auto step = pick(0, static_cast<int>(duration * 4.0) - 1);
        // A repeated place is skipped but still uses up one of the hits, so the loop ends even
        // when more hits are drawn than there are places: a duration of 1.0 has 12 x 4 = 48 of
        // them.
        if (!taken.insert(track * 64 + step).second && !collide)
            continue;
        // An early offset on step 0 would give a negative start, so it is cut off at 0. Lengths
        // run from 1/64 to 6.25.
        rows.push_back({generalMidi ? drums[static_cast<std::size_t>(track)] : track,
                        std::max(0.0, step * 0.25 + pick(-reach, reach) / 96.0), pick(1, 400) / 64.0, pick(1, 127)});
    }
    return rows;
}

TEST(ReusedEngineCorpus, RandomPatternsGiveTheNotesOfAnEngineOfTheirOwn)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
    {
        const auto pattern = randomTrigs(seed);
        // The seed also picks the duration, so the four durations take turns: seed 1 uses 2.5 and
        // seed 4 uses 4.0.
        const auto duration = std::array<double, 4>{4.0, 2.5, 6.0, 1.75}[seed % 4];
        SCOPED_TRACE(seed);
        EXPECT_EQ(notesReused(pattern, duration), notesAlone(pattern, duration));
    }
}

TEST(ReusedEngineCorpus, RandomNotesGiveThePatternOfAnEngineOfItsOwn)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
    {
        // Adding 100 gives templates from seeds 101 to 140, none of which the notes test above
        // uses.
        const auto templatePattern = randomTrigs(seed + 100);
        const auto duration = std::array<double, 4>{1.0, 4.0, 9.5, 16.0}[seed % 4];
        const auto rows = randomRows(seed, duration);
        SCOPED_TRACE(seed);
        EXPECT_EQ(patternReused(templatePattern, rows, duration), patternAlone(templatePattern, rows, duration));
    }
}

TEST(ReusedEngineThreads, EveryThreadConvertsAlike)
{
    const auto pattern = everyStep();
    const auto rows = everyStepRows();
    const auto templatePattern = emptyPattern(31);
    // The expected texts are made here, before any thread starts, and the threads just read the
    // shared pattern, rows and template.
    const auto notes = notesAlone(pattern, 16.0);
    const auto built = patternAlone(templatePattern, rows, 16.0);

    // Each thread writes to its own element and the arrays do not change size, so no lock is
    // needed.
    std::array<std::string, 4> threadNotes;
    std::array<std::string, 4> threadBuilt;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < threadNotes.size(); ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                // The second round overwrites the results of the first, so the texts compared come
                // from an engine that has already converted on this thread and had its functions
                // replaced.
                for (int round = 0; round < 2; ++round)
                {
                    threadNotes[i] = notesReused(pattern, 16.0);
                    (void)evaluateRytmScript(leftBehind[0].run);
                    threadBuilt[i] = patternReused(templatePattern, rows, 16.0);
                }
            });
    }
    // The joins must come before the comparisons: they make sure that the threads have finished
    // writing their results.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < threadNotes.size(); ++i)
    {
        EXPECT_EQ(threadNotes[i], notes) << i;
        EXPECT_EQ(threadBuilt[i], built) << i;
    }
}

} // namespace
} // namespace kestrova::tamberlin::test::pattern_conversion_reuse_test
