/*
 * Checks the three writers that turn a TransferPattern, whose times are in quarter notes, into a
 * Live clip object, a BeatStep Pro draft or a Rytm pattern. The two hardware writers also take a
 * mapping with one destination track per source track, -1 to skip it. They choose a step grid or
 * speed from the loop length and the hits, and return the result with a report of what was copied,
 * skipped, moved or shortened. Grid tests fix that choice and its rounding, refusal tests fix the
 * messages, and round trips read a written pattern back into the model and compare the notes.
 */
#include "transfer/copy/TransferDestinations.h"

#include "platform/Json.h"
#include "transfer/copy/PatternConversion.h"
#include "transfer/copy/TransferMapping.h"
#include "transfer/copy/TransferSources.h"

#include "platform/ExactlyEqual.h"
#include "tests/support/BspProjectFixture.h"
#include "tests/support/ErrorText.h"
#include "tests/transfer/RytmFixtures.h"
#include "tests/transfer/copy/TransferFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::tamberlin::test::transfer_destinations_test
{
namespace
{

// One track per destination track index 0..count-1, so a mapping is the identity.
TransferPattern drumPattern(double length, int tracks = 1)
{
    // Track i has MIDI note 36 + i, which is also the note of destination track i on the BSP, so a
    // mapping by note and the identity agree.
    std::vector<TransferTrack> list;
    for (int i = 0; i < tracks; ++i)
        list.push_back(trackOf("src-" + juce::String(i), 36 + i));
    return patternOn(std::move(list), length);
}

// The index is the source track and the value the destination track.
std::vector<int> identity(const TransferPattern& pattern)
{
    std::vector<int> mapping;
    for (size_t i = 0; i < pattern.tracks.size(); ++i)
        mapping.push_back(static_cast<int>(i));
    return mapping;
}

// A whole MCC project holding every DRUM pattern, as the destination of hardware copies.
const BspProjectDraft& wholeProject()
{
    // The text is declared first because the draft is imported from a view of it. Both are built
    // on the first call and then shared between tests, so the writers must work on a copy.
    static const auto text = mccText(fullBspMembers(5));
    static const auto draft = BspProjectDraft::import(std::string_view(text), "song.beatsteppro");
    return draft;
}

int valueOf(const BspProjectDraft& draft, const juce::String& key)
{
    // A missing key gives -1000, which no expected value equals, so the comparison fails with a
    // readable number instead of an exception.
    return draft.value(key.toStdString()).value_or(-1000);
}

// The steps of one DRUM track that are on.
std::vector<int> onSteps(const BspProjectDraft& draft, int slot, int track)
{
    // All 64 steps are looked at, whatever the pattern's length, so a stray step past its end
    // shows as well. A missing key counts as on, because -1000 is not 0.
    std::vector<int> steps;
    for (int s = 0; s < 64; ++s)
        if (valueOf(draft, drumKey(slot, 105, track, s)) != 0)
            steps.push_back(s);
    return steps;
}

TEST(TransferToLive, ClipObjectInNoteOrder)
{
    auto pattern = patternOn({trackOf("a", 36), trackOf("b", 38)});
    pattern.name = "Groove";
    addHit(pattern, 1, 0.5, 0.25, 90);
    addHit(pattern, 0, 0.0, 1.0, 100);
    addHit(pattern, 0, 1.0, 0.125, 1, 40); // its own pitch
    // Notes keep the order they were added in: the hit at 0.5 stays before the one at 0.0. The
    // third hit carries its own pitch 40, which wins over its track's note 36.
    const auto clip = transferToLive(pattern);
    EXPECT_EQ(
        JsonText::write(clip),
        R"({"name": "Groove", "duration": 4.0, "notes": [[38, 0.5, 0.25, 90], [36, 0.0, 1.0, 100], [40, 1.0, 0.125, 1]]})");
    // Pitch and velocity must stay integers in the object; the expected text shows the times as
    // 4.0 or 0.5 and these without a point.
    EXPECT_TRUE(clip["notes"][0][0].isInt());
    EXPECT_TRUE(clip["notes"][0][3].isInt());
}

TEST(TransferToLive, Refusals)
{
    // A duplicate is the same note at the same start. Both tracks play note 36 at 0.0, so they
    // clash; moving one hit to 0.5 below is enough to pass.
    auto same = patternOn({trackOf("a", 36), trackOf("b", 36)});
    addHit(same, 0, 0.0);
    addHit(same, 1, 0.0);
    EXPECT_EQ(errorOf([&] { (void)transferToLive(same); }),
              "Two source tracks produce duplicate Live MIDI notes. Adjust the mapping first.");
    same.notes[1].start = 0.5;
    const auto clip = transferToLive(same);
    EXPECT_EQ(JsonText::write(clip["notes"]), "[[36, 0.0, 0.25, 100], [36, 0.5, 0.25, 100]]");

    // A track note of -1 means none is chosen. It stops the copy as soon as a hit on that track
    // has no pitch of its own.
    auto noNote = patternOn({trackOf("a", 36), trackOf("b", -1)});
    addHit(noNote, 0, 0.0);
    addHit(noNote, 1, 1.0);
    EXPECT_EQ(errorOf([&] { (void)transferToLive(noNote); }), "Choose a MIDI note for each copied track.");
    noNote.notes[1].pitch = 50; // a hit with its own pitch needs no track note
    EXPECT_EQ(errorOf([&] { (void)transferToLive(noNote); }), "(no error)");

    // The pitch set above already satisfies the note check, so the length is what gets refused
    // here.
    noNote.length = 200.0;
    EXPECT_EQ(errorOf([&] { (void)transferToLive(noNote); }), "Use a pattern of up to 128 quarter notes.");
}

// The expected step count follows from the other fields: length times 2^division, times 1.5 for a
// triplet grid. A loop of 20 quarter notes on eighth triplets has 20 * 2 * 1.5 = 60 steps.
// `quantized` counts the hits that had to move.
struct BspGridCase
{
    const char* what;
    double length;
    std::vector<double> starts;
    int division;
    int triplet;
    int steps;
    int quantized;
};

TEST(TransferToBsp, GridChoice)
{
    const double third = 1.0 / 3.0;
    // A grid is usable when the loop is a whole number of steps, at most 64, and no hit rounds to
    // the step count. Among those the smallest timing error wins. The hit at 3.9 shows the last
    // rule: on sixteenths it is at 15.6 and would round to step 16 of 16, while on thirty-second
    // triplets 46.8 becomes step 47 of 48.
    const std::vector<BspGridCase> cases{
        {"sixteenths", 4.0, {0.0, 0.25, 0.75, 3.75}, 2, 0, 16, 0},
        {"sixteenth triplets", 4.0, {0.0, 1.0 / 6.0, third, 3.5}, 2, 1, 24, 0},
        {"thirty-seconds", 4.0, {0.0, 0.125, 2.375}, 3, 0, 32, 0},
        {"thirty-second triplets", 4.0, {1.0 / 12.0, 1.0}, 3, 1, 48, 0},
        {"eighths in a loop too long for finer grids", 20.0, {0.5, 1.5, 19.5}, 1, 0, 40, 0},
        {"eighth triplets in a long loop", 20.0, {third, 2 * third}, 1, 1, 60, 0},
        {"quarters in a loop too long for eighths", 40.0, {1.0, 2.0, 39.0}, 0, 0, 40, 0},
        {"quarter triplets", 40.0, {2 * third, 4 * third}, 0, 1, 60, 0},
        {"a tie goes to the earlier grid", 4.0, {0.0, 1.0, 2.0, 3.0}, 2, 0, 16, 0},
        {"three quarter notes", 3.0, {0.0, 2.75}, 2, 0, 12, 0},
        {"the longest loop", 64.0, {0.0, 63.0}, 0, 0, 64, 0},
        {"the least error wins when nothing fits exactly", 4.0, {0.1}, 3, 1, 48, 1},
        {"a hit rounding to the end of the sixteenths takes another grid", 4.0, {3.9}, 3, 1, 48, 1},
        {"an empty loop takes the first usable grid", 20.0, {}, 1, 0, 40, 0},
    };

    for (const auto& c : cases)
    {
        auto pattern = drumPattern(c.length);
        for (const auto start : c.starts)
            addHit(pattern, 0, start);

        const auto result = transferToBsp(pattern, wholeProject(), 3, identity(pattern));
        EXPECT_EQ(valueOf(result.draft, drumKey(3, 98)), c.division) << c.what;
        EXPECT_EQ(valueOf(result.draft, drumKey(3, 101)), c.triplet) << c.what;
        EXPECT_EQ(valueOf(result.draft, drumKey(3, 99)), c.steps) << c.what;
        EXPECT_EQ(result.report.quantized, c.quantized) << c.what;
        EXPECT_EQ(result.report.copied, static_cast<int>(c.starts.size())) << c.what;
        // Counting the steps that are on catches hits that merged, which the copied count alone
        // would not show.
        EXPECT_EQ(onSteps(result.draft, 3, 0).size(), c.starts.size()) << c.what;
    }

    // 65 quarter notes need more than 64 steps even on the coarsest grid. 4.1 and 0.1 are not a
    // whole number of steps on any grid: at twelve steps per quarter note they come to 49.2 and
    // 1.2.
    for (const auto length : {65.0, 4.1, 0.1})
    {
        auto pattern = drumPattern(length);
        EXPECT_EQ(errorOf([&] { (void)transferToBsp(pattern, wholeProject(), 3, identity(pattern)); }),
                  "The source loop cannot fit a BSP pattern of 1\xE2\x80\x93"
                  "64 steps.")
            << length;
    }

    // A hit just before the end rounds to the step count on every grid.
    auto late = drumPattern(4.0);
    // Even on the finest grid the hit is at 3.99 * 12 = 47.88, which rounds to 48, one past the
    // last step.
    addHit(late, 0, 3.99);
    EXPECT_EQ(errorOf([&] { (void)transferToBsp(late, wholeProject(), 3, identity(late)); }),
              "The source loop cannot fit a BSP pattern of 1\xE2\x80\x93"
              "64 steps.");
}

TEST(TransferToBsp, HalvesRoundAwayFromZero)
{
    // On the one-quarter-note grid (the only one a 64-quarter-note loop fits), a hit 2.5 steps
    // in lands on step 3, and a gate of 2.5 percent becomes 3.
    auto pattern = drumPattern(64.0);
    // Rounding halves to even would send 2.5 to step 2, onto the next hit, and the copy would be
    // refused as a collision.
    addHit(pattern, 0, 2.5, 0.025);
    addHit(pattern, 0, 2.0, 1.0);
    const auto result = transferToBsp(pattern, wholeProject(), 0, identity(pattern));
    EXPECT_EQ(valueOf(result.draft, drumKey(0, 98)), 0);
    EXPECT_EQ(valueOf(result.draft, drumKey(0, 101)), 0);
    EXPECT_EQ(onSteps(result.draft, 0, 0), (std::vector<int>{2, 3}));
    EXPECT_EQ(valueOf(result.draft, drumKey(0, 107, 0, 3)), 3);
    // One start moved by half a step and one gate went from 2.5 to 3 percent; the other hit fits
    // exactly in both.
    EXPECT_EQ(result.report.quantized, 1);
    EXPECT_EQ(result.report.lengthsAdjusted, 1);

    // Two sixteenths apart on a loop only the sixteenth grid fits: the hit 2.5 steps in goes to
    // step 3, next to the one on step 2, instead of colliding with it.
    auto close = drumPattern(16.0);
    addHit(close, 0, 0.25);
    addHit(close, 0, 0.5);
    addHit(close, 0, 0.625);
    const auto sixteenths = transferToBsp(close, wholeProject(), 0, identity(close));
    EXPECT_EQ(valueOf(sixteenths.draft, drumKey(0, 98)), 2);
    EXPECT_EQ(onSteps(sixteenths.draft, 0, 0), (std::vector<int>{1, 2, 3}));
}

TEST(TransferToBsp, StepsGatesAndReport)
{
    auto pattern = drumPattern(4.0, 3);
    addHit(pattern, 0, 0.0, 0.125, 127); // gate 50, exact
    addHit(pattern, 1, 1.0, 2.0, 1);     // gate 100, shortened
    addHit(pattern, 2, 2.0, 0.001, 64);  // gate 0
    addHit(pattern, 2, 3.0, 0.3, 70);    // gate 120 clamped to 100
    pattern.warnings.add("1 BSP step shifts are quantized to the step grid.");
    // Source tracks 0 and 1 go to destination tracks 4 and 15, and the third is skipped with both
    // of its hits.
    const auto result = transferToBsp(pattern, wholeProject(), 6, {4, 15, -1});

    EXPECT_EQ(onSteps(result.draft, 6, 4), (std::vector<int>{0}));
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 107, 4, 0)), 50);
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 106, 4, 0)), 127);
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 105, 4, 0)), 127);
    EXPECT_EQ(onSteps(result.draft, 6, 15), (std::vector<int>{4}));
    // A gate is a percentage of one step and ends at 100. Two quarter notes are eight sixteenths,
    // so the note is cut to one full step.
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 107, 15, 4)), 100);
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 106, 15, 4)), 1);

    // Every other step is off and on its step; the pattern plays forward and flat.
    for (int track = 0; track < 16; ++track)
    {
        if (track != 4 && track != 15)
        {
            EXPECT_TRUE(onSteps(result.draft, 6, track).empty()) << track;
        }
        // The step count is written for all 16 tracks, also for those that receive no hits.
        EXPECT_EQ(valueOf(result.draft, drumKey(6, 99, track)), 16);
        for (int s = 0; s < 64; ++s)
            EXPECT_EQ(valueOf(result.draft, drumKey(6, 104, track, s)), 50);
    }
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 97)), 0);
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 80)), 0);
    EXPECT_EQ(valueOf(result.draft, drumKey(6, 100)), 50);

    EXPECT_EQ(result.report.copied, 2);
    EXPECT_EQ(result.report.skipped, 2);
    EXPECT_EQ(result.report.quantized, 0);
    // Hits that are copied are the ones measured: the skipped track's lengths would need adjusting
    // too but do not count.
    EXPECT_EQ(result.report.lengthsAdjusted, 1);
    // The order is fixed: the counts, leaving out those that are zero, then the warnings the
    // pattern brought along, the omitted hits, and last what the copy replaces.
    EXPECT_EQ(result.report.text(), "2 notes copied, 2 skipped, 1 note lengths adjusted\n"
                                    "1 BSP step shifts are quantized to the step grid.\n"
                                    "2 hits on skipped tracks will be omitted.\n"
                                    "Replaces the destination drum pattern. BSP MIDI note assignments are retained.");

    // Only the destination pattern changed; the drum notes and the other patterns are kept.
    for (const auto& [key, value] : result.draft.edits())
    {
        // Keys count patterns from 1 while slots count from 0, so each edit for slot 6 must have 7
        // as its third part.
        const auto parts = juce::StringArray::fromTokens(juce::String(key), "_", "");
        EXPECT_TRUE(parts[0] == "26" && parts[2] == "7") << key;
    }
    EXPECT_EQ(bspTransferTracks(result.draft)[4].note, bspTransferTracks(wholeProject())[4].note);
    // The shared project has no edits after the copy, so the writer changed a draft of its own.
    EXPECT_TRUE(wholeProject().edits().empty());
}

TEST(TransferToBsp, SwingIsResetOnlyWhereTheProjectHasIt)
{
    auto pattern = drumPattern(4.0);
    addHit(pattern, 0, 0.0);

    auto members = fullBspMembers(8);
    // This is the swing entry of slot 1, whose pattern number in the key is 2.
    removeBspMember(members, "26_100_2");
    const auto text = mccText(members);
    const auto noSwing = BspProjectDraft::import(std::string_view(text), "song.beatsteppro");
    const auto result = transferToBsp(pattern, noSwing, 1, {0});
    // A project without the entry must not gain one, neither in the draft nor in the exported
    // text.
    EXPECT_FALSE(result.draft.value("26_100_2").has_value());
    EXPECT_EQ(result.draft.exportBytes().find("\"26_100_2\""), std::string::npos);

    auto swung = drumSlotDraft(1);
    (void)swung.edit(drumKey(1, 100), 70);
    // Where the entry exists, the 70 goes back to 50, because the copied hits are meant to play
    // straight.
    EXPECT_EQ(valueOf(transferToBsp(pattern, swung, 1, {0}).draft, drumKey(1, 100)), 50);
}

TEST(TransferToBsp, Refusals)
{
    auto pattern = drumPattern(4.0, 2);
    // On the finest grid the second hit is at 1.01 * 12 = 12.12, so both round to step 12.
    addHit(pattern, 0, 1.0);
    addHit(pattern, 0, 1.01);
    const std::string collision = "Two hits land on the same BSP track/step. Change the mapping or source timing.";
    EXPECT_EQ(errorOf([&] { (void)transferToBsp(pattern, wholeProject(), 0, {0, 1}); }), collision);

    auto twoTracks = drumPattern(4.0, 2);
    addHit(twoTracks, 0, 1.0);
    addHit(twoTracks, 1, 1.0);
    // The mapping may send two source tracks to one destination. It is refused here because their
    // hits meet on one step, and passes below with separate destinations.
    EXPECT_EQ(errorOf([&] { (void)transferToBsp(twoTracks, wholeProject(), 0, {5, 5}); }), collision);
    EXPECT_EQ(errorOf([&] { (void)transferToBsp(twoTracks, wholeProject(), 0, {5, 6}); }), "(no error)");

    // The grid with the least error is taken even when its steps collide.
    auto crowded = drumPattern(4.0);
    // Both hits lie 0.01 from the sixteenth at 0.25. Sixteenth triplets would keep them apart on
    // steps 1 and 2 but miss each by about 0.073, so the smaller error wins and the copy is
    // refused.
    addHit(crowded, 0, 0.24);
    addHit(crowded, 0, 0.26);
    EXPECT_EQ(errorOf([&] { (void)transferToBsp(crowded, wholeProject(), 0, {0}); }), collision);

    EXPECT_EQ(errorOf(
                  [&] {
                      (void)transferToBsp(twoTracks, wholeProject(), 0, {-1, -1});
                  }),
              "Map at least one source track before copying.");
    for (const auto slot : {-1, 16})
        EXPECT_EQ(errorOf(
                      [&] {
                          (void)transferToBsp(twoTracks, wholeProject(), slot, {0, 1});
                      }),
                  "Choose a destination BSP pattern from 1 to 16.");
    // There has to be one entry for each source track; a missing one is not taken as skipped.
    EXPECT_EQ(errorOf([&] { (void)transferToBsp(twoTracks, wholeProject(), 0, {0}); }), "Track mapping is incomplete.");
    EXPECT_EQ(errorOf(
                  [&] {
                      (void)transferToBsp(twoTracks, wholeProject(), 0, {0, 16});
                  }),
              "Invalid destination track mapping.");

    // A draft without the destination pattern refuses with the draft's own message.
    EXPECT_EQ(errorOf(
                  [&] {
                      (void)transferToBsp(twoTracks, drumSlotDraft(2), 0, {0, 1});
                  }),
              "Invalid BSP editor selection");

    // An empty pattern writes an empty pattern.
    const auto empty = transferToBsp(drumPattern(4.0), wholeProject(), 0, {0});
    EXPECT_EQ(valueOf(empty.draft, drumKey(0, 99)), 16);
    for (int track = 0; track < 16; ++track)
        EXPECT_TRUE(onSteps(empty.draft, 0, track).empty());
    EXPECT_EQ(empty.report.text(),
              "0 notes copied\nReplaces the destination drum pattern. BSP MIDI note assignments are retained.");
}

// The draft a device holds after the writes of a copy: the base with every written block's values.
BspProjectDraft afterWrites(const BspProjectDraft& base, const BspProjectDraft& target, int slot)
{
    // Only values found in the parsed writes are set, so a change in the target that no write
    // carries stays missing here and shows when the pattern is read back.
    auto device = base;
    for (const auto& write : bsp::patternWrites(base, target, slot, false, 2))
    {
        const auto parsed = bsp::parseBlockWrite(write.write);
        // A GoogleTest ASSERT can only be used in a function that returns void. This one returns a
        // draft, so the check is an EXPECT and the loop skips a write it cannot parse.
        EXPECT_TRUE(parsed.has_value());
        if (!parsed)
            continue;
        const auto keys = parsed->first.keys();
        // Keys and values of a block run in parallel: value i belongs to key i.
        for (size_t i = 0; i < keys.size(); ++i)
            device.set(juce::String(keys[i]), parsed->second[i]);
    }
    return device;
}

TEST(TransferRoundTrip, BspDrumPatternThroughTheModel)
{
    // A pattern made in the editor on the preview draft: sixteenth triplets, gates, one shift.
    auto source =
        drumSlotDraft(1, {{0, 0, 120, 50}, {0, 5, 30, 100}, {3, 2, 90, 25, 49}, {7, 11, 64, 0}, {15, 23, 1, 75}});
    (void)applyBspEdits(source, {{drumKey(1, 101), 1}, {drumKey(1, 100), 55}});
    (void)source.edit(drumKey(1, 99), 24);

    // 24 steps of a sixth of a quarter note make the length of 4.0.
    const auto pattern = transferFromBsp(source, 1);
    EXPECT_DOUBLE_EQ(pattern.length, 4.0);
    const auto destination = bspTransferTracks(wholeProject());
    const auto mapping = defaultTransferMapping(pattern, destination);
    // Default mapping goes by MIDI note, and the notes agree track by track between the two
    // drafts.
    EXPECT_EQ(mapping, identity(pattern));

    const auto result = transferToBsp(pattern, wholeProject(), 9, mapping);
    EXPECT_EQ(result.report.copied, 5);
    // The one shifted hit was already put on its step when it was read, with a warning, so the
    // writer finds nothing to move.
    EXPECT_EQ(result.report.quantized, 0);
    EXPECT_EQ(result.report.lengthsAdjusted, 1); // the gate of 0 was read as a length of 0.001
    EXPECT_EQ(result.report.warnings,
              juce::StringArray({"1 BSP step shifts are quantized to the step grid.",
                                 "BSP swing is not reproduced in the static note snapshot.",
                                 "Replaces the destination drum pattern. BSP MIDI note assignments are retained."}));

    // The block writes carry the pattern: read back from the device, it is the same pattern.
    const auto device = afterWrites(wholeProject(), result.draft, 9);
    const auto back = transferFromBsp(device, 9);
    EXPECT_DOUBLE_EQ(back.length, pattern.length);
    ASSERT_EQ(back.notes.size(), pattern.notes.size());
    const auto stepLength = pattern.length / 24;
    for (size_t i = 0; i < back.notes.size(); ++i)
    {
        EXPECT_EQ(back.notes[i].track, pattern.notes[i].track);
        EXPECT_DOUBLE_EQ(back.notes[i].start, pattern.notes[i].start);
        EXPECT_EQ(back.notes[i].velocity, pattern.notes[i].velocity);
        // A gate of 0 stood for the shortest length, which is 1 percent of a step on the way back.
        const auto expected =
            exactlyEqual(pattern.notes[i].length, 0.001) ? stepLength * 0.01 : pattern.notes[i].length;
        // Lengths pass through a percentage and back, hence the small tolerance. The gate of 0 is
        // the exception: its 0.001 is 0.6 percent of a step here, which rounds to 1.
        EXPECT_NEAR(back.notes[i].length, expected, 1e-12) << i;
    }
    EXPECT_EQ(valueOf(device, drumKey(9, 107, 7, 11)), 1);
    // What the model cannot carry is gone: the shift is on its step and the swing is none.
    EXPECT_TRUE(back.warnings.isEmpty());
    EXPECT_EQ(valueOf(device, drumKey(9, 101)), 1);
    EXPECT_EQ(valueOf(device, drumKey(9, 98)), 2);
    for (int step = 0; step < 24; ++step)
    {
        EXPECT_EQ(valueOf(device, drumKey(9, 104, 3, step)), 50) << step;
        // Track 3 has its one hit on step 2, so every other step in this range must be off.
        EXPECT_EQ(valueOf(device, drumKey(9, 105, 3, step)) != 0, step == 2) << step;
    }
}

// The expected step count is the length times the steps per quarter note of the speed code. The
// cases show 8, 6, 4, 3, 2, 1 and 0.5 for codes 0 to 6, so 20 quarter notes at code 3 take 60
// steps.
struct RytmSpeedCase
{
    const char* what;
    double length;
    std::vector<double> starts;
    int code;
    int steps;
    int quantized;
};

TEST(TransferToRytm, SpeedChoice)
{
    const double third = 1.0 / 3.0;
    // Code 2 is kept while it fits, since micro-timing can hold hits between its steps. Dense hits
    // of one track force a finer speed: 0.125 and 0.25 are at 0.5 and 1.0 steps, both round to
    // step 1, and a step holds one trig per track.
    const std::vector<RytmSpeedCase> cases{
        {"sixteenths at speed 1", 4.0, {0.0, 0.25, 1.75, 3.75}, 2, 16, 0},
        {"sixteenth triplets of one track", 4.0, {0.0, 1.0 / 6.0, third, 0.5}, 1, 24, 0},
        {"thirty-seconds of one track", 4.0, {0.0, 0.125, 0.25, 0.375}, 0, 32, 0},
        {"a loop too long for 64 steps at speed 1", 20.0, {0.0, 19.0}, 3, 60, 0},
        {"eighths in 32 quarter notes", 32.0, {0.5, 31.5}, 4, 64, 0},
        {"64 quarter notes", 64.0, {1.0, 63.0}, 5, 64, 0},
        {"128 quarter notes", 128.0, {2.0, 126.0}, 6, 64, 0},
        {"a tie goes to the earlier speed", 4.0, {0.0, 1.0, 2.0}, 2, 16, 0},
        {"eighth triplets use micro-timing", 4.0, {third, 2 * third, 1.0 + third}, 2, 16, 0},
        {"sixteen quarter notes", 16.0, {0.0, 15.75}, 2, 64, 0},
        {"half a quarter note", 0.5, {0.25}, 2, 2, 0},
        {"an empty loop takes the first usable speed", 20.0, {}, 3, 60, 0},
        {"off the micro-timing grid", 4.0, {0.26}, 2, 16, 1},
    };

    const auto templatePattern = emptyPattern(31);

    for (const auto& c : cases)
    {
        auto pattern = drumPattern(c.length);
        for (const auto start : c.starts)
            addHit(pattern, 0, start);

        const auto result = transferToRytm(pattern, templatePattern, {0});
        const auto& raw = result.pattern.raw;
        EXPECT_EQ(raw[NativePattern::Offset::masterSpeed], c.code) << c.what;
        // The length takes two bytes with the high one first; up to 64 steps, the low byte holds
        // the whole value.
        EXPECT_EQ(raw[NativePattern::Offset::masterLength + 1], c.steps) << c.what;
        EXPECT_EQ(raw[NativePattern::Offset::timeMode], 0) << c.what;
        for (int track = 0; track < NativePattern::trackCount; ++track)
            EXPECT_EQ(raw[static_cast<size_t>(NativePattern::trackBase(track) + NativePattern::Offset::length)],
                      c.steps)
                << c.what;
        EXPECT_EQ(result.report.quantized, c.quantized) << c.what;
        EXPECT_EQ(result.report.copied, static_cast<int>(c.starts.size())) << c.what;

        // Played back, the pattern has the loop's length and every hit in its place.
        ASSERT_TRUE(result.pattern.cycleQuarterNotes().has_value()) << c.what;
        // Reading the length back from the finished pattern tests speed and step count together,
        // since a wrong pair could still look plausible byte by byte.
        EXPECT_NEAR(*result.pattern.cycleQuarterNotes(), c.length, 1e-9) << c.what;
        const auto played = nativeToLiveNotes(result.pattern, c.length);
        ASSERT_EQ(played["notes"].size(), static_cast<int>(c.starts.size())) << c.what;
        // Positions are compared only when nothing was quantized. The starts in the table are in
        // ascending order, so they can be matched to the played notes by index.
        for (int i = 0; i < played["notes"].size() && c.quantized == 0; ++i)
        {
            EXPECT_NEAR(static_cast<double>(played["notes"][i][1]), c.starts[static_cast<size_t>(i)], 1e-6) << c.what;
        }
    }
}

TEST(TransferToRytm, MicroTimingOfEighthTriplets)
{
    auto pattern = drumPattern(4.0);
    addHit(pattern, 0, 1.0 / 3.0);
    addHit(pattern, 0, 2.0 / 3.0);
    const auto result = transferToRytm(pattern, emptyPattern(32), {3});
    const auto micro = [&](int step)
    {
        const auto byte =
            result.pattern
                .raw[static_cast<size_t>(NativePattern::trackBase(3) + NativePattern::Offset::microTiming + step)];
        // The low six bits hold a signed number in two's complement: 56 stands for 56 - 64 = -8.
        // The two bits above are masked off first.
        const auto value = byte & 63;
        return value >= 32 ? value - 64 : value;
    };
    EXPECT_EQ(result.pattern.flags(3, 1) & NativePattern::trigOn, NativePattern::trigOn);
    EXPECT_EQ(result.pattern.flags(3, 3) & NativePattern::trigOn, NativePattern::trigOn);
    // In ninety-sixths of a quarter note a step is 24 long. The hit at 1/3 is at 32, 8 after step
    // 1; the hit at 2/3 is at 64, 8 before step 3 at 72.
    EXPECT_EQ(micro(1), 8);
    EXPECT_EQ(micro(3), -8);
    EXPECT_EQ(result.report.quantized, 0);
}

TEST(TransferToRytm, HalvesRoundAwayFromZero)
{
    // A hit 2.5 steps in goes to step 3 (micro-timing -12), next to the hit on step 2, so the
    // pattern stays at speed 1 instead of colliding there and moving to another speed.
    auto pattern = drumPattern(4.0);
    addHit(pattern, 0, 0.5);
    addHit(pattern, 0, 0.625);
    const auto result = transferToRytm(pattern, emptyPattern(33), {0});
    EXPECT_EQ(result.pattern.raw[NativePattern::Offset::masterSpeed], 2);
    EXPECT_EQ(result.pattern.flags(0, 2) & NativePattern::trigOn, NativePattern::trigOn);
    EXPECT_EQ(result.pattern.flags(0, 3) & NativePattern::trigOn, NativePattern::trigOn);
    // -12 & 63 is 52, and with the two top bits set the byte is 0xF4.
    EXPECT_EQ(
        result.pattern.raw[static_cast<size_t>(NativePattern::trackBase(0) + NativePattern::Offset::microTiming + 3)],
        0xC0 | (-12 & 63));
    EXPECT_EQ(result.report.quantized, 0);
}

TEST(TransferToRytm, EmptyPatternIsTheTemplatesRest)
{
    auto templatePattern = emptyPattern(34);
    addTrig(templatePattern, 0, 0, 100, 14);
    at(templatePattern, NativePattern::Offset::parameterLocks) = 3;
    // Skipping the only track is accepted because the pattern has no hits; with hits to copy, a
    // mapping of nothing but -1 is refused.
    const auto result = transferToRytm(drumPattern(2.0), templatePattern, {-1});
    const auto& raw = result.pattern.raw;
    EXPECT_EQ(raw[NativePattern::Offset::masterLength], 0);
    // Two quarter notes at speed 1 are 2 * 4 = 8 steps, set for the whole pattern and for each
    // track.
    EXPECT_EQ(raw[NativePattern::Offset::masterLength + 1], 8);
    EXPECT_EQ(raw[NativePattern::Offset::masterSpeed], 2);
    for (int track = 0; track < NativePattern::trackCount; ++track)
        EXPECT_EQ(raw[static_cast<size_t>(NativePattern::trackBase(track) + NativePattern::Offset::length)], 8);
    // The draft has one character per step, 12 tracks of 64 steps. All are zero, so the template's
    // trig is gone.
    EXPECT_EQ(result.pattern.draft(), std::string(768, '0'));
    // The template's lock entry of 3 is cleared to 0xFF.
    EXPECT_EQ(raw[NativePattern::Offset::parameterLocks], 0xFF);
    EXPECT_EQ(result.report.text(),
              "0 notes copied\nReplaces destination trigs, locks, conditions and FX trigs. The destination kit is "
              "retained.");
}

TEST(TransferToRytm, Refusals)
{
    const std::string density =
        "This loop or hit density cannot fit a Rytm pattern. Adjust track mapping or source timing.";
    auto close = drumPattern(4.0);
    // Even at eight steps per quarter note these hits are at 8 and 8.08 and share step 8.
    // Micro-timing does not help, as it moves a trig but does not add a second one to a step.
    addHit(close, 0, 1.0);
    addHit(close, 0, 1.01);
    EXPECT_EQ(errorOf([&] { (void)transferToRytm(close, emptyPattern(), {0}); }), density);

    // Two source tracks onto one destination track share its steps.
    auto twoTracks = drumPattern(4.0, 2);
    addHit(twoTracks, 0, 1.0);
    addHit(twoTracks, 1, 1.0);
    EXPECT_EQ(errorOf([&] { (void)transferToRytm(twoTracks, emptyPattern(), {4, 4}); }), density);
    EXPECT_EQ(errorOf([&] { (void)transferToRytm(twoTracks, emptyPattern(), {4, 5}); }), "(no error)");

    // 4.1 quarter notes are not a whole number of steps at any speed; the finest gives 32.8.
    EXPECT_EQ(errorOf([&] { (void)transferToRytm(drumPattern(4.1), emptyPattern(), {0}); }), density);
    EXPECT_EQ(errorOf(
                  [&] {
                      (void)transferToRytm(twoTracks, emptyPattern(), {-1, -1});
                  }),
              "Map at least one source track before copying.");
    EXPECT_EQ(errorOf(
                  [&] {
                      (void)transferToRytm(twoTracks, emptyPattern(), {0, 12});
                  }),
              "Invalid destination track mapping.");
    // An entry too many is refused like one too few: the mapping must match the source tracks
    // exactly.
    EXPECT_EQ(errorOf(
                  [&] {
                      (void)transferToRytm(twoTracks, emptyPattern(), {0, 1, 2});
                  }),
              "Track mapping is incomplete.");
}

TEST(TransferRoundTrip, RytmPatternThroughTheModel)
{
    // A dump made by our codec: trigs with velocities, lengths and micro-timing, one accented.
    auto native = emptyPattern(41);
    addTrig(native, 0, 0, 120, 14);
    addTrig(native, 0, 8, 100, 30, -5);
    addTrig(native, 1, 4, 90, 46, 0, NativePattern::trigOn | NativePattern::accent);
    addTrig(native, 8, 2, 64, 17, 7);
    addTrig(native, 8, 6, 50, 14, 11);
    addTrig(native, 11, 15, 1, 2, -11);
    // Encoding and decoding first makes the source what a received dump would give, not just the
    // image built above.
    const auto source = NativePattern::decode(native.encode(-1));

    const auto pattern = transferFromRytm(source, "A05");
    const auto mapping = defaultTransferMapping(pattern, rytmTransferTracks());
    EXPECT_EQ(mapping, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // Onto another slot with its own kit and locks.
    auto templatePattern = patternWith(randomImage(42)).oneBarRest();
    addTrig(templatePattern, 5, 3, 100, 14);
    // The lock is set so that its removal can be seen. The random image under it gives the bytes a
    // copy must keep values that blank ones could not imitate.
    at(templatePattern, NativePattern::Offset::parameterLocks) = 1;
    const auto result = transferToRytm(pattern, templatePattern, mapping);
    const auto back = NativePattern::decode(result.pattern.encode(-1));

    EXPECT_EQ(result.report.copied, 6);
    EXPECT_EQ(result.report.quantized, 0);
    EXPECT_EQ(result.report.lengthsAdjusted, 0);
    EXPECT_EQ(result.report.text(),
              "6 notes copied\nAccents become fixed note data; native behavior is not reproduced (1 found).\n"
              "Replaces destination trigs, locks, conditions and FX trigs. The destination kit is retained.");

    // Trigs, velocities, lengths and micro-timing survive; the accent does not.
    for (int track = 0; track < 12; ++track)
    {
        for (int step = 0; step < 64; ++step)
        {
            const auto was = source.flags(track, step) & NativePattern::trigOn;
            // The mask includes the accent bit but the expected value does not, so a surviving
            // accent fails here. Steps without a trig are compared too and must have stayed empty.
            EXPECT_EQ(back.flags(track, step) & (NativePattern::trigOn | NativePattern::accent), was)
                << track << " " << step;
            if (!was)
                continue;
            for (const auto offset : {NativePattern::Offset::velocity, NativePattern::Offset::noteLength,
                                      NativePattern::Offset::microTiming})
            {
                const auto index = static_cast<size_t>(NativePattern::trackBase(track) + offset + step);
                // Comparing raw bytes is stricter than comparing times: a length that came back as
                // a neighbouring code would fail.
                EXPECT_EQ(back.raw[index], source.raw[index]) << track << " " << step << " " << offset;
            }
        }
    }
    EXPECT_EQ(back.raw[NativePattern::Offset::masterSpeed], 2);
    EXPECT_EQ(back.raw[NativePattern::Offset::masterLength + 1], 16);
    EXPECT_EQ(back.raw[NativePattern::Offset::parameterLocks], 0xFF);

    // The destination's kit bytes, which no copy writes, are the template's.
    for (int track = 0; track < NativePattern::trackCount; ++track)
        for (const auto offset : {560, 563, 564, 634, 640})
        {
            // The offsets count from the start of the track's block, so the same five positions
            // are checked in every track.
            const auto index = static_cast<size_t>(NativePattern::trackBase(track) + offset);
            EXPECT_EQ(back.raw[index], templatePattern.raw[index]) << track << " " << offset;
        }

    // And it reads back into the model as the same notes.
    const auto again = transferFromRytm(back, "A05");
    ASSERT_EQ(again.notes.size(), pattern.notes.size());
    for (size_t i = 0; i < again.notes.size(); ++i)
    {
        EXPECT_EQ(again.notes[i].track, pattern.notes[i].track);
        EXPECT_DOUBLE_EQ(again.notes[i].start, pattern.notes[i].start);
        EXPECT_DOUBLE_EQ(again.notes[i].length, pattern.notes[i].length);
        EXPECT_EQ(again.notes[i].velocity, pattern.notes[i].velocity);
    }
    // The first reading warned about the accent. It became plain note data, so the second reading
    // has nothing to report.
    EXPECT_TRUE(again.warnings.isEmpty());

    // A micro-timing of more than half a step comes back on the nearer step, at the same time.
    auto late = emptyPattern(44);
    // Step 6 with +23 is at 6 * 24 + 23 = 167, one before step 7 at 168. The writer picks the
    // nearer step, so the trig moves to step 7 with -1 and sounds at the same time.
    addTrig(late, 8, 6, 50, 14, 23);
    const auto moved = transferToRytm(transferFromRytm(late, "A06"), templatePattern, mapping).pattern;
    EXPECT_EQ(moved.flags(8, 6) & NativePattern::trigOn, 0);
    EXPECT_EQ(moved.flags(8, 7) & NativePattern::trigOn, NativePattern::trigOn);
    EXPECT_EQ(moved.raw[static_cast<size_t>(NativePattern::trackBase(8) + NativePattern::Offset::microTiming + 7)],
              0xC0 | (-1 & 63));
}

TEST(TransferToRytm, LengthsAndStartsTheGridMoves)
{
    auto pattern = drumPattern(4.0, 2);
    addHit(pattern, 0, 0.0, 0.3);   // nearest length code 17 is 0.296875
    addHit(pattern, 1, 0.26, 0.25); // a step and one ninety-sixth late
    addHit(pattern, 1, 2.0, 0.25);
    const auto result = transferToRytm(pattern, emptyPattern(43), {0, 1});
    // Two different hits are counted: the length 0.3 has no exact code, and the start 0.26 is
    // 24.96 ninety-sixths, which rounds to 25.
    EXPECT_EQ(result.report.lengthsAdjusted, 1);
    EXPECT_EQ(result.report.quantized, 1);
    EXPECT_EQ(result.pattern.raw[static_cast<size_t>(NativePattern::trackBase(0) + NativePattern::Offset::noteLength)],
              17);
}

// Thirty-second hits of one track lie 0.125 quarter notes apart, inside the 0.126 the report
// looks around a played hit, so the first source hit within that distance is often a neighbour
// of the one played. Each played hit is measured against the nearest, which moved nothing here;
// only the hit on track 1 moved (a step and about two ninety-sixths at speed 2) and lost length.
TEST(TransferToRytm, ReportHoldsEachPlayedHitAgainstTheNearestSourceHit)
{
    struct Hit
    {
        int track;
        double start;
        double length;
    };
    struct Case
    {
        const char* what;
        std::vector<Hit> hits;
    };
    // The three cases hold the same four hits in different orders. Matching by the first source
    // hit in reach would give counts that depend on the order; by the nearest, the counts are
    // equal.
    const std::vector<Case> cases{
        {"in time order", {{0, 0.0, 0.5}, {0, 0.125, 0.125}, {0, 0.25, 0.25}, {1, 1.01, 0.3}}},
        {"later hits first", {{1, 1.01, 0.3}, {0, 0.25, 0.25}, {0, 0.125, 0.125}, {0, 0.0, 0.5}}},
        {"a neighbour on each side", {{0, 0.125, 0.125}, {0, 0.0, 0.5}, {1, 1.01, 0.3}, {0, 0.25, 0.25}}},
    };

    for (const auto& c : cases)
    {
        auto pattern = drumPattern(4.0, 2);
        for (const auto& hit : c.hits)
            addHit(pattern, hit.track, hit.start, hit.length);

        const auto result = transferToRytm(pattern, emptyPattern(45), {0, 1});
        // Speed code 2 cannot hold track 0: its hits at 0.125 and 0.25 are at 0.5 and 1.0 steps
        // there and would both take step 1.
        EXPECT_EQ(result.pattern.raw[NativePattern::Offset::masterSpeed], 0) << c.what;
        EXPECT_EQ(result.report.copied, 4) << c.what;
        EXPECT_EQ(result.report.quantized, 1) << c.what;
        EXPECT_EQ(result.report.lengthsAdjusted, 1) << c.what;
    }
}

TEST(TransferRoundTrip, LiveClipThroughTheModel)
{
    const std::string data = R"({"name": "Clip", "duration": 8, "notes": [[42, 0.0, 0.1, 80], [36, 0.0, 0.5, 127],
        [42, 0.5, 0.1, 60], [38, 1.0, 0.25, 100], [42, 7.875, 0.125, 1]], "id": "c1", "snapshot": "s"})";
    // Tracks follow the first appearance of each pitch, here 42, 36 and 38, which the mapping
    // further down relies on.
    const auto pattern = transferFromLive(replyData(data));
    const auto clip = transferToLive(pattern);
    // The written clip has name, duration and notes but not the id and snapshot it was read with,
    // and the duration 8 is written as 8.0.
    EXPECT_EQ(JsonText::write(clip), R"({"name": "Clip", "duration": 8.0, "notes": [[42, 0.0, 0.1, 80], )"
                                     R"([36, 0.0, 0.5, 127], [42, 0.5, 0.1, 60], [38, 1.0, 0.25, 100], )"
                                     R"([42, 7.875, 0.125, 1]]})");

    // The object as sent reads back as the same pattern.
    const auto again = transferFromLive(replyData(JsonText::write(clip).toStdString()));
    ASSERT_EQ(again.tracks.size(), pattern.tracks.size());
    for (size_t i = 0; i < again.tracks.size(); ++i)
        EXPECT_EQ(again.tracks[i].id, pattern.tracks[i].id);
    ASSERT_EQ(again.notes.size(), pattern.notes.size());
    for (size_t i = 0; i < again.notes.size(); ++i)
    {
        EXPECT_EQ(again.notes[i].track, pattern.notes[i].track);
        EXPECT_EQ(again.notes[i].pitch, pattern.notes[i].pitch);
        // Times are compared exactly, so writing and parsing the JSON text must give back the same
        // double even for 0.1.
        EXPECT_EQ(again.notes[i].start, pattern.notes[i].start);
        EXPECT_EQ(again.notes[i].length, pattern.notes[i].length);
        EXPECT_EQ(again.notes[i].velocity, pattern.notes[i].velocity);
    }

    // Onto the BeatStep Pro, by note: the last hit rounds to the end of the sixteenth grid, so
    // the clip takes the thirty-second one; gates longer than a step are cut and reported.
    const auto destination = bspTransferTracks(wholeProject());
    const auto mapping = defaultTransferMapping(pattern, destination);
    // The BSP drum notes count up from 36 in steps of 1, so 42, 36 and 38 land on tracks 6, 0 and
    // 2.
    EXPECT_EQ(mapping, (std::vector<int>{6, 0, 2}));
    const auto result = transferToBsp(pattern, wholeProject(), 2, mapping);
    // Eight quarter notes of thirty-seconds are exactly 64 steps. On sixteenths the hit at 7.875
    // is at 31.5 and would round to 32, the end of the loop.
    EXPECT_EQ(valueOf(result.draft, drumKey(2, 99)), 64);
    EXPECT_EQ(valueOf(result.draft, drumKey(2, 98)), 3);
    // A step is 0.125 quarter notes long, so a note of 0.1 fills 80 percent of it.
    EXPECT_EQ(valueOf(result.draft, drumKey(2, 107, 6, 0)), 80);
    EXPECT_EQ(result.report.copied, 5);
    EXPECT_EQ(result.report.quantized, 0);
    // The lengths 0.5 and 0.25 exceed one step and are cut to 100 percent; 0.1 and 0.125 are
    // exactly 80 and 100 percent.
    EXPECT_EQ(result.report.lengthsAdjusted, 2);
}

} // namespace
} // namespace kestrova::tamberlin::test::transfer_destinations_test
