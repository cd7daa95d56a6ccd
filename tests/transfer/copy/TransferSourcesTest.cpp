/*
 * Covers the three readers that turn a Rytm dump, a BSP project or a Live clip into the common
 * pattern of tracks and notes measured in quarter notes. Expected starts and lengths are worked
 * out from step numbers, speeds and gates, and warnings are compared in their order. Settings that
 * a static list of notes cannot express are either warned about or refused, depending on whether a
 * usable copy is still possible. The last test runs all three readers through one table and
 * follows hits that cannot be held into the report of the copy.
 */
#include "transfer/copy/TransferSources.h"

#include "platform/Json.h"
#include "transfer/copy/TransferDestinations.h"
#include "transfer/copy/TransferMapping.h"

#include "tests/support/BspProjectFixture.h"
#include "tests/support/ErrorText.h"
#include "tests/transfer/RytmFixtures.h"
#include "tests/transfer/copy/TransferFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace kestrova::tamberlin::test::transfer_sources_test
{
namespace
{

// A dump made by our codec and read back, as the transfer worker hands it on.
NativePattern throughTheCodec(const NativePattern& pattern)
{
    // The round trip means the conversion sees only what survives encoding, and not values that
    // exist just in the object built by a test.
    return NativePattern::decode(pattern.encode(-1));
}

// The default pitch of -1 suits Rytm and BSP hits, which carry no pitch of their own; notes from
// Live pass theirs explicitly. The double comparison allows for the last few bits of rounding.
void expectNote(const TransferNote& note, int track, double start, double length, int velocity, int pitch = -1)
{
    EXPECT_EQ(note.track, track);
    EXPECT_DOUBLE_EQ(note.start, start);
    EXPECT_DOUBLE_EQ(note.length, length);
    EXPECT_EQ(note.velocity, velocity);
    EXPECT_EQ(note.pitch, pitch);
}

TEST(TransferFromRytm, SixteenStepsAtSpeedOne)
{
    auto native = emptyPattern(11);
    // After the pattern come track, step, velocity, a length code, the offset in 1/96 of a quarter
    // note and the flags. Code 14 reads back as 0.25 and code 30 as 0.5.
    addTrig(native, 0, 0, 110, 14);                                                  // BD, a sixteenth
    addTrig(native, 1, 4, 90, 30, 0, NativePattern::trigOn | NativePattern::accent); // SD, an eighth, accented
    addTrig(native, 8, 6, 70, 14, 3);                                                // CH, 3/96 late
    addTrig(native, 2, 8, 60, 14, 0, NativePattern::trigOn | NativePattern::mute);   // muted: left out

    const auto pattern = transferFromRytm(throughTheCodec(native), "Groove");
    EXPECT_EQ(pattern.name, "Groove");
    EXPECT_DOUBLE_EQ(pattern.length, 4.0);
    ASSERT_EQ(pattern.tracks.size(), 12u);
    EXPECT_EQ(pattern.tracks[0].id, "rytm-0");
    EXPECT_EQ(pattern.tracks[11].label, "CB");

    // Four trigs give three notes. A step lasts 0.25, so step 4 starts at 1.0, and step 6 starts
    // at 1.5 plus 3/96, which is 1.53125. The Rytm offset is kept and not rounded to the grid.
    ASSERT_EQ(pattern.notes.size(), 3u);
    expectNote(pattern.notes[0], 0, 0.0, 0.25, 110);
    expectNote(pattern.notes[1], 1, 1.0, 0.5, 90);
    expectNote(pattern.notes[2], 8, 1.5 + 3.0 / 96.0, 0.25, 70);
    // The accented hit keeps its written velocity of 90; the accent only shows up in the warning.
    // The muted trig is dropped without one.
    EXPECT_EQ(pattern.warnings,
              juce::StringArray({"Accents become fixed note data; native behavior is not reproduced (1 found)."}));
}

TEST(TransferFromRytm, WarningsInTheConversionsOrder)
{
    auto native = emptyPattern(12);
    // This trig counts twice, once as a retrigger and once as an accent. Together with the next
    // trig the accents come to 2, so the numbers of the two warnings differ.
    addTrig(native, 0, 0, 100, 14, 0, NativePattern::trigOn | NativePattern::retrig | NativePattern::accent);
    addTrig(native, 1, 2, 100, 14, 0, NativePattern::trigOn | NativePattern::accent);
    // Track 12 lies past the 12 drum tracks. Its trig yields a warning and no track of its own.
    addTrig(native, 12, 0, 100, 14); // an FX trig
    // A zero in this byte already counts as one lock, so clearing the byte is not the way to have
    // none.
    at(native, NativePattern::Offset::parameterLocks) = 0;
    at(native, NativePattern::Offset::swing) = 3;
    trackByte(native, 5, NativePattern::Offset::probability) = 50;
    addTrig(native, 5, 1, 100, 14);

    const auto pattern = transferFromRytm(throughTheCodec(native), "A01");
    juce::StringArray expected;
    // Each short text packs a name and a count. "Accents (2" is cut at the bracket into "Accents"
    // and "2" and becomes the full sentence ending in "(2 found).". The order of the list is the
    // order the warnings must have.
    for (const auto* counted :
         {"Retriggers (1", "Accents (2", "Parameter locks (1", "FX trigs (1", "Swing (1", "Trigger probability (1"})
    {
        const auto text = juce::String(counted);
        expected.add(text.upToFirstOccurrenceOf(" (", false, false) +
                     " become fixed note data; native behavior is not reproduced (" +
                     text.fromLastOccurrenceOf("(", false, false) + " found).");
    }
    EXPECT_EQ(pattern.warnings, expected);
}

TEST(TransferFromRytm, CycleLimits)
{
    // 64 steps at speed 1/8: exactly 128 quarter notes.
    auto longest = emptyPattern(13);
    // Speed 1/8 stretches a step from 0.25 to 2 quarter notes, so 64 steps fill the limit of 128
    // exactly and the last step, 63, starts at 126.
    trackByte(longest, 0, NativePattern::Offset::length) = 64;
    at(longest, NativePattern::Offset::masterSpeed) = 6;
    addTrig(longest, 0, 63, 100, 14);
    const auto pattern = transferFromRytm(throughTheCodec(longest), "A02");
    EXPECT_DOUBLE_EQ(pattern.length, 128.0);
    ASSERT_EQ(pattern.notes.size(), 1u);
    EXPECT_DOUBLE_EQ(pattern.notes[0].start, 126.0);

    const std::string finite = "Read a Rytm pattern with a finite repeat length first.";
    auto endless = emptyPattern(14);
    // In this time mode a master length of 1 stands for endless play, so there is no loop length
    // to copy. The same mode with 128 is finite and is used further down.
    at(endless, NativePattern::Offset::timeMode) = 1;
    at(endless, NativePattern::Offset::masterLength + 1) = 1;
    auto badSpeed = emptyPattern(15);
    // One above the value 6 that the longest pattern uses successfully.
    at(badSpeed, NativePattern::Offset::masterSpeed) = 7;
    auto noLength = emptyPattern(16);
    trackByte(noLength, 0, NativePattern::Offset::length) = 0;

    // Three different causes share one message, because in each case no finite loop length can be
    // worked out.
    for (const auto* native : {&endless, &badSpeed, &noLength})
        EXPECT_EQ(errorOf([&] { (void)transferFromRytm(throughTheCodec(*native), "A03"); }), finite);

    // Advanced mode with 128 master steps at speed 1/8 converts, but is too long to copy.
    auto tooLong = emptyPattern(17);
    // At 2 quarter notes a step, 128 steps make 256, twice the limit. The conversion has a finite
    // length here, so the refusal is the pattern's own and not the one about finite repeats.
    at(tooLong, NativePattern::Offset::timeMode) = 1;
    at(tooLong, NativePattern::Offset::masterLength + 1) = 128;
    at(tooLong, NativePattern::Offset::masterSpeed) = 6;
    EXPECT_EQ(errorOf([&] { (void)transferFromRytm(throughTheCodec(tooLong), "A04"); }),
              "Use a pattern of up to 128 quarter notes.");

    // The conversion's own refusals come through as they are.
    auto euclidean = emptyPattern(18);
    // A single track with this setting is enough to refuse the whole pattern, as its hits are
    // generated and not stored as trigs.
    trackByte(euclidean, 3, NativePattern::Offset::euclidean) = 1;
    EXPECT_EQ(errorOf([&] { (void)transferFromRytm(throughTheCodec(euclidean), "A05"); }),
              "Euclidean generation is not supported for MIDI export. Commit it to ordinary trigs first.");
}

TEST(TransferFromBsp, StepsGatesAndTrackOrder)
{
    // The values are track, step, velocity and gate in percent of a step. The hits are given out
    // of order on purpose: the result has to be sorted by track and then by step.
    const auto draft = drumSlotDraft(4, {{3, 2, 90, 100}, {0, 5, 127, 0}, {0, 1, 1, 50}, {15, 15, 64, 25}});
    // The index counts from 0 and the name from 1, so index 4 is "BSP pattern 5".
    const auto pattern = transferFromBsp(draft, 4);
    EXPECT_EQ(pattern.name, "BSP pattern 5");
    EXPECT_DOUBLE_EQ(pattern.length, 4.0);
    ASSERT_EQ(pattern.tracks.size(), 16u);
    EXPECT_EQ(pattern.tracks[3].id, "bsp-drum-3");
    EXPECT_EQ(pattern.tracks[3].note, 39);

    ASSERT_EQ(pattern.notes.size(), 4u);
    expectNote(pattern.notes[0], 0, 0.25, 0.125, 1);
    // A gate of 0 would give a length of 0, which a pattern refuses, so the reader raises it to
    // 0.001.
    expectNote(pattern.notes[1], 0, 1.25, 0.001, 127); // gate 0
    expectNote(pattern.notes[2], 3, 0.5, 0.25, 90);    // gate 100: one full step
    expectNote(pattern.notes[3], 15, 3.75, 0.0625, 64);
    EXPECT_TRUE(pattern.warnings.isEmpty());
}

TEST(TransferFromBsp, GridLengths)
{
    // Steps times step length gives the loop. Divisions 0 to 3 mean steps of 1, 1/2, 1/4 and 1/8
    // of a quarter note, and the triplet flag takes two thirds of that. For {12, 0, 1} this is 12
    // * 1 * 2/3 = 8.
    struct Case
    {
        int steps;
        int division;
        int triplet;
        double length;
    };

    const std::vector<Case> cases{{16, 2, 0, 4.0}, {16, 3, 1, 16.0 / 12.0}, {64, 0, 0, 64.0}, {1, 3, 0, 0.125},
                                  {12, 0, 1, 8.0}, {64, 1, 1, 64.0 / 3.0},  {7, 1, 0, 3.5},   {48, 2, 1, 8.0}};

    for (const auto& c : cases)
    {
        auto draft = drumSlotDraft(0, {{0, 0}});
        (void)applyBspEdits(draft, {{drumKey(0, 98), c.division}, {drumKey(0, 101), c.triplet}});
        (void)draft.edit(drumKey(0, 99), c.steps);
        const auto pattern = transferFromBsp(draft, 0);
        // Thirds have no exact binary form, so the comparison allows a tiny difference.
        EXPECT_NEAR(pattern.length, c.length, 1e-12) << c.steps << " " << c.division << " " << c.triplet;
    }
}

// A DRUM pattern on a triplet grid with short gates: its clip object, written as the bridge sends
// it, passes the strict door and reads back as the same notes, although most of its gates are
// below a hundredth of a quarter note.
TEST(TransferFromBsp, TripletGridWithShortGatesGivesAClipTheDoorReadsBack)
{
    // Pattern index 1 is used throughout; the keys edited below have to name the same one, or the
    // reader would see the default grid.
    auto draft = drumSlotDraft(1);
    std::vector<DrumStep> steps;
    // Nine hits with gates 1 to 9 are spread over tracks 0 to 3 and steps 5 to 45. All steps lie
    // below the pattern length of 48, so none of them drops out.
    for (int gate = 1; gate <= 9; ++gate)
        steps.push_back({gate % 4, gate * 5, 100, gate});
    editDrumSteps(draft, 1, steps);
    (void)applyBspEdits(draft, {{drumKey(1, 98), 2}, {drumKey(1, 101), 1}});
    (void)draft.edit(drumKey(1, 99), 48);

    const auto clip = transferToLive(transferFromBsp(draft, 1));
    const auto text = JsonText::write(clip);
    // A step lasts 1/6, and 1 percent of it is 0.00166..., still above the floor of 0.001. The
    // text must carry the full precision, since a shortened number would read back as another
    // double.
    ASSERT_TRUE(text.contains("0.0016666666666666666")) << text; // gate 1 of a step of 1/6
    juce::var read;
    // A failed parse ends the test here, because the following lines index into the result.
    ASSERT_EQ(errorOf([&] { read = OutsideJson::parse(text, 1 << 20); }), "(no error)") << text;
    // Writing the parsed value again must give the same text, which shows that nothing was rounded
    // or rearranged on the way.
    EXPECT_EQ(JsonText::write(read), text);
    ASSERT_EQ(read["notes"].size(), 9);
    // Cells 1 and 2 of a row are start and length. They are compared exactly and not within a
    // tolerance, as the aim is to get the very same doubles back.
    for (int i = 0; i < 9; ++i)
        for (int cell = 1; cell <= 2; ++cell)
            EXPECT_EQ(static_cast<double>(read["notes"][i][cell]), static_cast<double>(clip["notes"][i][cell]))
                << i << " " << cell;
}

TEST(TransferFromBsp, Refusals)
{
    const auto base = drumSlotDraft(2, {{0, 0}});
    // Edits a copy, so the base draft stays plain for the other cases and for the calls further
    // down.
    const auto with = [&](std::vector<std::pair<juce::String, int>> values)
    {
        auto draft = base;
        (void)applyBspEdits(draft, values);
        return draft;
    };

    const std::string flatten = "BSP reverse, alternate and polyrhythmic playback need flattening before copying.";
    // The first three rows each set one playback option away from its plain value. The last gives
    // one track a length of 15 while the others keep the pattern's, so the tracks would drift
    // apart and share no single loop.
    const std::vector<std::pair<BspProjectDraft, std::string>> cases{
        {with({{drumKey(2, 97), 1}}), flatten},
        {with({{drumKey(2, 97), 2}}), flatten},
        {with({{drumKey(2, 80), 1}}), flatten},
        {with({{drumKey(2, 99, 4), 15}}), "BSP tracks need a common length before copying."},
    };

    for (const auto& [draft, message] : cases)
        EXPECT_EQ(errorOf([&draft = draft] { (void)transferFromBsp(draft, 2); }), message);

    // Indices run from 0 to 15, so these are the first ones outside on either side; the message
    // counts from 1.
    for (const auto pattern : {-1, 16})
        EXPECT_EQ(errorOf([&] { (void)transferFromBsp(base, pattern); }), "Choose a BSP pattern from 1 to 16.");

    // The base project holds only index 2. Index 3 is within range, so it passes the range check
    // and fails for want of data, with its number shown as 4.
    EXPECT_EQ(errorOf([&] { (void)transferFromBsp(base, 3); }),
              "The BSP project holds no DRUM pattern 4. Read the pattern first.");

    // A drum map outside the notes is refused while the tracks are made.
    auto notes = defaultDrumNotes();
    // Above the MIDI range. The error is the one raised when the tracks are listed, so the reader
    // passes it on unchanged.
    notes[5] = 130;
    EXPECT_EQ(errorOf([&] { (void)transferFromBsp(drumSlotDraft(2, {}, notes), 2); }),
              "Invalid BSP drum MIDI note assignment.");

    // 64 steps on every track are 1,024 hits, more than a pattern carries.
    std::vector<DrumStep> all;
    // 16 tracks times 64 steps are 1,024 hits, against a limit of 768. The pattern length has to
    // be raised to 64 as well, since steps past the length are not read.
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 64; ++step)
            all.push_back({track, step});
    auto full = drumSlotDraft(2, all);
    (void)full.edit(drumKey(2, 99), 64);
    EXPECT_EQ(errorOf([&] { (void)transferFromBsp(full, 2); }), "Pattern has too many tracks or notes.");
}

TEST(TransferFromBsp, ShiftAndSwingWarnings)
{
    // Shift 50 is on the step; 49 is counted; the shift of a step that is off never is.
    auto draft = drumSlotDraft(0, {{0, 0, 100, 50, 50}, {1, 1, 100, 50, 49}, {2, 2, 100, 50, 100}});
    (void)applyBspEdits(draft, {{drumKey(0, 104, 3, 3), 10}});
    auto pattern = transferFromBsp(draft, 0);
    EXPECT_EQ(pattern.warnings, juce::StringArray({"2 BSP step shifts are quantized to the step grid."}));
    // The hit with shift 49 stays exactly on step 1 at 0.25: a BSP shift is dropped and only
    // warned about, unlike the Rytm offset.
    EXPECT_DOUBLE_EQ(pattern.notes[1].start, 0.25);

    const auto swingWarning = "BSP swing is not reproduced in the static note snapshot.";
    // The helper's default swing is even, so it must not produce a warning; any other value, such
    // as 60 below, does.
    EXPECT_TRUE(transferFromBsp(drumSlotDraft(0, {{0, 0}}), 0).warnings.isEmpty()); // swing 50
    auto swung = drumSlotDraft(0, {{0, 0}});
    (void)applyBspEdits(swung, {{drumKey(0, 100), 60}});
    EXPECT_EQ(transferFromBsp(swung, 0).warnings, juce::StringArray({swingWarning}));

    // A whole MCC project without the swing key of the pattern gives no swing warning.
    auto members = fullBspMembers(3);
    // Keys ending in 7 belong to the pattern that is read below as index 6. Without its swing key
    // the reader has to assume even swing.
    removeBspMember(members, "26_100_7");
    // This key and the next would otherwise make the reader refuse the pattern, depending on what
    // the fixture holds.
    setBspMember(members, "26_97_7", "0");
    setBspMember(members, "26_80_7", "0");
    // Every track gets the pattern's own length, because tracks of unequal length are refused.
    const auto steps = bspMember(members, "26_99_7");
    for (int t = 1; t <= 16; ++t)
        setBspMember(members, "26_99_7_" + std::to_string(t), steps);
    // Shifts are centred at 50 so that no shift warning can appear, and the steps of tracks 5 to
    // 16 are switched off. At most 4 * 64 = 256 hits remain, well under the limit for notes.
    for (int t = 1; t <= 16; ++t)
        for (int s = 1; s <= 64; ++s)
        {
            setBspMember(members, "26_104_7_" + std::to_string(t) + "_" + std::to_string(s), "50");
            if (t > 4)
                setBspMember(members, "26_105_7_" + std::to_string(t) + "_" + std::to_string(s), "0");
        }
    const auto text = mccText(members);
    const auto project = BspProjectDraft::import(std::string_view(text), "song.beatsteppro");
    pattern = transferFromBsp(project, 6);
    EXPECT_TRUE(pattern.warnings.isEmpty());

    // Its hits are the project's own: every step on of tracks 1..4 below the pattern length.
    size_t expected = 0;
    // The expected count is taken from the project's raw text values, independently of the reader.
    // Tracks and steps count from 1 in these keys.
    for (int t = 1; t <= 4; ++t)
        for (int s = 1; s <= std::stoi(steps); ++s)
            if (bspMember(members, "26_105_7_" + std::to_string(t) + "_" + std::to_string(s)) != "0")
                ++expected;
    EXPECT_EQ(pattern.notes.size(), expected);
    const auto stepLength = pattern.length / std::stoi(steps);
    // Each note is traced back to its raw entries. Dividing the start by the step length gives the
    // step from 0, so a note starting at twice the step length belongs to key step 3. Rounding
    // before the cast matters, as a quotient of 1.9999 would otherwise be cut to 1.
    for (const auto& note : pattern.notes)
    {
        const auto stepKey = std::to_string(note.track + 1) + "_" +
                             std::to_string(static_cast<int>(std::round(note.start / stepLength)) + 1);
        EXPECT_EQ(note.velocity, std::stoi(bspMember(members, "26_106_7_" + stepKey))) << stepKey;
        // The gate is a percentage of the step, with the same floor of 0.001 as for gate 0.
        EXPECT_DOUBLE_EQ(note.length,
                         std::max(stepLength * std::stoi(bspMember(members, "26_107_7_" + stepKey)) * 0.01, 0.001));
    }
}

TEST(TransferFromLive, OneTrackPerPitch)
{
    // Pitch 38 comes first in the clip and so becomes track 0, ahead of the lower 36: tracks
    // follow first appearance and not pitch. The third note reuses track 0. The extra members "id"
    // and "snapshot" do no harm.
    const auto pattern = transferFromLive(replyData(
        R"({"name": "Clip 1", "duration": 4, "notes": [[38, 0, 0.25, 100], [36, 0.5, 0.5, 90], [38, 1.0, 0.125, 1]],
            "id": "c7", "snapshot": "x"})"));
    EXPECT_EQ(pattern.name, "Clip 1");
    EXPECT_DOUBLE_EQ(pattern.length, 4.0);
    ASSERT_EQ(pattern.tracks.size(), 2u);
    EXPECT_EQ(pattern.tracks[0].id, "midi-38");
    EXPECT_EQ(pattern.tracks[0].label, "MIDI note 38");
    EXPECT_EQ(pattern.tracks[0].note, 38);
    EXPECT_TRUE(pattern.tracks[0].role.isEmpty());
    EXPECT_EQ(pattern.tracks[1].id, "midi-36");
    ASSERT_EQ(pattern.notes.size(), 3u);
    expectNote(pattern.notes[0], 0, 0.0, 0.25, 100, 38);
    expectNote(pattern.notes[1], 1, 0.5, 0.5, 90, 36);
    expectNote(pattern.notes[2], 0, 1.0, 0.125, 1, 38);
    EXPECT_TRUE(pattern.warnings.isEmpty());

    // A clip without notes still gets one track on note 36, because a pattern without any track is
    // refused.
    const auto empty = transferFromLive(replyData(R"({"name": "Empty", "duration": 4, "notes": []})"));
    ASSERT_EQ(empty.tracks.size(), 1u);
    EXPECT_EQ(empty.tracks[0].id, "midi-36");
    EXPECT_EQ(empty.tracks[0].label, "MIDI note 36");
    EXPECT_EQ(empty.tracks[0].note, 36);
    EXPECT_TRUE(empty.notes.empty());
}

// Rows start an eighth of a quarter note apart. The 769th starts at 96, inside the duration of
// 100, so only the number of rows can decide the outcome.
std::string rowsOf(int count)
{
    std::string rows;
    for (int i = 0; i < count; ++i)
        rows += (i > 0 ? ", " : "") + std::string("[36, ") + std::to_string(i * 0.125) + ", 0.1, 100]";
    return rows;
}

TEST(TransferFromLive, Refusals)
{
    const std::string rowRefusal = "Invalid Live MIDI note row.";
    const std::string valueRefusal = "Invalid Live MIDI pitch or velocity.";
    const std::string clipRefusal = "Read a Live MIDI clip first.";

    // The row's shape is checked first, then pitch and velocity, which must be whole numbers in
    // range and not text. Starts, lengths and durations given as text are not converted either;
    // they end in the pattern's own refusals. The pair of 769 and 768 rows marks the limit for
    // notes.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"duration": 4, "notes": [[36.5, 0, 0.25, 100]]})", valueRefusal},
        {R"({"duration": 4, "notes": [[128, 0, 0.25, 100]]})", valueRefusal},
        {R"({"duration": 4, "notes": [[-1, 0, 0.25, 100]]})", valueRefusal},
        {R"({"duration": 4, "notes": [["36", 0, 0.25, 100]]})", valueRefusal},
        {R"({"duration": 4, "notes": [[36, 0, 0.25, 0]]})", valueRefusal},
        {R"({"duration": 4, "notes": [[36, 0, 0.25, 127.5]]})", valueRefusal},
        {R"({"duration": 4, "notes": [[36, 0, 0.25]]})", rowRefusal},
        {R"({"duration": 4, "notes": [[36, 0, 0.25, 100, 1]]})", rowRefusal},
        {R"({"duration": 4, "notes": [{"pitch": 36}]})", rowRefusal},
        {R"({"duration": 4})", clipRefusal},
        {R"({"duration": 4, "notes": {}})", clipRefusal},
        {"{\"duration\": 100, \"notes\": [" + rowsOf(769) + "]}", clipRefusal},
        {"{\"duration\": 100, \"notes\": [" + rowsOf(768) + "]}", "(no error)"},
        {R"({"duration": 4, "notes": [[36, "0", 0.25, 100]]})", "Invalid source note."},
        {R"({"duration": 4, "notes": [[36, 0, "0.25", 100]]})", "Invalid source note."},
        {R"({"duration": 0, "notes": []})", "Use a pattern of up to 128 quarter notes."},
        {R"({"duration": "4", "notes": []})", "Use a pattern of up to 128 quarter notes."},
        {R"({"notes": []})", "Use a pattern of up to 128 quarter notes."},
        {R"({"duration": 128.5, "notes": []})", "Use a pattern of up to 128 quarter notes."},
    };

    for (const auto& [data, message] : cases)
        EXPECT_EQ(errorOf([&data = data] { (void)transferFromLive(replyData(data)); }), message) << data;
}

// The inputs that give a source a hit the note model cannot hold: each such hit is left out and
// counted, with one warning, and every other hit of the pattern is kept.
TEST(TransferSources, AHitThePatternCannotHoldIsLeftOutAndEveryOtherIsKept)
{
    // Returns a function that converts only when called, so an error arises inside the check in
    // the loop and not while the table is built. The change is captured by value because it runs
    // later. Two plain hits on tracks 0 and 1 are the ones that must survive.
    const auto rytm = [](auto change)
    {
        return [change]
        {
            auto native = emptyPattern(31);
            addTrig(native, 0, 0, 110, 14);
            addTrig(native, 1, 4, 100, 14);
            change(native);
            return transferFromRytm(throughTheCodec(native), "A01");
        };
    };
    // A Rytm grid draft turns on steps whose other bytes stay as the pattern holds them.
    const auto drafted = [](NativePattern& native, int track, int step)
    {
        auto draft = native.draft();
        // The draft stores one character per step in rows of 64, with track 11 first and track 0
        // last. Track 2, step 8 is therefore at (11 - 2) * 64 + 8 = 584.
        draft[static_cast<size_t>((11 - track) * 64 + step)] = '1';
        native.applyDraft(draft);
    };
    // As with the Rytm helper, two plain hits on tracks 0 and 1 come first and the tested step is
    // added to them.
    const auto bsp = [](std::vector<DrumStep> steps)
    {
        return [steps]
        {
            auto draft = drumSlotDraft(0, {{0, 0}, {1, 4}});
            editDrumSteps(draft, 0, steps);
            return transferFromBsp(draft, 0);
        };
    };
    // The extra row is appended as text after two valid rows, so it must itself be valid JSON.
    const auto live = [](const char* extraRow)
    {
        return [extraRow]
        {
            return transferFromLive(replyData(std::string(R"({"name": "Clip", "duration": 4, "notes": [)") +
                                              "[36, 0, 0.25, 100], [38, 1, 0.25, 90], " + extraRow + "]}"));
        };
    };

    struct Case
    {
        const char* name;
        std::function<TransferPattern()> convert;
        // Notes expected in the pattern, the two plain hits included.
        size_t kept;
        int leftOut;
    };
    // Offsets are applied before a hit is judged. A trig on step 15 that is 23/96 late starts at
    // 3.75 + 0.24 = 3.99, still below 4, and one on step 0 that is as early wraps to about 3.76.
    // Neither is lost. A drafted step 40 lies beyond the 16 steps played and is not even counted
    // as left out.
    const Case cases[] = {
        {"a Rytm trig of velocity 0", rytm([](NativePattern& n) { addTrig(n, 2, 8, 0, 14); }), 2, 1},
        {"a drafted Rytm step whose velocity is 0",
         rytm(
             [&](NativePattern& n)
             {
                 // The step's velocity byte is set before the draft switches the step on, and the
                 // draft leaves that byte alone, so the hit arrives with velocity 0.
                 trackByte(n, 2, NativePattern::Offset::velocity + 8) = 0;
                 drafted(n, 2, 8);
             }),
         2, 1},
        {"a drafted Rytm step on a track of default velocity 0",
         rytm(
             [&](NativePattern& n)
             {
                 // The value 0xFF makes the step use its track's default velocity, which the next
                 // line sets to 0. The hit ends up silent by this indirect way too.
                 trackByte(n, 3, NativePattern::Offset::velocity + 2) = 0xFF;
                 trackByte(n, 3, NativePattern::Offset::defaultVelocity) = 0;
                 drafted(n, 3, 2);
             }),
         2, 1},
        {"a drafted Rytm step past the pattern's 16 steps is no hit of it",
         rytm([&](NativePattern& n) { drafted(n, 0, 40); }), 2, 0},
        {"a Rytm trig on the last step, 23/96 late, stays inside",
         rytm([](NativePattern& n) { addTrig(n, 2, 15, 100, 14, 23); }), 3, 0},
        {"a Rytm trig on the first step, 23/96 early, plays at the loop's end",
         rytm([](NativePattern& n) { addTrig(n, 2, 0, 100, 14, -23); }), 3, 0},
        {"a BeatStep Pro step of gate 0 is a short hit", bsp({{2, 8, 100, 0}}), 3, 0},
        {"a Live note at the clip's end", live("[40, 4, 0.25, 100]"), 2, 1},
        {"a Live note past the clip's end", live("[40, 6.5, 0.25, 100]"), 2, 1},
        {"a Live note before the clip's start", live("[40, -0.5, 0.25, 100]"), 2, 1},
        {"a Live note of length 0", live("[40, 2, 0, 100]"), 2, 1},
        {"a Live note longer than a pattern can be", live("[40, 2, 200, 100]"), 2, 1},
    };
    for (const auto& c : cases)
    {
        // Failures below name the table row, which the plain comparisons would not show.
        SCOPED_TRACE(c.name);
        TransferPattern pattern;
        ASSERT_EQ(errorOf([&] { pattern = c.convert(); }), "(no error)");
        EXPECT_EQ(pattern.notes.size(), c.kept);
        EXPECT_EQ(pattern.leftOut, c.leftOut);
        const juce::String leftOutWarning =
            "1 source hits outside the loop, or without length or velocity, are left out.";
        // The warning must be there when a hit was left out and absent otherwise, so both
        // directions are checked.
        EXPECT_EQ(pattern.warnings.contains(leftOutWarning), c.leftOut == 1) << pattern.warnings.joinIntoString("|");
        // The first two notes are read by index from here on, so a shorter list has to stop the
        // test.
        ASSERT_GE(pattern.notes.size(), 2u);
        EXPECT_EQ(pattern.notes[0].start, 0.0) << "the other hits are kept";
        // Leaving the hit out has to make the pattern valid; keeping it would have the whole
        // pattern refused.
        EXPECT_NO_THROW(pattern.validate());

        // The report of a copy counts the left-out hit as skipped, beside the hits of a skipped
        // track, and the text says both.
        std::vector<int> mapping(pattern.tracks.size(), 0);
        // The track of the second note is skipped and holds just that one hit. For the Live note
        // at the clip's end this gives 1 copied and 2 skipped: one from the track and one left out
        // by the reader.
        mapping[static_cast<size_t>(pattern.notes[1].track)] = -1;
        const auto report = reportFor(pattern, mapping);
        EXPECT_EQ(report.copied, static_cast<int>(c.kept) - 1);
        EXPECT_EQ(report.skipped, 1 + c.leftOut);
        EXPECT_TRUE(report.text().startsWith(juce::String(report.copied) + " notes copied, " +
                                             juce::String(report.skipped) + " skipped"))
            << report.text();
        // This warning counts only the hits on skipped tracks. The left-out hit has its own
        // warning and must not raise the number here.
        EXPECT_TRUE(report.warnings.contains("1 hits on skipped tracks will be omitted.")) << report.text();
    }
}

} // namespace
} // namespace kestrova::tamberlin::test::transfer_sources_test
