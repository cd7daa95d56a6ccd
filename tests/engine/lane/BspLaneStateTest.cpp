// A BeatStep Pro group without a device: MCC project imports into the group's draft and the rows'
// timing, the status lines and cycles made from them, their saved state, the cue a copy adds to
// an arrangement, and which lanes may link their clock group's patterns.

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "instruments/InstrumentProfile.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/EngineHooks.h"
#include "transfer/bsp/BspProject.h"
#include "transfer/bsp/BspProjectDraft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kestrova::tamberlin::test::bsp_lane_state_test
{
namespace
{
// The summary of a group row that has no timing loaded. SEQ 2 still gives it after imports that
// touched only SEQ 1.
const char* const notRead = "Pattern lengths unknown. Choose Read BSP in the Pattern Editor to read them directly.";

// A DRUM or SEQ pattern snapshot whose timing is set: steps, division, triplet, direction.
juce::String snapshotWithTiming(int part, int pattern, int steps, int division, int triplet, int direction)
{
    // Each part keeps its patterns in a block of its own, and the keys count patterns from 1. Part
    // 2, pattern 4, parameter 99 becomes {26, 99, 5}. The members come from a generated snapshot,
    // so a test sets just the timing it is about and leaves the rest as generated.
    const int block = part == 0 ? 16 : part == 1 ? 21 : 26;
    const auto key = [&](int param) { return bspKey({block, param, pattern + 1}); };
    auto members = bspPatternSnapshot(part, pattern);
    setBspMember(members, key(99), std::to_string(steps));
    setBspMember(members, key(98), std::to_string(division));
    setBspMember(members, key(101), std::to_string(triplet));
    setBspMember(members, key(97), std::to_string(direction));
    if (part == 2)
        setBspMember(members, key(80), "0");
    return juce::String(oneLineText(members));
}

class BspLanes : public ::testing::Test
{
protected:
    // No simulator is built, but the ports are still declared and SEQ 1 is routed to the output.
    // The group therefore has an output to tie its timing to, while no device answers on it.
    BspGroupRig group{false};
};
} // namespace

TEST_F(BspLanes, AProjectImportFillsAllThreeRowsAndTheDraft)
{
    // Made after the group is set up and read before the second import, so it counts what the
    // first import tells and nothing else.
    const StateNotifications notifications(*group.rig);
    const auto project = wholeBspProject(2);
    const int revision = group.seq2().status().patternStoreRevision;
    // Pattern -1 imports the whole project; the tests of single patterns pass 0 to 15 here. The
    // call goes to SEQ 2, yet the draft and the timing of all three rows must follow, whichever
    // row was asked.
    group.seq2().bsp().importBspDraft(project, "Live set.beatsteppro", -1, false, 1);

    const auto expected = readBspProject(project, "Live set.beatsteppro", group.ports.output);
    for (int part = 0; part < 3; ++part)
    {
        auto timing = EngineHooks::bspLane(group.lane(part)).timing();
        EXPECT_TRUE(timing.loaded) << "part " << part;
        // The lane's import and the direct read above can carry different times. Taking over the
        // expected time lets the comparison cover the other fields.
        timing.importedAt = expected[static_cast<size_t>(part)].importedAt;
        EXPECT_EQ(timing, expected[static_cast<size_t>(part)]) << "part " << part;
    }
    // One step for the whole import, although the timing of three rows was replaced.
    EXPECT_EQ(group.seq2().status().patternStoreRevision, revision + 1);
    EXPECT_EQ(EngineHooks::bspDraftSnapshot(group.drum()).exportText(), project) << "byte for byte";
    EXPECT_EQ(notifications.count(), 1);

    // The metadata import alone replaces every row's timing but never the draft.
    const auto other = wholeBspProject(3);
    group.drum().bsp().importBspProject(other, "Other.beatsteppro");
    EXPECT_EQ(EngineHooks::bspLane(group.seq1()).timing().sourceName, "Other.beatsteppro");
    EXPECT_EQ(EngineHooks::bspDraftSnapshot(group.seq1()).exportText(), project);
}

TEST_F(BspLanes, ImportRefusalsChangeNothing)
{
    auto& seq1 = group.seq1();
    auto& drum = group.drum();
    // Gives the group something a refused import could spoil: a draft of one DRUM pattern, and
    // timing on the DRUM row alone. SEQ 1 and SEQ 2 stay without timing, which the last checks
    // rely on.
    drum.bsp().importBspDraft(bspSnapshot(2, 4), "first", 4, false, 2);
    const auto draft = EngineHooks::bspDraftSnapshot(seq1);
    const auto timing = EngineHooks::bspLane(drum).timing();
    auto& rytm = group.lane(group.master().addSingleLane(0));

    struct Case
    {
        const char* name;
        std::function<void()> import;
        std::string error;
    };
    const std::vector<Case> cases{
        {"draft while Live plays", [&] { drum.bsp().importBspDraft(bspSnapshot(2, 6), "x", 6, false, 2); },
         "Stop Live and finish the BSP transfer before importing a project."},
        {"lengths while Live plays", [&] { drum.bsp().importBspProject(wholeBspProject(), "x"); },
         "Stop Live before importing BSP project lengths."},
    };
    // A position of 1.0 makes the lane count as playing, and -1.0 as stopped. It has to go back to
    // -1.0 after the loop so that the refusals further down come from their own causes.
    EngineHooks::setHostPosition(drum, 1.0);
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.import), c.error) << c.name;
    EngineHooks::setHostPosition(drum, -1.0);

    // The host is stopped by now. A lane outside a BeatStep Pro group is refused with the same
    // words as one that plays.
    EXPECT_EQ(errorOf([&] { rytm.bsp().importBspDraft(bspSnapshot(2, 6), "x", 6, false, 2); }),
              "Stop Live and finish the BSP transfer before importing a project.");
    EXPECT_EQ(errorOf([&] { rytm.bsp().importBspProject(wholeBspProject(), "x"); }),
              "Stop Live before importing BSP project lengths.");
    // Both inputs are valid JSON. An object that names another device and a bare array get the
    // same refusal, in the draft import as in the lengths import.
    EXPECT_EQ(errorOf([&] { drum.bsp().importBspDraft("{\"device\": \"KeyStep\"}", "x", -1, false, 2); }),
              "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device");
    EXPECT_EQ(errorOf([&] { drum.bsp().importBspProject("[]", "x"); }),
              "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device");

    // A second DRUM row in the group, then none.
    const int second = group.master().addLane(9);
    auto& secondDrum = group.lane(second + 2);
    // addLane(9) returned the index of a new SEQ 1, so second + 2 is its DRUM row. Moving that row
    // into the first group gives the group four rows, two of them DRUM.
    EngineHooks::setBspGroup(secondDrum, drum.bspGroup());
    EXPECT_EQ(errorOf([&] { drum.bsp().importBspProject(wholeBspProject(), "x"); }),
              "BSP group has duplicate rows; restore the complete instrument first.");
    EXPECT_EQ(errorOf([&] { drum.bsp().importBspDraft(wholeBspProject(), "x", -1, false, 2); }),
              "BSP group has duplicate rows; restore the complete instrument first.");
    // The borrowed row goes back to its own group before the first DRUM row is removed. If it
    // stayed, the first group would still have one row of each part and would not be refused as
    // incomplete.
    EngineHooks::setBspGroup(secondDrum, group.lane(second).bspGroup());
    group.master().removeSingleLane(2);
    EXPECT_EQ(errorOf([&] { seq1.bsp().importBspProject(wholeBspProject(), "x"); }),
              "Restore all three BSP rows before importing lengths.");
    EXPECT_EQ(errorOf([&] { seq1.bsp().importBspDraft(wholeBspProject(), "x", -1, false, 0); }),
              "Restore all three BSP rows before importing lengths.");

    EXPECT_EQ(EngineHooks::bspDraftSnapshot(seq1).source(), draft.source());
    EXPECT_EQ(EngineHooks::bspLane(drum).timing(), timing);
    // A refused whole-project import that had started to install its timing would show here, since
    // these two rows had none before.
    EXPECT_FALSE(EngineHooks::bspLane(seq1).timing().loaded);
    EXPECT_FALSE(EngineHooks::bspLane(group.seq2()).timing().loaded);
}

TEST_F(BspLanes, WithoutItsSeq1RowAGroupTakesNoPatternDraftThatTheNextSaveWouldDrop)
{
    const char* const refusal = "Restore the BSP SEQ 1 row first; the group's project draft is saved with it.";
    // Runs once after the removal and once after the restore, so it looks up the DRUM lane each
    // time. Import and hardware read must refuse with the same text and leave neither draft nor
    // timing behind.
    const auto expectRefused = [&]
    {
        auto& drum = group.drum();
        EXPECT_EQ(errorOf([&] { drum.bsp().importBspDraft(bspSnapshot(2, 4), "Kit.beatsteppro", 4, false, 2); }),
                  refusal);
        EXPECT_FALSE(EngineHooks::bspLane(drum).hasDraft());
        EXPECT_FALSE(EngineHooks::bspLane(drum).timing().loaded);
        CompletionLog read;
        // The refusal comes before any transfer starts: the call returns false, the reason goes to
        // the status line and the callback is not called. A caller that waits for the callback
        // must check the return value first.
        EXPECT_FALSE(drum.bsp().readBspHardware(read.callback(), 4, 2));
        EXPECT_EQ(drum.bsp().bspTransferStatus(), refusal);
        EXPECT_EQ(read.calls, 0);
    };

    group.master().removeSingleLane(0); // the SEQ 1 row
    {
        SCOPED_TRACE("the row removed");
        expectRefused();
    }
    // Taken while the group has two rows, so it must come before the undo. It is restored at the
    // end to show that a loaded state is refused just like a removed row.
    const auto saved = stateOf(group.master());

    // With the row back, the draft goes to it and is saved.
    group.master().undoSingleLaneRemoval();
    // The very import that was refused above. It is asked of DRUM, but the draft is found in the
    // master's own tree, which is where lane 1 is saved.
    group.drum().bsp().importBspDraft(bspSnapshot(2, 4), "Kit.beatsteppro", 4, false, 2);
    EXPECT_TRUE(stateOf(group.master()).getProperty("bspProjectDraft").toString().startsWith("BSPD1:"));

    // The two rows again, as the plug-in saved them.
    restore(group.master(), saved);
    SCOPED_TRACE("the two rows restored");
    expectRefused();
}

TEST_F(BspLanes, TimingSummaryAndCyclesFollowTheGroupsOutput)
{
    auto& seq1 = group.seq1();
    EXPECT_EQ(seq1.bsp().bspTimingSummary(), notRead);
    EXPECT_EQ(group.lane(group.master().addSingleLane(0)).bsp().bspTimingSummary(), "") << "not a BeatStep Pro lane";

    // One-pattern imports add up: patterns 0, 1 and 8 leave three records. The summary names the
    // source of the first import, not of the latest. Each snapshot differs in steps, division,
    // triplet and direction, to give the cycles below.
    seq1.bsp().importBspDraft(snapshotWithTiming(0, 0, 16, 2, 0, 0), "one.beatsteppro", 0, false, 0);
    seq1.bsp().importBspDraft(snapshotWithTiming(0, 1, 16, 2, 1, 1), "two.beatsteppro", 1, false, 0);
    seq1.bsp().importBspDraft(snapshotWithTiming(0, 8, 12, 0, 0, 2), "nine.beatsteppro", 8, false, 0);
    EXPECT_EQ(seq1.bsp().bspTimingSummary(),
              "3 pattern timing records for this lane from one.beatsteppro. Read BSP again "
              "after changing patterns on hardware. Back-and-forth / polyrhythm cycles "
              "remain unknown.");
    EXPECT_EQ(group.seq2().bsp().bspTimingSummary(), notRead);
    // Pattern 0 has 16 steps in a cycle of 4.0, so 0.25 a step. Pattern 1 has the same steps and
    // division with the triplet flag set, which takes two thirds of that: 4.0 * 2 / 3 = 8 / 3. Its
    // direction of 1 does not change the length; the direction of 2 in pattern 8 leaves no known
    // cycle.
    EXPECT_EQ(seq1.patterns().patternCycle(0), 4.0);
    EXPECT_EQ(seq1.patterns().patternCycle(1), 8.0 / 3.0);
    EXPECT_EQ(seq1.patterns().patternCycle(8), std::nullopt) << "back and forth";
    EXPECT_EQ(seq1.patterns().patternCycle(2), std::nullopt) << "never read";
    // One past the last slot, 15: no value rather than an error.
    EXPECT_EQ(seq1.patterns().patternCycle(16), std::nullopt);

    group.drum().setRouting(true, "elsewhere"); // routes its owner
    EXPECT_EQ(seq1.bsp().bspTimingSummary(),
              "3 pattern timing records for this lane from one.beatsteppro. OUTPUT CHANGED: "
              "Read BSP again before using these lengths.");
    // The records are still counted in the summary, but they belong to the output they were
    // imported for. After the route changes, no cycle is given from them, not even the 4.0 that
    // was known a moment ago.
    EXPECT_EQ(seq1.patterns().patternCycle(0), std::nullopt);
}

TEST_F(BspLanes, DraftSummaryShowsTheFirstThatApplies)
{
    auto& drum = group.drum();
    EXPECT_EQ(drum.bsp().bspDraftSummary(), "Connect BSP USB, then Read BSP to load Project 1. MCC is optional.");
    // Asking for the draft itself throws when there is none, with a longer text than the summary
    // line shows for the same state.
    EXPECT_EQ(errorOf([&] { (void)EngineHooks::bspDraftSnapshot(drum); }),
              "Read the BSP first: connect its main USB MIDI output in lane Setup and choose Read BSP. MCC is not "
              "required.");

    drum.bsp().importBspDraft(bspSnapshot(2, 4), "Kit.beatsteppro", 4, false, 2);
    EXPECT_EQ(drum.bsp().bspDraftSummary(),
              "Kit.beatsteppro | Local project snapshot. Save the Live Set to retain local edits.");

    EngineHooks::bspLane(group.seq1())
        .withDraft(
            [](std::unique_ptr<BspProjectDraft>& draft, std::vector<BspDraftUndo>&)
            {
                // The key must lie in pattern 4, the one the snapshot brought in: the value is
                // dereferenced without a check. Choosing 1 for 0 and 0 for anything else makes a
                // real change whatever the snapshot held.
                const auto key = BspProjectDraft::key(2, 104, 4, 0, 0);
                const int value = *draft->value(key.toStdString());
                draft->edit(key, value == 0 ? 1 : 0);
            });
    const auto edited = "Kit.beatsteppro | Local edits | Write BSP to send the selected pattern. Save the Live Set to "
                        "retain local edits.";
    // The draft was edited through SEQ 1 and imported through DRUM, and SEQ 2 reports the same
    // line, since the group has one draft.
    EXPECT_EQ(group.seq2().bsp().bspDraftSummary(), edited);

    // A transfer message is kept on the owner and comes before the line about local edits. It
    // hides that line without clearing the edits, so the line returns once the message is empty.
    EngineHooks::bspLane(group.seq1()).setTransferMessage("BSP Project 1, DRUM pattern 5 read.");
    EXPECT_EQ(drum.bsp().bspDraftSummary(), "BSP Project 1, DRUM pattern 5 read.") << "until the editor clears it";
    EngineHooks::bspLane(group.seq1()).setTransferMessage({});
    EXPECT_EQ(drum.bsp().bspDraftSummary(), edited);
}

TEST_F(BspLanes, ACopiedCueJoinsTheArrangementOnlyWhereItFits)
{
    auto& drum = group.drum(); // 16 pattern slots
    ASSERT_EQ(drum.commands().setArrangement("4 A05\n16 A03\n"), 0);
    const auto current = drum.arrangement().arrangementText();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        ArrangementCue cue;
        std::string result; // the text, or the refusal
    };
    // Slots count from 0, so slot 1 is A02 and 15 is A16. A cue 0.0000005 away from bar 16 counts
    // as being at that bar: with slot 2, A03, it is already there and the text comes back as it
    // was typed; with slot 3 it conflicts. At 0.000002 away it is a cue of its own. Adding a cue
    // writes every position with ten decimals.
    const Case cases[] = {
        {{8.0, 1}, "4.0000000000 A05\n8.0000000000 A02\n16.0000000000 A03\n"},
        {{0.0, 15}, "0.0000000000 A16\n4.0000000000 A05\n16.0000000000 A03\n"},
        {{16.0000005, 2}, current.toStdString()},
        {{15.9999995, 2}, current.toStdString()},
        {{16.0000005, 3}, "The destination already has a different cue at this bar. Move or remove it before copying."},
        {{16.000002, 2}, "4.0000000000 A05\n16.0000000000 A03\n16.0000020000 A03\n"},
        {{8.0, 16}, "Invalid copy position or destination slot."},
        {{8.0, -1}, "Invalid copy position or destination slot."},
        {{-0.5, 1}, "Invalid copy position or destination slot."},
        {{infinity, 1}, "Invalid copy position or destination slot."},
        {{std::numeric_limits<double>::quiet_NaN(), 1}, "Invalid copy position or destination slot."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cue.position << " slot " << c.cue.program);
        std::string got;
        try
        {
            got = drum.arrangement().arrangementWithCopiedCue(c.cue).toStdString();
        }
        catch (const std::runtime_error& error)
        {
            // The refusal goes where the text would, so one table covers both. Another exception
            // type would fail the test.
            got = error.what();
        }
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(drum.arrangement().arrangementText(), current) << "nothing is installed";
    }

    juce::String full;
    // 256 cues at bars 0, 4 and so on up to 1020. The cue tried next equals the first of them and
    // would add nothing, so the refusal shows that the limit is tested before the match.
    for (int i = 0; i < 256; ++i)
        full << i * 4 << " A01\n";
    ASSERT_EQ(drum.commands().setArrangement(full), 0);
    EXPECT_EQ(errorOf(
                  [&] {
                      (void)drum.arrangement().arrangementWithCopiedCue({0.0, 0});
                  }),
              "Destination arrangement is full.")
        << "even the cue already there";
}

TEST_F(BspLanes, PatternLinkWarnings)
{
    auto& seq1 = group.seq1();
    auto& seq2 = group.seq2();
    auto& drum = group.drum();
    juce::String even, odd;
    // even holds bars 0 to 256 and odd 1 to 257, 129 cues each. Neither lane passes 256 alone;
    // together they have 258 different positions, and it is the group's total that is limited.
    for (int i = 0; i < 129; ++i)
    {
        even << i * 2 << " A01\n";
        odd << i * 2 + 1 << " A01\n";
    }
    struct Case
    {
        const char* name;
        BspLinkMode mode;
        juce::String seq1, seq2, drum;
        juce::String warning;
    };
    // The first and third cases have the same cues, A04 against A06 at bar 16, and differ in the
    // mode alone. In absolute mode cues at one position must name the same slot, and a position
    // with a single cue is fine. In relative mode the openings may differ, A01 beside A02, but
    // must share a position: DRUM opening at 16 while the others open at 0 is refused.
    const Case cases[] = {
        {"off", BspLinkMode::off, "16 A04\n", "", "16 A06\n", ""},
        {"absolute, cues agree", BspLinkMode::absolute, "0 A03\n", "0 A03\n8 A02\n", "", ""},
        {"absolute, cues disagree", BspLinkMode::absolute, "16 A04\n", "", "16 A06\n",
         "Linked cues conflict at the same position. Use one initiating cue or compatible pattern choices."},
        {"relative, no opening cue on DRUM", BspLinkMode::relative, "0 A01\n16 A03\n", "0 A02\n", "16 A01\n",
         "Relative link needs an opening cue on every group lane at the same position."},
        {"relative, openings everywhere", BspLinkMode::relative, "0 A01\n16 A03\n", "0 A02\n", "0 A01\n", ""},
        {"258 positions", BspLinkMode::absolute, even, odd, "",
         "Linked arrangement exceeds 256 distinct cue positions. Remove cues or turn linking Off."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineHooks::setPatternLink(seq1, c.mode);
        ASSERT_EQ(seq1.commands().setArrangement(c.seq1), 0);
        ASSERT_EQ(seq2.commands().setArrangement(c.seq2), 0);
        ASSERT_EQ(drum.commands().setArrangement(c.drum), 0);
        // The mode was set through SEQ 1 alone, yet each row gives the same warning, even a row
        // with no cues.
        for (auto* lane : {&seq1, &seq2, &drum})
            EXPECT_EQ(lane->bsp().bspPatternLinkWarning(), c.warning);
    }

    EngineHooks::setPatternLink(seq1, BspLinkMode::absolute);
    // Without cues none of the conflicts above can apply, which leaves the receive channel as the
    // one thing that changes between the next two checks.
    ASSERT_EQ(seq1.commands().setArrangement({}), 0);
    ASSERT_EQ(seq2.commands().setArrangement({}), 0);
    ASSERT_EQ(drum.commands().setArrangement({}), 0);
    setParameter(drum, "channel", 2.0f);
    EXPECT_EQ(seq1.bsp().bspPatternLinkWarning(),
              "Invalid clock group cues, slot ranges, or receive channels. Use distinct receive channels.");
    setParameter(drum, "channel", 10.0f);
    EXPECT_EQ(seq1.bsp().bspPatternLinkWarning(), "");

    // A second DRUM row in the group, then none.
    const int second = group.master().addLane(9);
    auto& secondDrum = group.lane(second + 2);
    // Two DRUM rows in one group. As in the import test, the row is handed back before the first
    // DRUM is removed, so that the group then lacks a part instead of having a spare one.
    EngineHooks::setBspGroup(secondDrum, drum.bspGroup());
    EXPECT_EQ(seq2.bsp().bspPatternLinkWarning(), "Invalid clock group parts.");
    EngineHooks::setBspGroup(secondDrum, group.lane(second).bspGroup());
    group.master().removeSingleLane(2);
    EXPECT_EQ(seq2.bsp().bspPatternLinkWarning(), "Restore all group lanes before using pattern linking.");
    EngineHooks::setPatternLink(seq1, BspLinkMode::off);
    EXPECT_EQ(seq2.bsp().bspPatternLinkWarning(), "") << "linking off, even in an incomplete group";

    EXPECT_EQ(group.lane(group.master().addSingleLane(0)).bsp().bspPatternLinkWarning(), "") << "no clock group";
}

TEST_F(BspLanes, SupportsPatternLinkForEveryModeAndLaneKind)
{
    auto& master = group.master();
    master.addSingleLane(0); // lane 4, Rytm
    master.addSingleLane(6); // lane 5, TR-909
    master.addSingleLane(8); // lane 6, SQ-1
    const int grouped = master.loadInstrumentDefinition(InstrumentDefinition::parse(
        edited(validatorBase, {{"playback.1", std::nullopt}}))); // lanes 7 and 8: off and absolute
    // The table below goes by lane index. The group takes indexes 0 to 2 and the single lanes 3 to
    // 5, so the definition's two lanes must start at 6.
    ASSERT_EQ(grouped, 6);

    struct Case
    {
        int lane;
        std::array<bool, 5> modes; // -1, off, absolute, relative, 3
    };
    // Lanes outside a clock group support no mode, not even off. The definition's lanes take off
    // and absolute but not relative. Modes -1 and 3 lie just outside the range and are refused on
    // every lane.
    const Case cases[] = {
        {0, {false, true, true, true, false}},    {1, {false, true, true, true, false}},
        {2, {false, true, true, true, false}},    {3, {false, false, false, false, false}},
        {4, {false, false, false, false, false}}, {5, {false, false, false, false, false}},
        {6, {false, true, true, false, false}},   {7, {false, true, true, false, false}},
    };
    for (const auto& c : cases)
        for (int mode = -1; mode <= 3; ++mode)
            EXPECT_EQ(group.lane(c.lane).supportsPatternLink(mode), c.modes[static_cast<size_t>(mode + 1)])
                << "lane " << c.lane + 1 << " mode " << mode;

    // All eight lanes are in use, so one has to go before another definition can be loaded.
    master.removeSingleLane(3);
    const int single =
        master.loadInstrumentDefinition(InstrumentDefinition::parse(text(runtimeDocument("my.rig.single", 1))));
    for (int mode = -1; mode <= 3; ++mode)
        EXPECT_FALSE(group.lane(single).supportsPatternLink(mode)) << "a definition outside a clock group";
}

TEST_F(BspLanes, SavedDraftAndTimingComeBackAndAreSavedTheSame)
{
    const auto project = wholeBspProject(4);
    group.seq1().bsp().importBspDraft(project, "Live set.beatsteppro", -1, false, 0);
    EngineHooks::bspLane(group.seq1())
        .withDraft(
            [](std::unique_ptr<BspProjectDraft>& draft, std::vector<BspDraftUndo>&)
            {
                // Leaves the draft with an edit on top of its source, so that the round trip has
                // to bring back both. The new value is 4 if the present one is 3, and 3 otherwise,
                // so it differs from what was there.
                const auto key = BspProjectDraft::key(1, 104, 2, -1, 5);
                draft->edit(key, *draft->value(key.toStdString()) == 3 ? 4 : 3);
            });
    const auto draft = EngineHooks::bspDraftSnapshot(group.seq1());
    std::array<BspTimingCache, 3> timing;
    for (int part = 0; part < 3; ++part)
        timing[static_cast<size_t>(part)] = EngineHooks::bspLane(group.lane(part)).timing();

    const auto saved = stateOf(group.master());
    const auto savedDraft = saved.getProperty("bspProjectDraft").toString();
    EXPECT_TRUE(savedDraft.startsWith("BSPD1:"));
    // These subtrees are lanes 2 and 3, SEQ 2 and DRUM; lane 1 is saved in the master's own tree.
    // Timing is saved per row, the draft once for the group.
    for (int index = 0; index < 2; ++index)
    {
        const auto lane = laneStateIn(saved, index);
        EXPECT_FALSE(lane.hasProperty("bspProjectDraft")) << "only the SEQ 1 row keeps the draft";
        EXPECT_TRUE(lane.getProperty("bspTimingCache").toString().isNotEmpty());
    }

    // Assigning the new rig straight away would build the second master while the first still
    // lives.
    group.rig.reset(); // frees the master id and the output
    group.rig = std::make_unique<MasterRig>();
    restore(group.master(), saved);
    const auto back = EngineHooks::bspDraftSnapshot(group.drum());
    EXPECT_EQ(back.source(), draft.source());
    EXPECT_EQ(back.name(), draft.name());
    EXPECT_EQ(back.edits(), draft.edits());
    for (int part = 0; part < 3; ++part)
        EXPECT_EQ(EngineHooks::bspLane(group.lane(part)).timing(), timing[static_cast<size_t>(part)])
            << "part " << part;

    // Saving what was just loaded must give the same text, or a project would change by being
    // opened and saved.
    const auto again = stateOf(group.master());
    EXPECT_EQ(again.getProperty("bspProjectDraft").toString(), savedDraft);
    EXPECT_EQ(again.getProperty("bspTimingCache"), saved.getProperty("bspTimingCache"));
    for (int index = 0; index < 2; ++index)
        EXPECT_EQ(laneStateIn(again, index).getProperty("bspTimingCache"),
                  laneStateIn(saved, index).getProperty("bspTimingCache"));
}

// Each save holds the draft as it is at that save, however often the state was saved before.
TEST_F(BspLanes, EverySaveHoldsTheDraftAsItIsThen)
{
    auto& owner = group.seq1();
    const auto editKey = BspProjectDraft::key(1, 104, 2, -1, 5);
    struct Change
    {
        const char* what;
        std::function<void()> apply;
        // False for the restore: the draft is the same afterwards, so the saved text is checked
        // against it but need not differ from the previous save.
        bool newDraft = true; // the draft after it differs from the one before
    };
    // The changes run in order on one group, each on what the last one left. The edits work on the
    // imported project 2, and the restore brings back the draft with the second edit in it.
    const Change changes[] = {
        {"a new import", [&] { owner.bsp().importBspDraft(wholeBspProject(2), "Other.beatsteppro", -1, false, 0); }},
        {"an edit",
         [&]
         {
             EngineHooks::bspLane(owner).withDraft(
                 [&](std::unique_ptr<BspProjectDraft>& draft, std::vector<BspDraftUndo>&)
                 { draft->edit(editKey, *draft->value(editKey.toStdString()) == 3 ? 4 : 3); });
         }},
        {"a second edit of the same value",
         [&]
         {
             // Can bring the value back to where it began: from 3, the first edit gives 4 and this
             // one 3. The saved text must still differ from the save before it, which held the 4.
             EngineHooks::bspLane(owner).withDraft(
                 [&](std::unique_ptr<BspProjectDraft>& draft, std::vector<BspDraftUndo>&)
                 { draft->edit(editKey, *draft->value(editKey.toStdString()) == 3 ? 4 : 3); });
         }},
        {"a restored state", [&] { restore(group.master(), stateOf(group.master())); }, false},
    };
    owner.bsp().importBspDraft(wholeBspProject(4), "Live set.beatsteppro", -1, false, 0);
    auto before = stateOf(group.master()).getProperty("bspProjectDraft").toString();
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        change.apply();
        const auto draft = EngineHooks::bspDraftSnapshot(owner);
        const auto saved = stateOf(group.master()).getProperty("bspProjectDraft").toString();
        // Reading the text back shows what was really saved. An outdated text would still be
        // readable, but its name, source or edits would not match the live draft.
        const auto back = BspProjectDraft::deserialise(saved);
        EXPECT_EQ(back.name(), draft.name());
        EXPECT_EQ(back.source(), draft.source());
        EXPECT_EQ(back.edits(), draft.edits());
        EXPECT_EQ(saved, stateOf(group.master()).getProperty("bspProjectDraft").toString()) << "the next save";
        if (change.newDraft)
        {
            EXPECT_NE(saved, before);
        }
        // Each change is compared with the save just before it, not with the first one.
        before = saved;
    }
}

TEST_F(BspLanes, ADamagedSavedDraftIsKeptAndSavedBackUnchanged)
{
    auto saved = stateOf(group.master());
    const juce::String damaged = "BSPD1:12.abcdefghijk";
    saved.setProperty("bspProjectDraft", damaged, nullptr);
    // Damages the timing of lane 1 as well. The two are treated differently: the draft text is
    // kept, the timing is dropped.
    saved.setProperty("bspTimingCache", "{\"version\": 1}", nullptr);
    restore(group.master(), saved);

    // The expected text is taken from the reader itself, so the test holds when its wording
    // changes. Should the reader accept the text, error stays empty and the assertion below ends
    // the test.
    std::string error;
    try
    {
        (void)BspProjectDraft::deserialise(damaged);
    }
    catch (const std::exception& failure)
    {
        error = failure.what();
    }
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(group.drum().bsp().bspDraftSummary(), "Could not restore BSP draft: " + juce::String(error));
    EXPECT_FALSE(EngineHooks::bspLane(group.seq1()).hasDraft());
    EXPECT_FALSE(EngineHooks::bspLane(group.seq1()).timing().loaded) << "a damaged timing cache is not loaded";

    const auto again = stateOf(group.master());
    // No draft is loaded, yet the text survives the next save, so opening and saving a project
    // does not lose a draft that could not be read. The timing property is left out instead.
    EXPECT_EQ(again.getProperty("bspProjectDraft").toString(), damaged);
    EXPECT_FALSE(again.hasProperty("bspTimingCache"));

    // An import replaces the kept text and clears the error.
    group.drum().bsp().importBspDraft(bspSnapshot(2, 4), "Kit.beatsteppro", 4, false, 2);
    EXPECT_EQ(group.drum().bsp().bspDraftSummary(),
              "Kit.beatsteppro | Local project snapshot. Save the Live Set to retain local edits.");
    // The import put a readable draft in place of the kept text, so the save must now come from
    // that draft. Its name shows that it does.
    const auto afterImport = stateOf(group.master()).getProperty("bspProjectDraft").toString();
    EXPECT_NE(afterImport, damaged);
    EXPECT_EQ(BspProjectDraft::deserialise(afterImport).name(), "Kit.beatsteppro");
}

} // namespace kestrova::tamberlin::test::bsp_lane_state_test
