/*
 * Checks the RytmCodec and RytmMidi scripts against the native C++ pattern codec, fixed timing
 * values and exact error texts. Patterns are built in C++, encoded to SysEx bytes and pasted as
 * number lists into script expressions for evaluateRytmScript. The juce::var that comes back is
 * turned into byte vectors, notes or a natively decoded pattern and then compared. Because the
 * document is decoded afresh inside the expression, edits made by a script leave the C++ pattern
 * untouched. Times are in quarter notes, so a sixteenth-note step at normal speed is 0.25.
 */
#include "transfer/copy/PatternConversion.h"
#include "transfer/copy/ScriptEngine.h"
#include "transfer/rytm/NativePattern.h"

#include "tests/transfer/RytmFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin::test::rytm_script_test
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// The three escaped bytes are the UTF-8 form of an en dash. The literal is split there because a
// hex escape takes in as many hex digits as follow, so a 6 and 4 right after \x93 would become
// part of that escape.
const std::string loopMessage = "Use a clip loop of 1\xE2\x80\x93"
                                "64 whole sixteenth-note steps (up to 4 bars in 4/4)";

// Returns the message of the std::runtime_error that the script raises. Another exception type
// passes through and fails the test. The fixed "(no error)" text lets a test also assert that an
// expression is accepted.
std::string errorOf(const std::string& expression)
{
    try
    {
        evaluateRytmScript(expression);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "(no error)";
}

// Writes decimal numbers in square brackets, which is valid both as JSON and as a script array
// literal. The bytes 240 and 0 give "[240,0]", and an empty vector gives "[]".
std::string bytesText(const Bytes& bytes)
{
    std::string text(1, '[');
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (i > 0)
            text.push_back(',');
        text.append(std::to_string(bytes[i]));
    }
    text.push_back(']');
    return text;
}

// Encoding with -1 keeps the slot already in the header; the codec test depends on that when it
// compares the decoded header with the native one.
std::string docOf(const NativePattern& pattern)
{
    return "RytmCodec.decode(JSON.parse('" + bytesText(pattern.encode(-1)) + "'))";
}

// A value that is not an array gives an empty vector, so a wrong script result shows up as a
// failed comparison. The narrowing cast wraps out-of-range numbers (256 becomes 0), so range
// checks belong in the script.
Bytes bytesOf(const juce::var& value)
{
    Bytes bytes;
    if (const auto* list = value.getArray())
        for (const auto& item : *list)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<int>(item)));
    return bytes;
}

// The order is track by track, with the steps of a track together. The script loop in the codec
// test pushes in the same order, and the two lists are compared index by index.
std::vector<int> allFlags(const NativePattern& pattern)
{
    std::vector<int> flags;
    for (int track = 0; track < NativePattern::trackCount; ++track)
        for (int step = 0; step < NativePattern::stepCount; ++step)
            flags.push_back(pattern.flags(track, step));
    return flags;
}

// Includes the FX track at index 12, which has a length byte of its own although it yields no
// notes.
void setAllLengths(NativePattern& pattern, int length)
{
    for (int track = 0; track < NativePattern::trackCount; ++track)
        trackByte(pattern, track, NativePattern::Offset::length) = static_cast<std::uint8_t>(length);
}

// One exported note: start and duration in quarter notes, velocity on the MIDI scale, mute as 0 or
// 1 and probability as a fraction, so 0.75 means 75 %.
struct Note
{
    double pitch;
    double start;
    double duration;
    double velocity;
    int mute;
    double probability;
};

// The duration goes through std::to_string, which keeps six decimals. That is exact for the
// whole-number durations used here, but a finer value would reach the script rounded. A refused
// pattern throws before the note list is read.
std::vector<Note> toNotes(const NativePattern& pattern, double duration, const char* map = "rytm")
{
    const auto value =
        evaluateRytmScript("RytmMidi.toNotes(" + docOf(pattern) + "," + std::to_string(duration) + ",'" + map + "')");
    std::vector<Note> notes;
    for (const auto& note : *value["notes"].getArray())
        notes.push_back({note["pitch"], note["start_time"], note["duration"], note["velocity"],
                         static_cast<int>(note["mute"]), note["probability"]});
    return notes;
}

// Uses the native codec as the reference in both directions: the script must decode native dumps
// to the same image and header, and encode them back to the same bytes.
TEST(RytmScriptCodec, MatchesTheNativeCodecByteForByte)
{
    // With nearly every byte at 0xFF, the high bits that seven-bit packing has to carry separately
    // are nearly all set. The first four bytes must stay 0, 0, 0, 5, because the codec reads them
    // as the layout version and refuses others.
    Bytes allHigh(NativePattern::rawSize, 0xFF);
    allHigh[0] = allHigh[1] = allHigh[2] = 0;
    allHigh[3] = 5;
    // Device id 15 and slot 127 are the top of their ranges; 16 and 128 are refused in the error
    // test below.
    const std::vector<NativePattern> patterns{
        patternWith(randomImage(21), 0x54, 0, 0),
        patternWith(randomImage(22), 0x5A, 15, 127),
        patternWith(allHigh, 0x54, 3, 9),
        emptyPattern(23),
    };
    for (const auto& pattern : patterns)
    {
        const auto dump = pattern.encode(-1);
        SCOPED_TRACE(testing::Message() << "device " << int(pattern.header[5]) << " slot " << int(pattern.header[9]));
        EXPECT_EQ(bytesOf(evaluateRytmScript("RytmCodec.encode(RytmCodec.decode(" + bytesText(dump) + "))")), dump);

        const auto doc = evaluateRytmScript(docOf(pattern));
        EXPECT_EQ(bytesOf(doc["raw"]), pattern.raw);
        EXPECT_EQ(bytesOf(doc["header"]), Bytes(pattern.header.begin(), pattern.header.end()));
        EXPECT_EQ(bytesOf(doc["original"]), dump);
        // Decoding alone must not mark the document as changed; the edit test below expects the
        // flag to be set after edits.
        EXPECT_FALSE(static_cast<bool>(doc["dirty"]));

        // The document is passed in as a function argument so that the dump is decoded once and
        // not for each of the 13 x 64 = 832 flag reads.
        const auto flags = evaluateRytmScript("(function (d) { var r = []; for (var t = 0; t < 13; t++) "
                                              "for (var s = 0; s < 64; s++) r.push(RytmCodec.flags(d, t, s)); "
                                              "return r; })(" +
                                              docOf(pattern) + ")");
        std::vector<int> scriptFlags;
        for (const auto& value : *flags.getArray())
            scriptFlags.push_back(static_cast<int>(value));
        EXPECT_EQ(scriptFlags, allFlags(pattern));
    }

    // MIDI allows real-time bytes such as clock (0xF8) and start (0xFA) in the middle of a SysEx
    // message, so decoding must skip them. If they were kept, the length and checksum tests would
    // fail.
    auto noisy = patterns[0].encode(-1);
    noisy.insert(noisy.begin() + 3000, 0xF8);
    noisy.insert(noisy.begin() + 1, 0xFA);
    EXPECT_EQ(bytesOf(evaluateRytmScript("RytmCodec.decode(" + bytesText(noisy) + ").raw")), patterns[0].raw);
}

// Makes the same edits through the script and through the native pattern and compares whole
// images, so a write to a wrong byte fails as surely as a missing write. RytmCodec.velocity sets
// with four arguments and reads with three.
TEST(RytmScriptCodec, EditsReadBackInTheNativeCodec)
{
    const auto pattern = patternWith(randomImage(24));
    const auto result =
        evaluateRytmScript("(function (d) { RytmCodec.setFlags(d, 4, 17, 9); RytmCodec.setFlags(d, 12, 63, 16383);"
                           " RytmCodec.velocity(d, 2, 5, 99); RytmCodec.velocity(d, 2, 6, 255);"
                           " return { dirty: d.dirty, velocity: RytmCodec.velocity(d, 2, 5),"
                           " length: RytmCodec.trackLength(d, 7), bytes: RytmCodec.encode(d) }; })(" +
                           docOf(pattern) + ")");
    // Track 12, step 63 and flags 16383 (fourteen set bits) are the highest accepted values.
    // Velocity 255 is accepted too, as the marker for "use the track default", while 128 is
    // refused.
    EXPECT_TRUE(static_cast<bool>(result["dirty"]));
    EXPECT_EQ(static_cast<int>(result["velocity"]), 99);
    // The image is random, so the length getter is compared with whatever byte lies at offset 565
    // of track 7, not with a usual length.
    EXPECT_EQ(static_cast<int>(result["length"]),
              pattern.raw[static_cast<std::size_t>(NativePattern::trackBase(7) + 565)]);

    auto expected = pattern;
    expected.setFlags(4, 17, 9);
    expected.setFlags(12, 63, 16383);
    // Step velocities lie from offset 176 of a track, one byte per step, so step 5 is at 181.
    trackByte(expected, 2, 176 + 5) = 99;
    trackByte(expected, 2, 176 + 6) = 255;
    EXPECT_EQ(NativePattern::decode(bytesOf(result["bytes"])).raw, expected.raw);
}

TEST(RytmScriptCodec, RequestsAndLabels)
{
    // The form with true is compared with a frame written out in full, while the form with false
    // must equal the native request. Leaving the third argument out has to behave like false.
    EXPECT_EQ(bytesOf(evaluateRytmScript("RytmCodec.request(5, 0, true)")),
              (Bytes{240, 0, 32, 60, 7, 0, 106, 1, 1, 5, 0, 0, 0, 5, 247}));
    EXPECT_EQ(bytesOf(evaluateRytmScript("RytmCodec.request(5, 0, false)")), NativePattern::request(5, 0));
    EXPECT_EQ(bytesOf(evaluateRytmScript("RytmCodec.request(127, 15)")), NativePattern::request(127, 15));
    // Sixteen slots share a letter and the number starts at 1: slot 127 is 7 x 16 + 15, which
    // gives the eighth letter and 16.
    EXPECT_EQ(evaluateRytmScript("[RytmCodec.label(0), RytmCodec.label(15), RytmCodec.label(16), RytmCodec.label(127)]"
                                 ".join(' ')")
                  .toString(),
              "A01 A16 B01 H16");
    EXPECT_EQ(static_cast<int>(evaluateRytmScript("RytmCodec.rawSize")), 13101);
    EXPECT_EQ(static_cast<int>(evaluateRytmScript("RytmCodec.trackSize")), 641);
}

// Runs one broken input per message. Many inputs break more than one rule, so the expected texts
// also fix the order in which the script makes its checks.
TEST(RytmScriptCodec, EveryErrorTextReachesTheCaller)
{
    const auto valid = patternWith(randomImage(25)).encode(-1);
    // Changes a fresh copy on each call, so one case does not carry over into the next.
    const auto mutated = [&valid](auto change)
    {
        auto bytes = valid;
        change(bytes);
        return "RytmCodec.decode(" + bytesText(bytes) + ")";
    };
    // Seven-bit packing puts one byte of high bits before up to seven data bytes. Nine bytes are
    // therefore one full group of eight and a ninth byte that announces a group without data.
    Bytes shortPayload(9, 1);
    shortPayload[0] = 0;
    const auto doc = docOf(patternWith(randomImage(25)));
    // Left open on purpose: a case appends the replacement image and the closing parenthesis.
    // Assigning d.raw bypasses the setters, so encode itself has to validate.
    const std::string withRaw = "(function (d, r) { d.raw = r; return RytmCodec.encode(d); })(" + doc + ", ";

    struct Case
    {
        std::string expression;
        std::string text;
    };
    // Removing byte 700 can upset the checksum too, so the length has to be tested first. Flipping
    // bit 1 of that byte keeps both the length and the seven-bit range, which leaves the checksum
    // as the one failing test. Version texts join up to four leading image bytes with dots, so a
    // two-byte image reports "0.0". Script arrays can hold 256 or 2.5, which is why encode checks
    // the image bytes again.
    const std::vector<Case> cases{
        {"RytmCodec.decode([240, 1.5, 247])", "Invalid MIDI byte"},
        {"RytmCodec.decode([240, 256, 247])", "Invalid MIDI byte"},
        {"RytmCodec.decode([240, 'x', 247])", "Invalid MIDI byte"},
        {"RytmCodec.decode(" + bytesText(NativePattern::request(0, 0)) + ")", "Expected one complete .syx pattern"},
        {mutated([](Bytes& b) { b.pop_back(); }), "Expected one complete .syx pattern"},
        {mutated([](Bytes& b) { b[200] = 0x90; }), "Invalid SysEx byte"},
        {mutated([](Bytes& b) { b[2] = 0x21; }), "Not an Analog Rytm pattern dump"},
        {mutated([](Bytes& b) { b[6] = 0x52; }), "Pattern data required; kits and firmware are not supported"},
        {mutated([](Bytes& b) { b[7] = 0x02; }), "Unsupported SysEx container version"},
        {mutated([](Bytes& b) { b.erase(b.begin() + 700); }), "SysEx length check failed"},
        {mutated([](Bytes& b) { b[700] ^= 0x02; }), "SysEx checksum check failed"},
        {"RytmCodec.decode(" + bytesText(frame(standardHeader(), shortPayload)) + ")", "Incomplete packed byte group"},
        {"RytmCodec.decode(" + bytesText(frame(standardHeader(), packSevenBit(sevenBitImage(13100)))) + ")",
         "Unsupported native pattern layout: 13100 bytes / version 0.0.0.5"},
        {"RytmCodec.decode(" + bytesText(frame(standardHeader(), packSevenBit(sevenBitImage(13101, 4)))) + ")",
         "Unsupported native pattern layout: 13101 bytes / version 0.0.0.4"},
        {"RytmCodec.decode(" + bytesText(frame(standardHeader(), packSevenBit({0, 0}))) + ")",
         "Unsupported native pattern layout: 2 bytes / version 0.0"},
        {withRaw + "[0, 0, 0, 5])", "Invalid native pattern length"},
        {"(function (d) { d.raw[9] = 256; return RytmCodec.encode(d); })(" + doc + ")", "Invalid native byte"},
        {"(function (d) { d.raw[9] = 2.5; return RytmCodec.encode(d); })(" + doc + ")", "Invalid native byte"},
        {"RytmCodec.encode(null)", "Invalid pattern"},
        {"RytmCodec.flags({ raw: [], header: [] }, 0, 0)", "Invalid pattern"},
        {"RytmCodec.flags(" + doc + ", 13, 0)", "Invalid track"},
        {"RytmCodec.flags(" + doc + ", 0, 64)", "Invalid step"},
        {"RytmCodec.flags(" + doc + ", 0, 0.5)", "Invalid step"},
        {"RytmCodec.setFlags(" + doc + ", 0, 0, 16384)", "Invalid trig flags"},
        {"RytmCodec.setFlags(" + doc + ", -1, 0, 1)", "Invalid track"},
        {"RytmCodec.velocity(" + doc + ", 0, 0, 128)", "Invalid velocity"},
        {"RytmCodec.trackLength(" + doc + ", 12.5)", "Invalid track"},
        {"RytmCodec.request(128, 0)", "Invalid slot"},
        {"RytmCodec.request(0, 16)", "Invalid device id"},
        {"RytmCodec.label(-1)", "Invalid slot"},
    };
    // The label is cut to 120 characters because an expression may contain a whole dump of
    // thousands of numbers.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.expression), c.text) << c.expression.substr(0, 120);
}

TEST(RytmScriptMidi, GateTable)
{
    // Codes 0 to 30 grow by 1/64 from 1/32: code 17 is 0.03125 + 17/64 = 0.296875. From 14 on,
    // sixteen more codes double the length, as in 30, 46 and 62 giving 0.5, 1 and 2. Bit 7 is
    // ignored, so 128 + 14 equals code 14.
    const std::vector<std::pair<int, double>> cases{
        {0, 0.03125}, {1, 0.046875}, {7, 0.140625}, {14, 0.25}, {15, 0.265625}, {17, 0.296875},
        {30, 0.5},    {46, 1.0},     {62, 2.0},     {78, 4.0},  {126, 32.0},    {128 + 14, 0.25},
    };
    for (const auto& [code, length] : cases)
        EXPECT_DOUBLE_EQ(static_cast<double>(evaluateRytmScript("RytmMidi.gate(" + std::to_string(code) + ")")), length)
            << "code " << code;
    // Compared inside the script, so that just a boolean has to come back. Code 255 is 127 once
    // bit 7 is dropped.
    EXPECT_TRUE(
        static_cast<bool>(evaluateRytmScript("RytmMidi.gate(127) === Infinity && RytmMidi.gate(255) === Infinity")));

    // Strict growth over the whole table covers the codes between the spot checks above.
    const auto table = evaluateRytmScript("(function () { var r = []; for (var c = 0; c <= 126; c++) "
                                          "r.push(RytmMidi.gate(c)); return r; })()");
    const auto& lengths = *table.getArray();
    for (int code = 1; code < lengths.size(); ++code)
        EXPECT_GT(static_cast<double>(lengths[code]), static_cast<double>(lengths[code - 1])) << "code " << code;
}

TEST(RytmScriptMidi, AdvancedModeRestartsTracksAtTheMasterLength)
{
    // Time mode 1 is the advanced mode. The master length takes two bytes and the second is the
    // low one, so this is 32 steps, or 8 quarter notes, against a track loop of 12 steps, or 3
    // quarter notes.
    auto pattern = emptyPattern();
    at(pattern, NativePattern::Offset::timeMode) = 1;
    at(pattern, NativePattern::Offset::masterLength + 1) = 32;
    trackByte(pattern, 0, NativePattern::Offset::length) = 12;
    trackByte(pattern, 0, NativePattern::Offset::speed) = 0x82;
    addTrig(pattern, 0, 0, 100, 126); // 32 quarter notes, cut at each segment end
    addTrig(pattern, 0, 11, 90, 14);

    const auto notes = toNotes(pattern, 16.0);
    // The track starts at 0, 3 and 6 and is cut off by the master restart at 8, so its step 11 due
    // at 8.75 is missing. The long notes end at the restart too: 8, 5 and 2 quarter notes. The
    // second segment repeats this, shifted by 8.
    const std::vector<std::pair<double, double>> expected{
        {0, 8}, {2.75, 0.25}, {3, 5}, {5.75, 0.25}, {6, 2}, {8, 8}, {10.75, 0.25}, {11, 5}, {13.75, 0.25}, {14, 2},
    };
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(notes[i].start, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(notes[i].duration, expected[i].second) << i;
        EXPECT_EQ(notes[i].pitch, 0);
    }

    // A track at another speed steps at its own rate in advanced mode.
    trackByte(pattern, 0, NativePattern::Offset::speed) = 0x80; // rate 2
    // Twelve steps of 0.125 take 1.5 quarter notes, so the third note is step 0 of the second
    // pass.
    const auto fast = toNotes(pattern, 8.0);
    ASSERT_GE(fast.size(), 3u);
    EXPECT_DOUBLE_EQ(fast[0].start, 0.0);
    EXPECT_DOUBLE_EQ(fast[1].start, 11 * 0.125);
    EXPECT_DOUBLE_EQ(fast[2].start, 1.5);
}

// Micro-timing counts in 1/24 of a step, which is 1/96 of a quarter note at normal speed. The test
// follows notes that this shift moves across the cue start and end.
TEST(RytmScriptMidi, MicroTimingEndlessLengthsAndSegmentEdges)
{
    auto pattern = emptyPattern();
    addTrig(pattern, 0, 0, 100, 127, -5); // before the cue start: skipped
    addTrig(pattern, 1, 1, 100, 127, -5);
    addTrig(pattern, 2, 15, 100, 30, 7); // runs past the cue end: cut there
    const auto notes = toNotes(pattern, 4.0, "gm");
    // Notes come sorted by start, not by track: about 0.198, 3.823 and 3.948. The GM pitches for
    // tracks 0, 1 and 2 are 36, 38 and 37, so pitch does not rise with the track number.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].pitch, 38);
    EXPECT_DOUBLE_EQ(notes[0].start, 0.25 - 5.0 / 96.0);
    EXPECT_DOUBLE_EQ(notes[0].duration, 0.25); // endless lasts one step
    EXPECT_EQ(notes[1].pitch, 37);
    EXPECT_DOUBLE_EQ(notes[1].start, 3.75 + 7.0 / 96.0);
    EXPECT_DOUBLE_EQ(notes[1].duration, 4.0 - (3.75 + 7.0 / 96.0)); // cut at the cue end
    // The repetition that starts at the cue end brings its early first step back in.
    EXPECT_EQ(notes[2].pitch, 36);
    EXPECT_DOUBLE_EQ(notes[2].start, 4.0 - 5.0 / 96.0);
    // Compared with a tolerance because the duration comes from subtracting two close numbers,
    // which leaves a rounding error.
    EXPECT_NEAR(notes[2].duration, 5.0 / 96.0, 1e-12);

    // The second bar adds the same three notes 4 quarter notes later, and the early step 0 of a
    // third pass is what lands just before 8.
    const auto twoBars = toNotes(pattern, 8.0);
    ASSERT_EQ(twoBars.size(), 6u);
    EXPECT_DOUBLE_EQ(twoBars[3].start, 4.25 - 5.0 / 96.0);
    EXPECT_DOUBLE_EQ(twoBars[5].start, 8.0 - 5.0 / 96.0);

    // At master speed 0 (rate 2) a step is an eighth of a quarter note and an endless note too.
    at(pattern, NativePattern::Offset::masterSpeed) = 0;
    // The micro-timing shift shrinks with the step: 5/96 becomes 5/192, so the note starts at
    // about 0.099.
    const auto fast = toNotes(pattern, 2.0);
    ASSERT_FALSE(fast.empty());
    EXPECT_DOUBLE_EQ(fast[0].start, 0.125 - 5.0 / 96.0 / 2.0);
    EXPECT_DOUBLE_EQ(fast[0].duration, 0.125);
}

TEST(RytmScriptMidi, VelocityProbabilityMuteAndOrder)
{
    auto pattern = emptyPattern();
    trackByte(pattern, 3, NativePattern::Offset::defaultVelocity) = 77;
    trackByte(pattern, 3, NativePattern::Offset::probability) = 75;
    addTrig(pattern, 3, 2, 255, 14); // default velocity, track probability
    addTrig(pattern, 1, 2, 50, 14, 0, NativePattern::trigOn | NativePattern::mute);
    // The low three bits of the condition are the top three bits of this byte: 0x40 >> 5 is 2. The
    // higher bits sit in the top bits of the other three bytes and are cleared there, so the total
    // stays 2.
    trackByte(pattern, 1, NativePattern::Offset::conditionLow + 2) = 0x40; // condition 2 with bit 3 clear ...
    trackByte(pattern, 1, NativePattern::Offset::conditionBit3 + 2) = 0x7F;
    trackByte(pattern, 1, NativePattern::Offset::tuning + 2) = 0x7F;
    trackByte(pattern, 1, NativePattern::Offset::microTiming + 2) = 0x00; // ... and the high bits clear: 4 %
    addTrig(pattern, 5, 0, 120, 14);
    trackByte(pattern, 5, NativePattern::Offset::probability) = 150; // limited to 1
    pattern.setFlags(12, 0, NativePattern::trigOn);                  // FX track: no note

    // Step 0 comes first. The two notes at step 2 are then ordered by pitch, although the trig on
    // track 3 was added before the one on track 1.
    const auto notes = toNotes(pattern, 4.0);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].pitch, 5);
    EXPECT_DOUBLE_EQ(notes[0].probability, 1.0);
    EXPECT_EQ(notes[1].pitch, 1);
    // A muted trig is exported with its mute mark and is not dropped.
    EXPECT_EQ(notes[1].mute, 1);
    EXPECT_DOUBLE_EQ(notes[1].probability, 0.04);
    EXPECT_EQ(notes[1].velocity, 50);
    EXPECT_EQ(notes[2].pitch, 3);
    EXPECT_EQ(notes[2].mute, 0);
    EXPECT_EQ(notes[2].velocity, 77);
    EXPECT_DOUBLE_EQ(notes[2].probability, 0.75);
}

// Sets one instance of each feature that would be lost in MIDI, plus some that must not be
// counted.
TEST(RytmScriptMidi, InspectCountsWhatMidiCannotCarry)
{
    auto pattern = emptyPattern();
    addTrig(pattern, 0, 0, 100, 14, 0, NativePattern::trigOn | NativePattern::retrig | NativePattern::accent);
    addTrig(pattern, 1, 0, 100, 14);
    // 0xC0 >> 5 is 6, and the condition bits in the other bytes, still set, add 120. The tuning
    // value 0xFE below changes a low bit and keeps the top one, so the condition remains 126.
    trackByte(pattern, 1, NativePattern::Offset::conditionLow + 0) = 0xC0; // condition 126: not a probability
    trackByte(pattern, 1, NativePattern::Offset::soundLock + 0) = 3;
    trackByte(pattern, 1, NativePattern::Offset::tuning + 0) = 0xFF & ~0x01;
    addTrig(pattern, 2, 20, 100, 14); // beyond the track length of 16: not counted
    // If steps past the track length were counted, this accent would make the accent total 2.
    pattern.setFlags(2, 20, NativePattern::trigOn | NativePattern::accent);
    pattern.setFlags(12, 3, NativePattern::trigOn);
    // The retrig is on the FX track, so it adds to the fx count and leaves the retrig count at 1.
    pattern.setFlags(12, 4, NativePattern::trigOn | NativePattern::retrig);
    at(pattern, NativePattern::Offset::parameterLocks + 66 * 5) = 0x10;
    // The stored value is 2 but the expected count is 1: the report says that swing is in use, not
    // how much.
    at(pattern, NativePattern::Offset::swing) = 2;
    trackByte(pattern, 7, NativePattern::Offset::quantize) = 1;

    const auto warnings = evaluateRytmScript("RytmMidi.inspect(" + docOf(pattern) + ")");
    const auto& properties = warnings.getDynamicObject()->getProperties();
    const std::vector<std::pair<const char*, int>> expected{
        {"retrigs", 1}, {"conditions", 1}, {"accents", 1}, {"soundLocks", 1}, {"tuning", 1},
        {"plocks", 1},  {"fx", 2},         {"swing", 1},   {"quantize", 1},   {"advanced", 0},
    };
    // Names are compared by position as well, so the script has to create the entries in this
    // order and include those that are zero.
    ASSERT_EQ(properties.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < properties.size(); ++i)
    {
        EXPECT_EQ(properties.getName(i).toString(), expected[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(static_cast<int>(properties.getValueAt(i)), expected[static_cast<std::size_t>(i)].second)
            << expected[static_cast<std::size_t>(i)].first;
    }
}

TEST(RytmScriptMidi, ToNotesRefusals)
{
    // Starts from a pattern with one valid trig on step 1, which is why the step offsets below end
    // in + 1. The tail begins with a comma and supplies the remaining arguments.
    const auto refused = [](std::function<void(NativePattern&)> change, const std::string& tail)
    {
        auto pattern = emptyPattern();
        addTrig(pattern, 0, 1, 100, 14);
        change(pattern);
        return errorOf("RytmMidi.toNotes(" + docOf(pattern) + tail + ")");
    };
    const auto none = [](NativePattern&) {};
    EXPECT_EQ(refused(none, ", 4, 'other'"), "Choose a note map");
    EXPECT_EQ(refused(none, ", 0, 'rytm'"), "Invalid cue duration");
    EXPECT_EQ(refused(none, ", -1, 'rytm'"), "Invalid cue duration");
    EXPECT_EQ(refused(none, ", NaN, 'rytm'"), "Invalid cue duration");
    EXPECT_EQ(refused(none, ", Infinity, 'rytm'"), "Invalid cue duration");
    EXPECT_EQ(refused(none, ", '4', 'rytm'"), "Invalid cue duration");
    // The length of the FX track is checked even though the track yields no notes, whereas its
    // Euclidean setting at offset 633 is ignored, as the "(no error)" case below shows.
    EXPECT_EQ(refused([](NativePattern& p) { trackByte(p, 12, 565) = 0; }, ", 4, 'rytm'"),
              "Invalid native track length");
    EXPECT_EQ(refused([](NativePattern& p) { trackByte(p, 4, 565) = 65; }, ", 4, 'rytm'"),
              "Invalid native track length");
    EXPECT_EQ(refused([](NativePattern& p) { trackByte(p, 11, 633) = 4; }, ", 4, 'rytm'"),
              "Euclidean generation is not supported for MIDI export. Commit it to ordinary trigs first.");
    EXPECT_EQ(refused([](NativePattern& p) { trackByte(p, 12, 633) = 4; }, ", 4, 'rytm'"), "(no error)");
    EXPECT_EQ(refused([](NativePattern& p) { at(p, 0x3328) = 7; }, ", 4, 'rytm'"), "Unknown master speed");
    EXPECT_EQ(refused(
                  [](NativePattern& p)
                  {
                      at(p, 0x3327) = 1;
                      trackByte(p, 6, 631) = 0x87;
                  },
                  ", 4, 'rytm'"),
              "Unknown track speed");
    // Micro-timing is a six-bit signed number in the low bits. 24 would be a whole step and is
    // refused, and so is 64 - 24 = 40, which stands for -24.
    EXPECT_EQ(refused([](NativePattern& p) { trackByte(p, 0, 304 + 1) = 0xC0 | 24; }, ", 4, 'rytm'"),
              "Unsupported micro-timing value");
    EXPECT_EQ(refused([](NativePattern& p) { trackByte(p, 0, 304 + 1) = 0xC0 | (64 - 24); }, ", 4, 'rytm'"),
              "Unsupported micro-timing value");
    EXPECT_EQ(refused([](NativePattern& p) { trackByte(p, 0, 176 + 1) = 200; }, ", 4, 'rytm'"),
              "Invalid native velocity");
    // Velocity 255 defers to the track default at offset 561, so that byte has to be in range as
    // well.
    EXPECT_EQ(refused(
                  [](NativePattern& p)
                  {
                      trackByte(p, 0, 176 + 1) = 255;
                      trackByte(p, 0, 561) = 128;
                  },
                  ", 4, 'rytm'"),
              "Invalid native velocity");
}

TEST(RytmScriptMidi, LongCuesStopAtTheirLimits)
{
    // 12 one-step tracks at rate 2: 96 notes per quarter note; 1100 quarter notes exceed 100,000.
    auto dense = emptyPattern();
    at(dense, NativePattern::Offset::masterSpeed) = 0;
    for (int track = 0; track < 12; ++track)
    {
        trackByte(dense, track, NativePattern::Offset::length) = 1;
        addTrig(dense, track, 0, 100, 14);
    }
    // 1100 quarter notes would give 105,600 notes, while 1000 give 96,000 and stay within the
    // limit.
    EXPECT_EQ(errorOf("RytmMidi.toNotes(" + docOf(dense) + ", 1100, 'rytm')"),
              "Too many notes in one cue; shorten it before exporting");
    EXPECT_EQ(static_cast<int>(evaluateRytmScript("RytmMidi.toNotes(" + docOf(dense) + ", 1000, 'rytm').notes.length")),
              96000);

    // Advanced mode restarting every quarter of a beat before the only trig plays: no notes
    // ever, yet an endless cue must end.
    auto silent = emptyPattern();
    // Two steps at rate 2 last 0.25 quarter notes, so the track restarts long before step 63. A
    // limit on notes alone would not end this loop; the empty passes must count too. A cue of 64
    // quarter notes makes 256 restarts and is accepted.
    at(silent, NativePattern::Offset::timeMode) = 1;
    at(silent, NativePattern::Offset::masterLength + 1) = 2;
    at(silent, NativePattern::Offset::masterSpeed) = 0;
    trackByte(silent, 0, NativePattern::Offset::length) = 64;
    addTrig(silent, 0, 63, 100, 14);
    EXPECT_EQ(errorOf("RytmMidi.toNotes(" + docOf(silent) + ", 1e12, 'rytm')"),
              "Too many notes in one cue; shorten it before exporting");
    EXPECT_EQ(static_cast<int>(evaluateRytmScript("RytmMidi.toNotes(" + docOf(silent) + ", 64, 'rytm').notes.length")),
              0);

    // Without trigs nothing repeats at all.
    EXPECT_EQ(static_cast<int>(
                  evaluateRytmScript("RytmMidi.toNotes(" + docOf(emptyPattern()) + ", 1e15, 'rytm').notes.length")),
              0);
}

// Builds a script object literal without mute or probability. Numbers are rounded to six decimals;
// the rounding test formats its own values because it needs more.
std::string note(double pitch, double start, double duration, double velocity)
{
    return "{pitch:" + std::to_string(pitch) + ",start_time:" + std::to_string(start) +
           ",duration:" + std::to_string(duration) + ",velocity:" + std::to_string(velocity) + "}";
}

// The imported pattern after a pass through the native decoder, with the script's report: map is
// the map actually used, even if "auto" was asked for, and rounded counts notes whose time or
// length had to be adjusted.
struct FromNotesResult
{
    NativePattern pattern;
    int count;
    int steps;
    std::string map;
    int rounded;
};

// Takes the notes without brackets and the duration as script text. The document is encoded inside
// the script so that the native decoder checks it on return. An import must mark the document as
// changed, and that is asserted here for all callers.
FromNotesResult fromNotes(const NativePattern& templatePattern, const std::string& notes, const std::string& duration,
                          const std::string& map = "auto")
{
    const auto value =
        evaluateRytmScript("(function (r) { return { bytes: RytmCodec.encode(r.doc), dirty: r.doc.dirty,"
                           " count: r.count, steps: r.steps, map: r.map, rounded: r.rounded }; })"
                           "(RytmMidi.fromNotes(" +
                           docOf(templatePattern) + ", [" + notes + "], " + duration + ", '" + map + "'))");
    EXPECT_TRUE(static_cast<bool>(value["dirty"]));
    return {NativePattern::decode(bytesOf(value["bytes"])), value["count"], value["steps"],
            value["map"].toString().toStdString(), value["rounded"]};
}

TEST(RytmScriptMidi, FromNotesBuildsTheClearedPatternAroundTheNotes)
{
    // Even and odd tracks get different speed bytes over the random image, so the full comparison
    // at the end also covers what becomes of them.
    auto source = patternWith(randomImage(30), 0x5A, 7, 12);
    for (int track = 0; track < NativePattern::trackCount; ++track)
        trackByte(source, track, NativePattern::Offset::speed) =
            static_cast<std::uint8_t>(track % 2 == 0 ? 0x85 : 0x03);
    const auto result = fromNotes(source, note(36, 0.5, 0.25, 100) + "," + note(42, 2.0, 1.0, 64.5), "3");

    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.steps, 12);
    EXPECT_EQ(result.map, "gm");
    EXPECT_EQ(result.rounded, 0);

    // Builds the expected image with native code: 3 quarter notes are 12 steps, set for the tracks
    // and the master. Pitch 36 at 0.5 is track 0, step 2, with length code 14. Pitch 42 at 2.0 is
    // track 8, step 8, with code 46, and velocity 64.5 rounds up to 65.
    auto expected = source.oneBarRest();
    setAllLengths(expected, 12);
    at(expected, NativePattern::Offset::masterLength + 1) = 12;
    addTrig(expected, 0, 2, 100, 14);
    addTrig(expected, 8, 8, 65, 46);
    EXPECT_EQ(result.pattern.header, source.header);
    // Stops at the first differing byte so that a shifted image does not print thousands of
    // failures.
    for (std::size_t i = 0; i < expected.raw.size(); ++i)
        ASSERT_EQ(result.pattern.raw[i], expected.raw[i]) << "image byte " << i;
}

TEST(RytmScriptMidi, FromNotesRoundsToStepsMicroTimingAndLengths)
{
    struct Case
    {
        const char* name;
        double start;
        double duration;
        int step;
        int micro;
        int code;
        int rounded;
    };
    // 3.8 is 15.2 steps: step 15 plus 0.05, or 4.8 ticks of 1/96, which rounds to 5. Length 0.3
    // lies nearer to code 17 (0.296875) than to 18 (0.3125), and an exact tie takes the shorter
    // code. A start of 0.125 becomes step 1 with -12 ticks, the same moment, so it does not count
    // as rounded.
    const std::vector<Case> cases{
        {"on the grid", 1.0, 0.25, 4, 0, 14, 0},
        {"exact micro-timing", 1.0 + 5.0 / 96.0, 0.5, 4, 5, 30, 0},
        {"3.8 in a bar", 3.8, 0.25, 15, 5, 14, 1},
        {"length 0.3", 0.0, 0.3, 0, 0, 17, 1},
        {"half way between codes 0 and 1", 0.0, 0.0390625, 0, 0, 0, 1},
        {"half a step rounds up", 0.125, 0.25, 1, -12, 14, 0},
        {"just below half a step", 0.124, 0.25, 0, 12, 14, 1},
        {"longer than every code", 0.0, 100.0, 0, 0, 126, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        char start[64];
        // Seventeen significant digits reproduce a double exactly; fewer could turn an exact case
        // into a rounded one.
        std::snprintf(start, sizeof start, "%.17g", c.start);
        char duration[64];
        std::snprintf(duration, sizeof duration, "%.17g", c.duration);
        const auto result =
            fromNotes(emptyPattern(),
                      std::string("{pitch:0,start_time:") + start + ",duration:" + duration + ",velocity:99.5}", "4");
        EXPECT_EQ(result.map, "rytm");
        EXPECT_EQ(result.rounded, c.rounded);
        auto pattern = result.pattern;
        EXPECT_EQ(pattern.flags(0, c.step), 1);
        EXPECT_EQ(trackByte(pattern, 0, NativePattern::Offset::velocity + c.step), 100);
        EXPECT_EQ(trackByte(pattern, 0, NativePattern::Offset::noteLength + c.step), c.code);
        // The top two bits stay set and the shift is stored in six bits: -12 & 63 is 52, so the
        // byte is 0xF4.
        EXPECT_EQ(trackByte(pattern, 0, NativePattern::Offset::microTiming + c.step), 0xC0 | (c.micro & 63));
    }
}

// One map has to fit the whole set of notes. Pitches 0 and 11 select the Rytm map and 36 and 56
// the GM map, while mixing 36 with 0 fits neither and is refused.
TEST(RytmScriptMidi, FromNotesMapChoice)
{
    EXPECT_EQ(fromNotes(emptyPattern(), note(0, 0, 0.25, 100) + "," + note(11, 1, 0.25, 100), "4").map, "rytm");
    EXPECT_EQ(fromNotes(emptyPattern(), note(36, 0, 0.25, 100) + "," + note(56, 1, 0.25, 100), "4").map, "gm");
    EXPECT_EQ(errorOf("RytmMidi.fromNotes(" + docOf(emptyPattern()) + ", [" + note(36, 0, 0.25, 100) + "," +
                      note(0, 1, 0.25, 100) + "], 4, 'auto')"),
              "Notes do not fit the Rytm or GM drum map. Remap them before import");
    const auto explicitMap = fromNotes(emptyPattern(), note(56, 0, 0.25, 100), "4", "gm");
    EXPECT_EQ(explicitMap.map, "gm");
    EXPECT_EQ(explicitMap.pattern.flags(11, 0), 1);
}

TEST(RytmScriptMidi, FromNotesRefusals)
{
    // Unlike fromNotes, this takes the note list with its brackets, so that an empty list and
    // hand-written objects can be passed.
    const auto refused = [](const std::string& notes, const std::string& duration, const std::string& map = "auto")
    {
        return errorOf("RytmMidi.fromNotes(" + docOf(emptyPattern()) + ", " + notes + ", " + duration + ", '" + map +
                       "')");
    };
    const std::string one = "[" + note(0, 0, 0.25, 100) + "]";
    // 4.1 is 16.4 steps and so not whole, 16.25 is 65 steps and one too many, and 0.1 is less than
    // a step. A numeric string is refused instead of converted.
    EXPECT_EQ(refused(one, "4.1"), loopMessage);
    EXPECT_EQ(refused(one, "16.25"), loopMessage);
    EXPECT_EQ(refused(one, "0"), loopMessage);
    EXPECT_EQ(refused(one, "0.1"), loopMessage);
    EXPECT_EQ(refused(one, "'4'"), loopMessage);
    EXPECT_EQ(refused("[]", "4"), "The selected loop contains no active notes");
    EXPECT_EQ(refused(one, "4", "other"), "Choose a note map");
    EXPECT_EQ(refused("[" + note(60, 0, 0.25, 100) + "]", "4", "rytm"), "Unmapped MIDI note 60");
    EXPECT_EQ(refused("[" + note(0, 0, 0, 100) + "]", "4"), "Invalid MIDI note");
    EXPECT_EQ(refused("[" + note(0, -0.01, 0.25, 100) + "]", "4"), "Invalid MIDI note");
    // The loop end is exclusive: a start of 4 in a loop of 4 is already outside.
    EXPECT_EQ(refused("[" + note(0, 4, 0.25, 100) + "]", "4"), "Invalid MIDI note");
    EXPECT_EQ(refused("[" + note(0, 0, 0.25, 0) + "]", "4"), "Invalid MIDI note");
    EXPECT_EQ(refused("[" + note(0, 0, 0.25, 128) + "]", "4"), "Invalid MIDI note");
    EXPECT_EQ(refused("[{pitch:0,start_time:null,duration:0.25,velocity:100}]", "4"), "Invalid MIDI note");
    EXPECT_EQ(refused("[{pitch:0,start_time:0,duration:0.25,velocity:'100'}]", "4"), "Invalid MIDI note");
    // 3.9 is 15.6 steps and rounds to step 16, but the last step of this loop is 15.
    EXPECT_EQ(refused("[" + note(0, 3.9, 0.25, 100) + "]", "4"),
              "A note near the loop edge cannot fit this pattern; move it or lengthen the loop");
    // 1.1 is 4.4 steps and rounds to step 4, where the hit at 1.0 already is. A drum track holds
    // one trig per step.
    EXPECT_EQ(refused("[" + note(3, 1.0, 0.25, 100) + "," + note(3, 1.1, 0.25, 100) + "]", "4"),
              "Two hits on one drum occupy the same Rytm step. Separate them before import");
}

TEST(RytmScriptMidi, NormalizeTakesTheLoopFromAClip)
{
    // The loop runs from 4 to 8. A start within a tiny tolerance of an edge counts as on it:
    // 3.9999995 becomes the first moment of the loop, and 7.9999995 counts as the end and drops
    // out.
    const auto value = evaluateRytmScript("RytmMidi.normalize(["
                                          "{pitch: 38, start_time: 5, duration: 0.25, velocity: 90},"
                                          "{pitch: 36, start_time: 5, duration: 0.25, velocity: 80, probability: 1},"
                                          "{pitch: 36, start_time: 5, duration: 0.5, velocity: 80},"
                                          "{pitch: 36, start_time: 4, duration: 0.25, velocity: 100, mute: true},"
                                          "{pitch: 36, start_time: 4.5, duration: 0.25, velocity: 0},"
                                          "{pitch: 40, start_time: 3.9999995, duration: 0.25, velocity: 70},"
                                          "{pitch: 42, start_time: 7.9999995, duration: 0.25, velocity: 70},"
                                          "{pitch: 42, start_time: 2, duration: 0.25, velocity: 70}"
                                          "], 4, 8)");
    EXPECT_DOUBLE_EQ(static_cast<double>(value["duration"]), 4.0);
    // Four of the eight notes are dropped, but just two are reported as ignored.
    EXPECT_EQ(static_cast<int>(value["ignored"]), 2);
    const auto& notes = *value["notes"].getArray();
    ASSERT_EQ(notes.size(), 4);
    // Starts are now relative to the loop, so 5 becomes 1. Notes at the same start are ordered by
    // pitch, which puts both 36s before the 38 that came first in the input.
    EXPECT_EQ(static_cast<int>(notes[0]["pitch"]), 40);
    EXPECT_DOUBLE_EQ(static_cast<double>(notes[0]["start_time"]), 0.0);
    EXPECT_EQ(static_cast<int>(notes[1]["pitch"]), 36);
    EXPECT_DOUBLE_EQ(static_cast<double>(notes[1]["duration"]), 0.25);
    EXPECT_EQ(static_cast<int>(notes[2]["pitch"]), 36);
    EXPECT_DOUBLE_EQ(static_cast<double>(notes[2]["duration"]), 0.5);
    EXPECT_EQ(static_cast<int>(notes[3]["pitch"]), 38);
    EXPECT_DOUBLE_EQ(static_cast<double>(notes[3]["start_time"]), 1.0);

    // A region needs a finite end that lies after its start.
    EXPECT_EQ(errorOf("RytmMidi.normalize([], 4, 4)"), "The selected clip needs a valid loop region");
    EXPECT_EQ(errorOf("RytmMidi.normalize([], 0, Infinity)"), "The selected clip needs a valid loop region");
    EXPECT_EQ(
        errorOf(
            "RytmMidi.normalize([{pitch: 36, start_time: 0, duration: 1, velocity: 90, velocity_deviation: 5}], 0, 4)"),
        "Import requires fixed velocities. Remove velocity randomization first.");
    EXPECT_EQ(
        errorOf("RytmMidi.normalize([{pitch: 36, start_time: 0, duration: 1, velocity: 90, probability: 0.5}], 0, 4)"),
        "Import requires notes with 100% probability. Freeze probabilistic notes first.");
    // A muted note is dropped before its other fields are looked at.
    EXPECT_EQ(errorOf("RytmMidi.normalize([{pitch: 36, start_time: 0, duration: 1, velocity: 90, mute: 1, probability: "
                      "0.5}], 0, 4)"),
              "(no error)");
}

// Guards against helper variables of the scripts leaking into the global scope.
TEST(RytmScriptMidi, ScriptsLeaveOnlyTheirTwoGlobals)
{
    const std::string listGlobals =
        "(function (g) { var r = []; for (var k in g) r.push(k); return r.sort().join(','); })(this)";
    // A bare engine supplies the built-in names, so the test needs no fixed list and checks just
    // what the scripts add.
    ScriptEngine bare;
    const auto builtIn = bare.evaluate(listGlobals).toString();
    juce::StringArray expected;
    expected.addTokens(builtIn, ",", "");
    // If the bare engine lists no names, splitting its text must not leave an empty entry in the
    // expected list.
    expected.removeEmptyStrings();
    expected.add("RytmCodec");
    expected.add("RytmMidi");
    expected.sort(false);
    juce::StringArray actual;
    actual.addTokens(evaluateRytmScript(listGlobals).toString(), ",", "");
    // Both lists go through the same case-sensitive sort, so differences from the script's own
    // sort order do not matter.
    actual.sort(false);
    EXPECT_EQ(actual.joinIntoString(","), expected.joinIntoString(","));
}

} // namespace
} // namespace kestrova::tamberlin::test::rytm_script_test
