// A BeatStep Pro group with its owner's real transfer worker against the simulated device: USB
// reads into the group's draft and the rows' timing, the completion of a read, results that
// arrive after the lane or its connection changed, the drum note map, and the copy of a pattern
// into a DRUM slot with the cue and the remembered mapping it leaves.

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/ErrorText.h"
#include "transfer/bsp/BspProject.h"
#include "transfer/bsp/BspProjectDraft.h"
#include "transfer/copy/TransferPattern.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::bsp_lane_test
{
namespace
{
// Ends in a space because the worker's own status text is appended to it. One test compares the
// whole joined message, another only this beginning.
const juce::String staleTransfer = "BSP transfer ended after the lane or connection changed; read again. ";
// A USB read gives this text both to the draft as its name and to the row's timing as its source
// name.
const juce::String usbRead = "BSP Project 1 USB read";

// Each test gets a fresh group of three rows, seq1, seq2 and drum. The group's one transfer worker
// is reached through seq1, the owner, whichever row asks. Jobs run in the background, so a test
// has to wait on group.finished() before it looks at a result.
class BspLaneThreads : public ::testing::Test
{
protected:
    // Reads the group's DRUM note map as the copy flow does before it opens its window.
    void readDrumMap()
    {
        // An ASSERT that fails in here returns from this helper only; the calling test goes on
        // with its next line.
        auto& owner = group.seq1();
        ASSERT_TRUE(EngineHooks::bspLane(owner).transfer().selectOutput(group.ports.output));
        // The completion is registered before the job is queued, so it is in place when the result
        // arrives. The lane revision and output passed here are the ones of the start; a result
        // counts as stale once they have changed.
        EngineHooks::bspLane(owner).beginTransfer(owner.status().laneRevision, group.ports.output, mapRead.callback());
        ASSERT_TRUE(EngineHooks::bspLane(owner).transfer().readMap());
        ASSERT_TRUE(group.finished());
        // The log is never reset, so this count allows one call of the helper per test.
        ASSERT_EQ(mapRead.calls, 1);
        ASSERT_TRUE(mapRead.lastOk) << mapRead.lastMessage;
    }

    // The DRUM lane's Live-track record as the saved state holds it.
    juce::String drumRecord() { return savedTreeOfLane(group.master(), 2).getProperty("liveTrackAssignment"); }

    // Gives the DRUM lane a Live-track record through a restore of the master's state.
    void setDrumRecord(const juce::String& record)
    {
        // The state is taken out, changed and restored as a whole. The restore resets every lane,
        // so call this before reading a map or filling a draft that the test still needs.
        auto saved = stateOf(group.master());
        auto tree = laneStateIn(saved, 1);
        ASSERT_TRUE(tree.isValid());
        tree.setProperty("liveTrackAssignment", record, nullptr);
        replaceLaneState(saved, 1, tree);
        restore(group.master(), saved);
    }

    BspGroupRig group;
    // A member rather than a local of readDrumMap, because the callback made from it is handed to
    // the lane and must not refer to a log that is gone.
    CompletionLog mapRead;
};
} // namespace

TEST_F(BspLaneThreads, OnePatternReadFillsAnUnreadRowAndThenOnlyThatPatternOfALoadedOne)
{
    auto& drum = group.drum();
    CompletionLog read;
    const int storeRevision = drum.status().patternStoreRevision;
    // Patterns count from 0 and parts are 0 for seq1, 1 for seq2 and 2 for drum. So (4, 2) asks
    // for pattern 5 of the DRUM row.
    ASSERT_TRUE(drum.bsp().readBspHardware(read.callback(), 4, 2)) << drum.bsp().bspTransferStatus();
    EXPECT_TRUE(drum.status().bspTransferBusy);
    EXPECT_EQ(drum.bsp().bspTransferStatus(), "Reading BSP patterns...");
    EXPECT_EQ(drum.bsp().bspDraftSummary(), "Reading BSP patterns...") << "a running transfer comes first";
    ASSERT_TRUE(group.finished());

    ASSERT_EQ(read.calls, 1);
    EXPECT_TRUE(read.lastOk) << read.lastMessage;
    // On success the lane passes on the worker's status unchanged, with no text of its own in
    // front.
    EXPECT_EQ(read.lastMessage, EngineHooks::bspLane(group.seq1()).transfer().status());
    EXPECT_EQ(group.transferCodes(), std::vector<juce::String>{"completed"});
    // The whole read counts as one change of the pattern store, and a row that was refused or
    // failed must not count at all.
    EXPECT_EQ(drum.status().patternStoreRevision, storeRevision + 1);

    // An unread row takes the snapshot's cache: only pattern 5 known, loaded.
    const auto fresh = EngineHooks::bspLane(drum).timing();
    EXPECT_TRUE(fresh.loaded);
    EXPECT_EQ(fresh.sourceName, usbRead);
    EXPECT_EQ(fresh.sourceOutput, group.ports.output);
    for (int pattern = 0; pattern < 16; ++pattern)
        EXPECT_EQ(fresh.patterns[static_cast<size_t>(pattern)].steps > 0, pattern == 4) << "pattern " << pattern + 1;
    // The device's keys count patterns from 1, so index 4 here belongs to the key that ends in 5.
    EXPECT_EQ(fresh.patterns[4].steps, *group.device->storedValue("26_99_5"));
    EXPECT_FALSE(EngineHooks::bspLane(group.seq1()).timing().loaded) << "only the rows of the part read";
    const auto draft = EngineHooks::bspDraftSnapshot(drum);
    EXPECT_TRUE(draft.hasPattern(2, 4));
    EXPECT_EQ(draft.name(), usbRead);

    // A loaded row (from an MCC project) keeps its provenance and its other patterns.
    const auto project = wholeBspProject(3);
    drum.bsp().importBspProject(project, "Set.beatsteppro");
    // Taken after the project import, so it holds the provenance and all the patterns that the
    // next read has to leave alone.
    const auto before = EngineHooks::bspLane(drum).timing();
    ASSERT_TRUE(before.loaded);
    // Picks a step count that differs from the imported one, 48 if that was 32 and otherwise 32.
    // With an equal value the test could not tell a merged pattern from an ignored one.
    const int steps = before.patterns[4].steps == 32 ? 48 : 32;
    group.device->setValue("26_99_5", steps);
    ASSERT_TRUE(drum.bsp().readBspHardware(read.callback(), 4, 2));
    ASSERT_TRUE(group.finished());
    // The same log serves both reads, so its count goes on from 1 to 2.
    ASSERT_EQ(read.calls, 2);
    EXPECT_TRUE(read.lastOk) << read.lastMessage;

    // The expected timing is the old one with a single pattern swapped for what the draft now
    // holds. Comparing the whole struct then catches a change in any other field. The name "any"
    // has no effect, as only patterns[4] of the DRUM row is taken from the parsed project.
    auto expected = before;
    expected.patterns[4] =
        readBspProject(EngineHooks::bspDraftSnapshot(drum).exportText(), "any", group.ports.output)[2].patterns[4];
    // Ties the expectation to the value set on the device. Without it, a draft that had kept the
    // old pattern could agree with a timing that had kept it too.
    EXPECT_EQ(expected.patterns[4].steps, steps);
    EXPECT_EQ(EngineHooks::bspLane(drum).timing(), expected)
        << "only pattern 5 changed; name, hash, output and time kept";
}

TEST_F(BspLaneThreads, AReadRefusedNeverCallsItsCompletionAndAnAcceptedOneCallsItOnce)
{
    auto& owner = group.seq1();
    auto& drum = group.drum();
    // A lane outside any BeatStep Pro group, for the case where the asking lane has the wrong
    // type.
    auto& rytm = group.lane(group.master().addSingleLane(0));
    // An output that exists but belongs to another kind of device, so routing to it succeeds and
    // only the read is refused.
    group.rig->ports->addOutput("keys", "Some Keyboard", "keys");
    CompletionLog refused;

    // A second group claiming the same output is refused it.
    const int second = group.master().addLane(9);
    group.lane(second).setRouting(true, group.ports.output);
    // Confirms the conflict exists; without it the ownership case below would test nothing.
    ASSERT_TRUE(test::EngineHooks::outputOwnedElsewhere(group.lane(second)));
    // A group takes three lane ids in a row, so the DRUM row is two after the group's first lane.
    auto& otherDrum = group.lane(second + 2);

    // One reason for refusal. arrange brings it about and undo takes it away, so that each case
    // fails for its own reason and not for one left over from the case before.
    struct Case
    {
        const char* name;
        std::function<void()> arrange, undo;
        Lane* asking;
        int pattern;
        juce::String message;
    };
    const auto nothing = [] {};
    // A host position of 0.0 counts as playing and -1.0 as stopped. Pattern 16 is one past the
    // last index, 15: the lane hands it on, the worker turns it down, and the text left to see is
    // the worker's current status, "BSP connected".
    const std::vector<Case> cases{
        {"Live plays on the owner", [&] { EngineHooks::setHostPosition(owner, 0.0); },
         [&] { EngineHooks::setHostPosition(owner, -1.0); }, &drum, 4,
         "Stop playback and finish the current BSP transfer first."},
        {"not a BeatStep Pro lane", nothing, nothing, &rytm, 4,
         "Stop playback and finish the current BSP transfer first."},
        {"the output belongs to another group", nothing, nothing, &otherDrum, 4,
         "BSP output is owned by another lane group"},
        {"no BeatStep Pro at the output", [&] { owner.setRouting(true, "keys"); },
         [&] { owner.setRouting(true, group.ports.output); }, &drum, 4,
         "Select the BSP main USB MIDI output in lane Setup"},
        {"the worker refuses the pattern", nothing, nothing, &drum, 16, "BSP connected"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_FALSE(c.asking->bsp().readBspHardware(refused.callback(), c.pattern, 2));
        EXPECT_EQ(c.asking->bsp().bspTransferStatus(), c.message);
        EXPECT_FALSE(c.asking->status().bspTransferBusy);
        c.undo();
    }
    // Completions can come as posted messages. The queue is emptied before counting, or a wrong
    // call could arrive after the check and go unseen.
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(refused.calls, 0);
    EXPECT_TRUE(group.transferCodes().empty()) << "a refusal is no transfer";

    // A read refused because another runs: only the running one completes, once.
    CompletionLog running;
    ASSERT_TRUE(drum.bsp().readBspHardware(running.callback(), 2, 2));
    // Another row of the same group, to show that the limit of one transfer holds for the group
    // and not for each row.
    EXPECT_FALSE(group.seq2().bsp().readBspHardware(refused.callback(), 3, 1));
    EXPECT_EQ(group.seq2().bsp().bspTransferStatus(), "Reading BSP patterns...") << "the running transfer's status";
    ASSERT_TRUE(group.finished());
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(running.calls, 1);
    EXPECT_TRUE(running.lastOk) << running.lastMessage;
    EXPECT_EQ(refused.calls, 0);
}

TEST_F(BspLaneThreads, AResultAfterTheLaneOrItsConnectionChangedImportsNothing)
{
    auto& owner = group.seq1();
    auto& drum = group.drum();
    // Each change is made between the start of the read and its result, which is when the revision
    // or output noted at the start stops matching.
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"lane reset", [&] { EngineHooks::countLaneReset(owner); }},
        {"output changed", [&] { EngineHooks::changeOutputDuringTransfer(owner, "another output"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompletionLog read;
        // Taken anew in each round, so a round is judged only by what its own read did.
        const int storeRevision = drum.status().patternStoreRevision;
        ASSERT_TRUE(drum.bsp().readBspHardware(read.callback(), 4, 2));
        c.change();
        ASSERT_TRUE(group.finished());
        ASSERT_EQ(read.calls, 1);
        EXPECT_FALSE(read.lastOk);
        // The worker's status follows the prefix, so the message still tells how the transfer
        // itself ended although nothing was imported.
        EXPECT_EQ(read.lastMessage, staleTransfer + EngineHooks::bspLane(owner).transfer().status());
        EXPECT_EQ(drum.bsp().bspDraftSummary(), read.lastMessage);
        EXPECT_FALSE(EngineHooks::bspLane(drum).timing().loaded);
        // The draft belongs to the owner and the timing to the row that was read, so both are
        // checked.
        EXPECT_FALSE(EngineHooks::bspLane(owner).hasDraft());
        EXPECT_EQ(drum.status().patternStoreRevision, storeRevision);
        // The codes pile up over the rounds; the last one is this round's.
        EXPECT_EQ(group.transferCodes().back(), "failed");
        // Puts the real output back, or the next round would start without its connection.
        EngineHooks::changeOutputDuringTransfer(owner, group.ports.output);
    }
}

TEST_F(BspLaneThreads, ImportingWhileTheGroupsTransferRunsChangesNothing)
{
    auto& drum = group.drum();
    // Gives the group a draft and the DRUM row a timing, so there is something that a wrongly
    // accepted import would change.
    drum.bsp().importBspDraft(bspSnapshot(2, 1), "first.beatsteppro", 1, false, 2);
    const auto draft = EngineHooks::bspDraftSnapshot(drum);
    const auto timing = EngineHooks::bspLane(drum).timing();

    CompletionLog read;
    ASSERT_TRUE(group.seq2().bsp().readBspHardware(read.callback(), 0, 1));
    // The read concerns seq2 alone, but the rows share one draft and one worker, so an import is
    // refused on all three. It is refused by an exception and not by a return value.
    for (auto* lane : {&group.seq1(), &group.seq2(), &drum})
        EXPECT_EQ(errorOf([&] { lane->bsp().importBspDraft(bspSnapshot(2, 3), "second", 3, false, 2); }),
                  "Stop Live and finish the BSP transfer before importing a project.");
    // Compared before waiting for the read, because its result goes into this same draft and would
    // change it.
    EXPECT_EQ(EngineHooks::bspDraftSnapshot(drum).source(), draft.source());
    EXPECT_EQ(EngineHooks::bspLane(drum).timing(), timing);
    ASSERT_TRUE(group.finished());
    EXPECT_EQ(read.calls, 1);
}

TEST_F(BspLaneThreads, AWholeProjectReadWithoutTheDrumRowFailsAndKeepsTheDraft)
{
    auto& owner = group.seq1();
    owner.bsp().importBspDraft(bspSnapshot(0, 2), "kept.beatsteppro", 2, false, 0);
    // Takes the DRUM row out of the group, leaving a whole project with no row for its third part.
    group.master().removeSingleLane(2);

    CompletionLog read;
    // A pattern of -1 asks for the whole project, even though a single part is named beside it.
    ASSERT_TRUE(group.seq2().bsp().readBspHardware(read.callback(), -1, 1));
    // A longer limit than in the other tests, since a whole project takes many more reads than one
    // pattern.
    ASSERT_TRUE(group.finished(30000));
    ASSERT_EQ(read.calls, 1);
    EXPECT_FALSE(read.lastOk);
    // The sentence comes from the import step and not from the worker. The rows are checked before
    // anything is replaced, which is why the old draft and the unread timing survive.
    EXPECT_EQ(read.lastMessage, "Restore all three BSP rows before importing lengths.");
    EXPECT_EQ(owner.bsp().bspDraftSummary(), read.lastMessage);
    EXPECT_EQ(EngineHooks::bspDraftSnapshot(owner).name(), "kept.beatsteppro") << "the draft is not replaced";
    EXPECT_FALSE(EngineHooks::bspLane(group.seq2()).timing().loaded);
    EXPECT_EQ(group.transferCodes(), std::vector<juce::String>{"failed"});
}

TEST_F(BspLaneThreads, AMapReadIsKeptUntilTheNextDraftImport)
{
    auto& drum = group.drum();
    readDrumMap();
    EXPECT_FALSE(EngineHooks::bspLane(group.seq1()).hasDraft()) << "a map read leaves the draft alone";
    EXPECT_FALSE(EngineHooks::bspLane(drum).timing().loaded);

    auto map = drum.bsp().bspMidiMap();
    ASSERT_TRUE(map.isObject());
    // One entry for each param from 80 to 127, which makes 48.
    ASSERT_EQ(map.getDynamicObject()->getProperties().size(), 48);
    for (int param = 80; param < 128; ++param)
        EXPECT_EQ(static_cast<int>(map[juce::Identifier(juce::String(param) + "_3")]),
                  *group.device->workingValue(std::to_string(param) + "_3"));
    // A juce::var that holds an object shares it when copied. This write would show up in the
    // other lane's map if the group handed out its own object.
    map.getDynamicObject()->setProperty("112_3", 1);
    EXPECT_EQ(static_cast<int>(group.seq2().bsp().bspMidiMap()["112_3"]), *group.device->workingValue("112_3"))
        << "each lane of the group gets a copy of its own";

    // An import clears the map; the draft's own note map stands in for it.
    auto members = fullBspMembers(5);
    // A value put into the file by the test, so finding 99 afterwards proves the map came from the
    // import and not from the earlier read.
    setBspMember(members, "112_3", "99");
    // Here -1 stands for all patterns of the project, so the draft gets the file's note map as
    // well.
    drum.bsp().importBspDraft(juce::String(mccText(members)), "Other.beatsteppro", -1, false, 2);
    const auto fromDraft = drum.bsp().bspMidiMap();
    EXPECT_EQ(static_cast<int>(fromDraft["112_3"]), 99);
    // The project's members are text while the map holds numbers, hence the conversion.
    EXPECT_EQ(static_cast<int>(fromDraft["80_3"]), std::stoi(bspMember(members, "80_3")));
    EXPECT_FALSE(fromDraft.hasProperty("16_99_1")) << "the note map, not the whole project";
}

TEST_F(BspLaneThreads, ADrumMapReadOfALaneRowFillsTheMapAndRefusesWhatAReadRefuses)
{
    auto& drum = group.drum();
    auto& owner = group.seq1();
    CompletionLog read;

    EngineHooks::setHostPosition(owner, 4.0);
    EXPECT_FALSE(drum.bsp().readBspMidiMap(read.callback())) << "Live plays";
    EXPECT_EQ(drum.bsp().bspTransferStatus(), "Stop playback and finish the current BSP transfer first.");
    EngineHooks::setHostPosition(owner, -1.0);

    ASSERT_TRUE(drum.bsp().readBspMidiMap(read.callback()));
    // Passes the same callback on purpose: if the refused call had registered it, the count below
    // would reach 2.
    EXPECT_FALSE(drum.bsp().readBspMidiMap(read.callback())) << "one transfer per group";
    ASSERT_TRUE(group.finished());
    // The completion may come after the transfer has ended, so the test waits for the call itself.
    // The further pump after it gives a wrong second call the chance to show.
    ASSERT_TRUE(pumpUntil([&] { return read.calls > 0; }));
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(read.calls, 1) << "the refused read leaves no completion behind";
    EXPECT_TRUE(read.lastOk) << read.lastMessage;
    EXPECT_EQ(static_cast<int>(drum.bsp().bspMidiMap()["112_3"]), *group.device->workingValue("112_3"));
    EXPECT_FALSE(EngineHooks::bspLane(owner).hasDraft()) << "a map read leaves the draft alone";

    // A device that falls silent fails the read with the worker's sentence.
    group.device->setFaults({.silentAfterReads = 0, .silentSettings = true});
    // The silence is noticed only when a reply is overdue, so this time sets how long the failing
    // read takes.
    group.setReplyTimeout(300.0);
    ASSERT_TRUE(drum.bsp().readBspMidiMap(read.callback()));
    ASSERT_TRUE(group.finished());
    ASSERT_TRUE(pumpUntil([&] { return read.calls > 1; }));
    EXPECT_FALSE(read.lastOk);
    EXPECT_FALSE(read.lastMessage.isEmpty());
}

TEST_F(BspLaneThreads, ACopiedPatternIsVerifiedOnTheDeviceThenGetsItsCueAndMapping)
{
    auto& drum = group.drum();
    // A record that cannot be parsed. The copy has to replace it with a valid object that holds
    // only its own two entries, and must not fail on it. Done first, as the restore behind it
    // resets the lanes.
    setDrumRecord("not JSON {");
    ASSERT_EQ(drum.commands().setArrangement("0 A01\n"), 0);
    readDrumMap();
    const auto map = drum.bsp().bspMidiMap();
    // Taken after the test's own setArrangement, so that only the copy's edit is counted.
    const int edits = drum.status().arrangementEditCount;

    CompletionLog copied;
    // Starts counting here, after the setup has sent its own notifications.
    const StateNotifications notifications(*group.rig);
    // The cue goes to position 16.0 and the pattern to index 3. That index appears as "pattern 4"
    // in the message, as A04 in the cue and as 4 in the device key, but as 3 in copy_slot. The {0}
    // is stored in copy_maps under "key-1".
    ASSERT_TRUE(drum.bsp().copyBspHardware({16.0, 3}, twoKicks(), {0}, map, "key-1", copied.callback()));
    EXPECT_TRUE(drum.status().bspTransferBusy);
    ASSERT_TRUE(group.finished());
    EXPECT_EQ(notifications.count(), 2) << "one for the verified pattern in the draft, one for the cue and mapping";
    ASSERT_EQ(copied.calls, 1);
    EXPECT_TRUE(copied.lastOk) << copied.lastMessage;
    EXPECT_EQ(copied.lastMessage, "BSP Project 1, DRUM pattern 4 stored and verified.");
    EXPECT_NE(*group.device->storedValue(bspKey({26, 105, 4, 1, 1})), 0) << "the kick is on the device";

    // Adding the cue writes the whole arrangement anew, so the user's "0 A01" now has ten decimals
    // as well.
    EXPECT_EQ(drum.arrangement().arrangementText(), "0.0000000000 A01\n16.0000000000 A04\n");
    EXPECT_EQ(drum.status().arrangementEditCount, edits + 1);
    EXPECT_TRUE(EngineHooks::bspDraftSnapshot(drum).hasPattern(2, 3)) << "the verified pattern is in the draft";
    const auto record = juce::JSON::parse(drumRecord());
    ASSERT_TRUE(record.isObject());
    EXPECT_EQ(record.getDynamicObject()->getProperties().size(), 2) << "only copy_maps and copy_slot";
    EXPECT_EQ(static_cast<int>(record["copy_slot"]), 3);
    ASSERT_TRUE(record["copy_maps"]["key-1"].isArray());
    EXPECT_EQ(record["copy_maps"]["key-1"].size(), 1);
    EXPECT_EQ(static_cast<int>(record["copy_maps"]["key-1"][0]), 0);

    // The user edits the cues while the copy runs: the device has the pattern, the lane no cue.
    const auto recordBefore = drumRecord();
    // Another position, slot and key than the first copy, so any trace of this one in the cues or
    // the record could be told apart.
    ASSERT_TRUE(drum.bsp().copyBspHardware({32.0, 5}, twoKicks(), {0}, map, "key-2", copied.callback()));
    // Made while the copy is running. The lane sees at the end that its cues are no longer those
    // of the start, and leaves both cues and mapping alone rather than write over the user's edit.
    ASSERT_EQ(drum.commands().setArrangement("0 A02\n"), 0);
    ASSERT_TRUE(group.finished());
    ASSERT_EQ(copied.calls, 2);
    EXPECT_FALSE(copied.lastOk);
    EXPECT_EQ(copied.lastMessage, "Hardware verified, but destination cues changed; add the cue manually.");
    // Still in the form it was typed, without the ten decimals, so the copy did not rewrite the
    // arrangement.
    EXPECT_EQ(drum.arrangement().arrangementText(), "0 A02\n");
    EXPECT_EQ(drumRecord(), recordBefore);
    EXPECT_TRUE(EngineHooks::bspDraftSnapshot(drum).hasPattern(2, 5)) << "the verified pattern still reaches the draft";
}

TEST_F(BspLaneThreads, ACopyThatDoesNotStartLeavesNoCompletionBehind)
{
    auto& owner = group.seq1();
    auto& drum = group.drum();
    readDrumMap();
    const auto map = drum.bsp().bspMidiMap();
    // Puts a cue at 8, which the conflict below needs and which shows afterwards whether a copy
    // touched the arrangement.
    ASSERT_EQ(drum.commands().setArrangement("8 A03\n"), 0);
    CompletionLog copied;

    EXPECT_FALSE(group.seq2().bsp().copyBspHardware({16.0, 3}, twoKicks(), {0}, map, "k", copied.callback()))
        << "only the DRUM row";
    EngineHooks::setHostPosition(owner, 4.0);
    EXPECT_FALSE(drum.bsp().copyBspHardware({16.0, 3}, twoKicks(), {0}, map, "k", copied.callback())) << "Live plays";
    EngineHooks::setHostPosition(owner, -1.0);
    // Position 8.0 already has A03, while index 4 would need A05 there. The conflict is thrown
    // before any transfer starts, unlike the two refusals above, which return false.
    EXPECT_EQ(errorOf(
                  [&] {
                      drum.bsp().copyBspHardware({8.0, 4}, twoKicks(), {0}, map, "k", copied.callback());
                  }),
              "The destination already has a different cue at this bar. Move or remove it before copying.");
    auto invalid = twoKicks();
    // A length of zero gets the same sentence as one that is too long, so the range has a lower
    // end too.
    invalid.length = 0.0;
    EXPECT_EQ(errorOf(
                  [&] {
                      drum.bsp().copyBspHardware({16.0, 3}, invalid, {0}, map, "k", copied.callback());
                  }),
              "Use a pattern of up to 128 quarter notes.");
    EXPECT_FALSE(drum.status().bspTransferBusy);

    // The group's next result, of a transfer queued on the worker itself (as the lane editor's
    // write does), finds no completion and adds no cue.
    ASSERT_TRUE(EngineHooks::bspLane(owner).transfer().read(3, 2));
    ASSERT_TRUE(group.finished());
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_TRUE(EngineHooks::bspLane(owner).hasDraft()) << "the result itself was taken";
    EXPECT_EQ(copied.calls, 0);
    EXPECT_EQ(drum.arrangement().arrangementText(), "8 A03\n");

    CompletionLog read;
    // The opposite order: with a read under way, the refused copy must not take the place of the
    // read's completion.
    ASSERT_TRUE(drum.bsp().readBspHardware(read.callback(), 3, 2));
    EXPECT_FALSE(drum.bsp().copyBspHardware({16.0, 3}, twoKicks(), {0}, map, "k", copied.callback()))
        << "the owner's worker is busy";
    ASSERT_TRUE(group.finished());
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(read.calls, 1);
    EXPECT_EQ(copied.calls, 0);
    EXPECT_EQ(drum.arrangement().arrangementText(), "8 A03\n");
}

// Every job starts the same way: one the worker itself refuses (here because it finds the
// device's transport running) calls no completion and leaves the worker's sentence as the group's
// message, which the copy's dialog shows as the transfer status.
TEST_F(BspLaneThreads, EveryJobTheWorkerRefusesLeavesItsSentenceAsTheGroupsMessage)
{
    auto& owner = group.seq1();
    auto& drum = group.drum();
    // Has to come before transportRunning is replaced, since the worker would refuse this read as
    // well.
    readDrumMap();
    const auto map = drum.bsp().bspMidiMap();
    ASSERT_EQ(drum.commands().setArrangement("8 A03\n"), 0);
    auto& worker = EngineHooks::bspLane(owner).transfer();
    const auto transportRunning = worker.transportRunning;
    // Only the worker's check is changed. The host position still says stopped, so the lane lets
    // the job through and the refusal comes from the worker.
    worker.transportRunning = [] { return true; };
    CompletionLog refused;

    struct Case
    {
        const char* job;
        std::function<bool()> start;
        juce::String message;
    };
    // The two jobs are refused with different sentences, so each case also shows that the message
    // is from its own job and not left over from the one before.
    const std::vector<Case> cases{
        {"copy",
         [&] {
             return drum.bsp().copyBspHardware({16.0, 3}, twoKicks(), {0}, map, "k", refused.callback());
         },
         "Stop playback and connect BSP before copying"},
        {"read", [&] { return drum.bsp().readBspHardware(refused.callback(), 3, 2); },
         "Stop playback and select BSP USB MIDI output"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.job);
        EXPECT_FALSE(c.start());
        EXPECT_FALSE(drum.status().bspTransferBusy);
        EXPECT_EQ(drum.bsp().bspTransferStatus(), c.message);
    }
    // Gives the worker its own check back before the fixture is taken down.
    worker.transportRunning = transportRunning;
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(refused.calls, 0);
    EXPECT_EQ(drum.arrangement().arrangementText(), "8 A03\n");
}

TEST_F(BspLaneThreads, AResultArrivingWhileTheLaneIsResetIsDropped)
{
    auto& owner = group.seq1();
    // Taken before any read, so restoring it brings back a group with no draft and no timing.
    const auto blank = stateOf(group.master());
    // The waits differ so that the reset meets the read at different stages, from just queued to
    // possibly finished.
    for (const int delayMs : {0, 1, 3, 8, 20})
    {
        SCOPED_TRACE(delayMs);
        CompletionLog read;
        ASSERT_TRUE(owner.bsp().readBspHardware(read.callback(), 6, 0));
        pumpFor(delayMs);
        // Timing decides whether the result beat the reset, so the test notes which it was. A read
        // that was delivered first may have succeeded; one still open must end as stale.
        const bool deliveredBefore = read.calls > 0;
        restore(group.master(), blank); // resets every lane of the master
        ASSERT_TRUE(group.finished());
        ASSERT_TRUE(pumpPostedMessages());
        // Exactly one call either way: the reset neither swallows the completion nor causes a
        // second.
        ASSERT_EQ(read.calls, 1);
        if (!deliveredBefore)
        {
            EXPECT_FALSE(read.lastOk);
            EXPECT_TRUE(read.lastMessage.startsWith(staleTransfer)) << read.lastMessage;
        }
        EXPECT_FALSE(EngineHooks::bspLane(owner).hasDraft()) << "the reset dropped what the read brought";
        EXPECT_FALSE(EngineHooks::bspLane(owner).timing().loaded);
        for (auto* lane : {&group.seq1(), &group.seq2(), &group.drum()})
            ASSERT_TRUE(lane->isBsp());
        // Selects the output again after the restore, so that the next round's read can start.
        owner.setRouting(true, group.ports.output);
    }
}

} // namespace kestrova::tamberlin::test::bsp_lane_test
