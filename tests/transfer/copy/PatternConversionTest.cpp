/*
 * Converts drum patterns to note rows and back and checks the results, with times in quarter
 * notes: a step is 0.25 and a unit of micro-timing is 1/96. nativeToLiveNotes gives an object with
 * notes, duration and warnings. liveNotesToNative takes rows of pitch, start, duration and
 * velocity, or the same numbers in one flat list, and writes them onto a template pattern. The
 * round-trip tests at the end feed the notes of the first call to the second. Refusals are
 * compared by message through errorOf. The tests share no state, as each builds its own patterns
 * and lists.
 */
#include "transfer/copy/PatternConversion.h"

#include "tests/transfer/RytmFixtures.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::pattern_conversion_test
{
namespace
{

// Sets the non-drum track as well as the drum tracks, so that no track cycles at a length of its
// own. Only the second byte of the master length is written: the length must fit one byte, and the
// first byte keeps what the pattern already had.
void setAllLengths(NativePattern& pattern, int length)
{
    for (int track = 0; track < NativePattern::trackCount; ++track)
        trackByte(pattern, track, NativePattern::Offset::length) = static_cast<std::uint8_t>(length);
    at(pattern, NativePattern::Offset::masterLength + 1) = static_cast<std::uint8_t>(length);
}

// The order of the four values is the row format itself; the converter reads them by position.
juce::var row(juce::var pitch, juce::var start, juce::var duration, juce::var velocity)
{
    return juce::Array<juce::var>{pitch, start, duration, velocity};
}

// Items need not be rows: the refusal tests also pass a bare number or arrays of the wrong size
// through here.
juce::var rows(std::initializer_list<juce::var> items)
{
    return juce::Array<juce::var>(items);
}

// Twelve drum tracks with 64 trigs each give 12 * 64 = 768 notes in one pass of 16 quarter notes,
// which is exactly the limit the conversion allows.
NativePattern fullPattern()
{
    auto pattern = emptyPattern();
    setAllLengths(pattern, 64);
    for (int track = 0; track < NativePattern::drumTrackCount; ++track)
        for (int step = 0; step < 64; ++step)
            addTrig(pattern, track, step, 100, 14);
    return pattern;
}

// A rest still reports a duration and the whole set of warning counters, all at zero, so a caller
// can read a counter without asking whether it exists.
TEST(RytmNoteConversion, RestPatternGivesNoNotesAndNoWarnings)
{
    const auto result = nativeToLiveNotes(patternWith(randomImage(40)).oneBarRest(), 4.0);
    ASSERT_NE(result["notes"].getArray(), nullptr);
    EXPECT_EQ(result["notes"].size(), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(result["duration"]), 4.0);
    auto* warnings = result["warnings"].getDynamicObject();
    ASSERT_NE(warnings, nullptr);
    const auto& properties = warnings->getProperties();
    // An ASSERT, because the next line reads index 10, the last of the eleven properties, and so
    // relies on their order too.
    ASSERT_EQ(properties.size(), 11);
    EXPECT_EQ(properties.getName(10).toString(), "probability");
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ(static_cast<int>(properties.getValueAt(i)), 0) << properties.getName(i).toString();
}

TEST(RytmNoteConversion, RowsLeaveMutedNotesOutAndCountUncertainOnes)
{
    auto pattern = emptyPattern();
    addTrig(pattern, 0, 0, 110, 14);
    // The trig is on and muted at once, so it has a place in the pattern but must give no row.
    addTrig(pattern, 1, 4, 90, 30, 0, NativePattern::trigOn | NativePattern::mute);
    addTrig(pattern, 2, 8, 70, 46);
    // A note that may or may not sound is still exported; it raises the probability counter by
    // one, as checked at the end.
    trackByte(pattern, 2, NativePattern::Offset::probability) = 50;
    addTrig(pattern, 11, 12, 60, 14, 3);

    const auto result = nativeToLiveNotes(pattern, 4.0);
    const auto& notes = *result["notes"].getArray();
    ASSERT_EQ(notes.size(), 3);
    // Start is step * 0.25 plus micro-timing / 96: step 8 gives 2.0, and step 12 with micro-timing
    // 3 gives 3.0 + 3/96. Length code 14 comes out as 0.25 and code 46 as 1.0. Track 1 is absent
    // because its trig is muted.
    const std::vector<std::array<double, 4>> expected{
        {0, 0.0, 0.25, 110}, {2, 2.0, 1.0, 70}, {11, 3.0 + 3.0 / 96.0, 0.25, 60}};
    for (int i = 0; i < notes.size(); ++i)
    {
        ASSERT_EQ(notes[i].size(), 4);
        for (int field = 0; field < 4; ++field)
            EXPECT_DOUBLE_EQ(static_cast<double>(notes[i][field]),
                             expected[static_cast<std::size_t>(i)][static_cast<std::size_t>(field)])
                << "note " << i << " field " << field;
    }
    EXPECT_EQ(static_cast<int>(result["warnings"]["probability"]), 1);
}

TEST(RytmNoteConversion, AtMost768NotesLeaveThePattern)
{
    const auto pattern = fullPattern();
    EXPECT_EQ(nativeToLiveNotes(pattern, 16.0)["notes"].size(), 768);
    // 16.25 quarter notes are 65 steps, so the pattern starts again and step 0 of the twelve
    // tracks adds 12 notes: 780 in all. The conversion refuses the whole request and does not cut
    // the list at the limit.
    EXPECT_EQ(errorOf([&] { nativeToLiveNotes(pattern, 16.25); }), "Native pattern produces more than 768 notes");

    // Muted notes count against the limit too.
    auto muted = pattern;
    muted.setFlags(0, 0, NativePattern::trigOn | NativePattern::mute);
    EXPECT_EQ(nativeToLiveNotes(muted, 16.0)["notes"].size(), 767);
    EXPECT_EQ(errorOf([&] { nativeToLiveNotes(muted, 16.25); }), "Native pattern produces more than 768 notes");
}

TEST(RytmNoteConversion, ScriptRefusalsReachTheCaller)
{
    auto euclidean = emptyPattern();
    // One such track is enough to refuse the whole pattern, even though no trig was added to it.
    trackByte(euclidean, 3, NativePattern::Offset::euclidean) = 1;
    EXPECT_EQ(errorOf([&] { nativeToLiveNotes(euclidean, 4.0); }),
              "Euclidean generation is not supported for MIDI export. Commit it to ordinary trigs first.");
    EXPECT_EQ(errorOf([] { nativeToLiveNotes(emptyPattern(), 0.0); }), "Invalid cue duration");
    EXPECT_EQ(errorOf([] { nativeToLiveNotes(emptyPattern(), std::numeric_limits<double>::quiet_NaN()); }),
              "Invalid cue duration");
    EXPECT_EQ(errorOf([] { nativeToLiveNotes(emptyPattern(), std::numeric_limits<double>::infinity()); }),
              "Invalid cue duration");
    // The duration travels with ten decimal places: anything smaller is no duration.
    EXPECT_EQ(errorOf([] { nativeToLiveNotes(emptyPattern(), 1e-11); }), "Invalid cue duration");
    // A default-constructed pattern is refused for its size although the duration is valid.
    EXPECT_EQ(errorOf([] { nativeToLiveNotes(NativePattern{}, 4.0); }), "Invalid native pattern size");
}

TEST(RytmNoteConversion, NotesBecomeAPatternOnTheChosenMap)
{
    const auto templatePattern = patternWith(randomImage(41), 0x5A, 5, 70);
    // Pitches 36 and 38 are taken from the GM map and land on tracks 0 and 1. No map is passed in;
    // the pitches of the list decide. A start of 1.0 is step 1.0 / 0.25 = 4.
    const auto gm = liveNotesToNative(templatePattern, rows({row(36, 0.0, 0.25, 100), row(38, 1.0, 0.5, 80)}), 4.0);
    EXPECT_EQ(gm.header, templatePattern.header);
    EXPECT_EQ(gm.flags(0, 0), 1);
    EXPECT_EQ(gm.flags(1, 4), 1);
    // The cast is needed because trackByte takes a pattern that can be changed; here the byte is
    // only read.
    EXPECT_EQ(trackByte(const_cast<NativePattern&>(gm), 1, NativePattern::Offset::velocity + 4), 80);
    EXPECT_EQ(gm.cycleQuarterNotes(), 4.0);

    // Pitches 0 and 2 are track numbers, so the second note lands on track 2 and leaves track 1,
    // where the GM list had put its second note, empty at step 4.
    const auto rytm = liveNotesToNative(templatePattern, rows({row(0, 0.0, 0.25, 100), row(2, 1.0, 0.5, 80)}), 4.0);
    EXPECT_EQ(rytm.flags(0, 0), 1);
    EXPECT_EQ(rytm.flags(2, 4), 1);
    EXPECT_EQ(rytm.flags(1, 4), 0);

    // 4.25 / 0.25 = 17 steps, one more than a bar. The length must reach the tracks without notes
    // and the master too, and the note at 4.0 belongs on step 16, the last one.
    const auto seventeen = liveNotesToNative(templatePattern, rows({row(0, 4.0, 0.25, 100)}), 4.25);
    for (int track = 0; track < NativePattern::trackCount; ++track)
        EXPECT_EQ(seventeen.raw[static_cast<std::size_t>(NativePattern::trackBase(track) + 565)], 17);
    EXPECT_EQ(seventeen.raw[0x3322], 17);
    EXPECT_EQ(seventeen.flags(0, 16), 1);
}

TEST(RytmNoteConversion, NotesAsNumbersBecomeThePatternTheirRowsBecome)
{
    const auto templatePattern = patternWith(randomImage(43), 0x54, 2, 9);
    std::vector<double> numbers;
    juce::Array<juce::var> list;
    for (int i = 0; i < 64; ++i)
    {
        // Each note has a step to itself, so no two hits can collide. Micro-timing runs from 0 to
        // 4 units and velocity from 1 to 1 + 63 * 2 = 127, which keeps the values in range.
        const double note[] = {static_cast<double>(i % 12), i * 0.25 + (i % 5) / 96.0, 0.1 + i * 0.03,
                               static_cast<double>(1 + i * 2)};
        numbers.insert(numbers.end(), std::begin(note), std::end(note));
        list.add(row(static_cast<int>(note[0]), note[1], note[2], static_cast<int>(note[3])));
    }
    // The encoded dumps are compared, so any difference in header or image between the two forms
    // shows.
    EXPECT_EQ(liveNotesToNative(templatePattern, numbers, 16.0).encode(-1),
              liveNotesToNative(templatePattern, juce::var(list), 16.0).encode(-1));
    // Four numbers make a note, so index 4 * 7 + 1 is the start of note 7. The row list gets the
    // same change, with 0.1 + 7 * 0.03 = 0.31 as the duration and 1 + 7 * 2 = 15 as the velocity.
    numbers[4 * 7 + 1] = 15.0;
    list.getReference(7) = row(7, 15.0, 0.31, 15);
    EXPECT_EQ(errorOf([&] { liveNotesToNative(templatePattern, numbers, 16.0); }),
              errorOf([&] { liveNotesToNative(templatePattern, juce::var(list), 16.0); }));
    EXPECT_EQ(errorOf([&] { liveNotesToNative(templatePattern, std::vector<double>{}, 4.0); }),
              "The selected loop contains no active notes");
    // 769 notes of four numbers are one over the limit of 768.
    EXPECT_EQ(errorOf([&] { liveNotesToNative(templatePattern, std::vector<double>(769 * 4, 1.0), 4.0); }),
              "Invalid MIDI clip notes");
    // Three numbers do not fill a row, so a flat list whose size is not a multiple of four is
    // refused.
    EXPECT_EQ(errorOf([&] { liveNotesToNative(templatePattern, std::vector<double>{0, 0, 0.25}, 4.0); }),
              "Invalid MIDI note row");
}

TEST(RytmNoteConversion, NoteRowRefusals)
{
    const auto templatePattern = emptyPattern();
    // The rows are identical and would also collide on step 0. The expected message is the one
    // about the list, so the count must be checked before the single notes.
    juce::Array<juce::var> tooMany;
    for (int i = 0; i < 769; ++i)
        tooMany.add(row(0, 0.0, 0.25, 100));
    struct Case
    {
        const char* name;
        juce::var notes;
        double duration;
        std::string text;
    };
    // 4.1 / 0.25 is 16.4 steps, not a whole number. A start of 3.9 is nearest to step 16, outside
    // steps 0 to 15 of the loop. 1.05 is nearest to step 4, already taken by the hit at 1.0. The
    // message with the dash is split before 64 because a hex escape takes in all hex digits that
    // follow it.
    const std::vector<Case> cases{
        {"not an array", juce::var(5), 4.0, "Invalid MIDI clip notes"},
        {"769 rows", tooMany, 4.0, "Invalid MIDI clip notes"},
        {"three values", rows({juce::Array<juce::var>{0, 0.0, 0.25}}), 4.0, "Invalid MIDI note row"},
        {"five values", rows({juce::Array<juce::var>{0, 0.0, 0.25, 100, 1}}), 4.0, "Invalid MIDI note row"},
        {"a number as row", rows({juce::var(3)}), 4.0, "Invalid MIDI note row"},
        {"no notes", rows({}), 4.0, "The selected loop contains no active notes"},
        {"loop of 4.1", rows({row(0, 0.0, 0.25, 100)}), 4.1,
         "Use a clip loop of 1\xE2\x80\x93"
         "64 whole sixteenth-note steps (up to 4 bars in 4/4)"},
        {"Rytm and GM notes", rows({row(36, 0.0, 0.25, 100), row(0, 1.0, 0.25, 100)}), 4.0,
         "Notes do not fit the Rytm or GM drum map. Remap them before import"},
        {"velocity 0", rows({row(0, 0.0, 0.25, 0)}), 4.0, "Invalid MIDI note"},
        {"start not a number", rows({row(0, std::numeric_limits<double>::quiet_NaN(), 0.25, 100)}), 4.0,
         "Invalid MIDI note"},
        {"endless duration", rows({row(0, 0.0, std::numeric_limits<double>::infinity(), 100)}), 4.0,
         "Invalid MIDI note"},
        {"empty start", rows({row(0, juce::var(), 0.25, 100)}), 4.0, "Invalid MIDI note"},
        {"near the loop end", rows({row(0, 3.9, 0.25, 100)}), 4.0,
         "A note near the loop edge cannot fit this pattern; move it or lengthen the loop"},
        {"two hits on one step", rows({row(5, 1.0, 0.25, 100), row(5, 1.05, 0.25, 100)}), 4.0,
         "Two hits on one drum occupy the same Rytm step. Separate them before import"},
        {"text that tries to end the literal",
         rows({row(juce::String::fromUTF8("\"}]);throw new Error('injected');//\xE2\x80\xA8"), 0.0, 0.25, 100)}), 4.0,
         "Notes do not fit the Rytm or GM drum map. Remap them before import"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { liveNotesToNative(templatePattern, c.notes, c.duration); }), c.text) << c.name;
    EXPECT_EQ(errorOf([] { liveNotesToNative(NativePattern{}, rows({row(0, 0.0, 0.25, 100)}), 4.0); }),
              "Invalid native pattern size");
}

TEST(RytmNoteConversion, PatternToNotesAndBackKeepsTrigsTimingVelocityAndLengths)
{
    // Twelve drum tracks of 12 steps in normal mode at master speed 2, converted over their
    // own length of 3 quarter notes.
    auto source = patternWith(randomImage(42), 0x54, 2, 9).oneBarRest();
    setAllLengths(source, 12);
    int expectedNotes = 0;
    for (int track = 0; track < NativePattern::drumTrackCount; ++track)
    {
        // Tracks begin at step 0, 1 or 2 and go on by two or three steps, so trigs on a track
        // never sit side by side. Track 4 begins at step 1, which leaves its step 0 free for the
        // muted trig added below.
        for (int step = track % 3; step < 12; step += 2 + track % 2)
        {
            // A step is 24 units, so an offset from -12 to 11 stays with its own step on the way
            // back. Step 0 gets no negative offset, since it would sound before the cue begins.
            const int micro = step == 0 ? (track % 12) : ((track * 7 + step * 5) % 24) - 12; // -12..11
            const int codes = step == 11 ? 7 : (step == 10 ? 23 : 30); // every note ends inside the cue
            const int code = (track * 13 + step * 3) % codes;
            addTrig(source, track, step, 1 + (track * 19 + step * 11) % 127, code, micro);
            ++expectedNotes;
        }
    }
    // Lost on the way: accent and retrig switches, and muted trigs as a whole.
    source.setFlags(0, 0, source.flags(0, 0) | NativePattern::accent | NativePattern::retrig);
    addTrig(source, 4, 0, 100, 14, 0, NativePattern::trigOn | NativePattern::mute);

    const auto result = nativeToLiveNotes(source, 3.0);
    ASSERT_EQ(result["notes"].size(), expectedNotes);
    // The source is also the template, so bytes that notes do not carry can come back unchanged
    // and the whole image can be compared.
    const auto back = liveNotesToNative(source, result["notes"], 3.0);

    auto expected = source;
    expected.setFlags(0, 0, NativePattern::trigOn);
    expected.setFlags(4, 0, 0);
    // The muted trig gave no note, so its step comes back empty: flags 0, and 0xFF in velocity and
    // length.
    trackByte(expected, 4, NativePattern::Offset::velocity + 0) = 0xFF;
    trackByte(expected, 4, NativePattern::Offset::noteLength + 0) = 0xFF;
    EXPECT_EQ(back.header, source.header);
    for (std::size_t i = 0; i < expected.raw.size(); ++i)
        ASSERT_EQ(back.raw[i], expected.raw[i]) << "image byte " << i;
}

TEST(RytmNoteConversion, LateMicroTimingComesBackOnTheNextStep)
{
    // A trig 23/96 after step 3 sounds 1/96 before step 4: the time survives, the step moves.
    auto source = emptyPattern();
    // 3 * 24 + 23 = 95 units, while step 4 lies at 96, so the nearest step is 4 with a
    // micro-timing of -1.
    addTrig(source, 6, 3, 100, 14, 23);
    const auto back = liveNotesToNative(source, nativeToLiveNotes(source, 4.0)["notes"], 4.0);
    EXPECT_EQ(back.flags(6, 3), 0);
    EXPECT_EQ(back.flags(6, 4), 1);
    // The offset sits in the low six bits as two's complement with the top two bits set: -1 & 63
    // is 63, and 0xC0 | 63 is 0xFF.
    EXPECT_EQ(back.raw[static_cast<std::size_t>(NativePattern::trackBase(6) + NativePattern::Offset::microTiming + 4)],
              0xC0 | (-1 & 63));
}

} // namespace
} // namespace kestrova::tamberlin::test::pattern_conversion_test
