// The undo of a pattern copy into a BeatStep Pro DRUM slot, through the group owner's real worker
// against the simulated device: the verified copy leaves one undo step holding the slot's values
// from its backup and its cue; the undo puts those values back into the draft and takes the cue
// out, and a Write of the draft puts them back on the device. A copy that fails, or whose
// destination changed under it, leaves no such step; the step counts towards the steps kept.

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/support/EngineHooks.h"
#include "transfer/bsp/BspDraftEdits.h"
#include "transfer/bsp/BspProjectDraft.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace kestrova::tamberlin::test::bsp_copy_undo_test
{
namespace
{
constexpr int slot = 3; // DRUM pattern 4
const juce::String cuesChanged = "Hardware verified, but destination cues changed; add the cue manually.";
const juce::String undoneNote = "Copy undone in the draft and its cue removed. Write BSP with DRUM pattern 4 selected "
                                "to put the previous pattern back on the device.";

// The values of DRUM pattern `slot` in a project, by key: 26_<param>_<pattern>[_<track>[_<step>]].
std::map<std::string, int> slotValues(const BspSimulator::Values& project)
{
    std::map<std::string, int> found;
    for (const auto& [key, value] : project)
    {
        const auto parts = juce::StringArray::fromTokens(juce::String(key), "_", "");
        if (parts.size() >= 3 && parts[0] == "26" && parts[2].getIntValue() == slot + 1)
            found[key] = value;
    }
    return found;
}

// A value in the form a Write sends it: a step state (parameter 105) of 1 goes out as 127, the
// device's other form of a step that is on.
int sent(const std::string& key, int value)
{
    return value == 1 && juce::String(key).fromFirstOccurrenceOf("_", false, false).startsWith("105_") ? 127 : value;
}

// The values of DRUM pattern `slot` of the device, in the form a Write sends them.
std::map<std::string, int> slotOf(const BspSimulator::Values& project)
{
    auto values = slotValues(project);
    for (auto& [key, value] : values)
        value = sent(key, value);
    return values;
}

std::set<std::string> changedKeys(const std::map<std::string, int>& before, const std::map<std::string, int>& after)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : after)
        if (const auto old = before.find(key); old == before.end() || old->second != value)
            keys.insert(key);
    return keys;
}

// A BeatStep Pro group whose DRUM note map was read, as the copy flow reads it before a copy.
// Only the owner's worker runs the group's transfers.
struct CopyRig
{
    CopyRig()
    {
        // No case here waits for a reply that does not come: a loaded machine gets time to answer.
        auto timing = quickBspTiming();
        timing.replyTimeoutMs = 3000.0;
        EngineHooks::bspLane(group.seq1()).transfer().setTiming(timing);
        auto& owner = group.seq1();
        CompletionLog read;
        EXPECT_TRUE(EngineHooks::bspLane(owner).transfer().selectOutput(group.ports.output));
        EngineHooks::bspLane(owner).beginTransfer(owner.status().laneRevision, group.ports.output, read.callback());
        EXPECT_TRUE(EngineHooks::bspLane(owner).transfer().readMap());
        EXPECT_TRUE(group.finished());
        EXPECT_TRUE(read.lastOk) << read.lastMessage;
    }

    Lane& drum() { return group.drum(); }

    std::vector<BspDraftUndo> steps()
    {
        return EngineHooks::bspLane(group.seq1()).withDraft([](auto&, auto& held) { return held; });
    }

    int draftValue(const std::string& key) { return EngineHooks::bspDraftSnapshot(drum()).value(key).value_or(-1); }

    // Whether the draft holds the values (in the form a Write sends them), for every key of them
    // that the draft keeps (the device also has blocks that no draft keeps), and keeps at least
    // the keys of `kept`.
    ::testing::AssertionResult draftHolds(const std::map<std::string, int>& values, const std::set<std::string>& kept)
    {
        const auto draft = EngineHooks::bspDraftSnapshot(drum());
        for (const auto& key : kept)
            if (!draft.value(key).has_value())
                return ::testing::AssertionFailure() << "the draft lacks " << key;
        for (const auto& [key, value] : values)
            if (const auto held = draft.value(key); held.has_value() && sent(key, *held) != value)
                return ::testing::AssertionFailure() << key << " is " << *held << ", not " << value;
        return ::testing::AssertionSuccess();
    }

    // Reads the DRUM slot from the device into the group's draft and makes one local edit of it.
    void draftWithAnEdit()
    {
        CompletionLog read;
        ASSERT_TRUE(drum().bsp().readBspHardware(read.callback(), slot, 2));
        ASSERT_TRUE(group.finished());
        ASSERT_TRUE(read.lastOk) << read.lastMessage;
        const auto velocity = BspProjectDraft::key(2, 106, slot, 0, 0);
        const int before = draftValue(velocity.toStdString());
        ASSERT_TRUE(drum().bsp().editBspDraft(velocity, before == 50 ? 51 : 50));
        ASSERT_EQ(steps().size(), 1u);
    }

    // Copies two kicks into the slot with a cue at bar 5; `during` runs while the worker copies.
    void copy(const std::function<void()>& during = {})
    {
        ASSERT_TRUE(drum().bsp().copyBspHardware({16.0, slot}, twoKicks(), {0}, drum().bsp().bspMidiMap(), "key",
                                                 copied.callback()));
        if (during)
            during();
        ASSERT_TRUE(group.finished());
        ASSERT_TRUE(pumpPostedMessages());
        ASSERT_EQ(copied.calls, 1);
    }

    BspGroupRig group;
    CompletionLog copied;
};

class BspCopyUndoThreads : public ::testing::Test
{
protected:
    CopyRig rig;
};
} // namespace

TEST_F(BspCopyUndoThreads, TheUndoPutsTheBackedUpValuesIntoTheDraftAndAWriteRestoresTheDevice)
{
    rig.draftWithAnEdit();
    auto& drum = rig.drum();
    ASSERT_EQ(drum.commands().setArrangement("0 A01\n"), 0);
    const auto before = slotOf(rig.group.device->stored());

    rig.copy();
    ASSERT_TRUE(rig.copied.lastOk) << rig.copied.lastMessage;
    EXPECT_EQ(drum.arrangement().arrangementText(), "0.0000000000 A01\n16.0000000000 A04\n");
    const auto after = slotOf(rig.group.device->stored());
    const auto changed = changedKeys(before, after);
    ASSERT_FALSE(changed.empty());
    // The draft follows the device's verified read: the local edit went with the copied pattern.
    EXPECT_TRUE(rig.draftHolds(after, changed));
    EXPECT_TRUE(EngineHooks::bspDraftSnapshot(drum).edits().empty());

    const auto steps = rig.steps();
    ASSERT_EQ(steps.size(), 1u) << "the import dropped the read's step; the copy's is the one left";
    EXPECT_TRUE(steps[0].hasCopiedCue);
    EXPECT_EQ(steps[0].copiedPart, 2);
    EXPECT_EQ(steps[0].copiedCue.position, 16.0);
    EXPECT_EQ(steps[0].copiedCue.program, slot);
    std::set<std::string> stepKeys;
    for (const auto& [key, value] : steps[0].previous)
    {
        stepKeys.insert(key.toStdString());
        EXPECT_EQ(value, before.at(key.toStdString())) << key << " holds the backup's value, as a Write sends it";
    }
    EXPECT_EQ(stepKeys, changed) << "the step holds the values the copy changed, and only those";

    // The undo, from another row of the group: the draft holds the slot as it was, the cue is gone.
    ASSERT_TRUE(rig.group.seq2().bsp().undoBspDraftEdit());
    EXPECT_TRUE(rig.draftHolds(before, changed));
    EXPECT_EQ(drum.arrangement().arrangementText(), "0 A01\n");
    EXPECT_EQ(drum.bsp().bspDraftSummary(), undoneNote);
    EXPECT_FALSE(rig.group.seq1().bsp().undoBspDraftEdit()) << "one step for the copy";

    // The device holds the copy until the draft is written.
    EXPECT_EQ(slotOf(rig.group.device->stored()), after);
    ASSERT_TRUE(drum.bsp().writeBspHardware(slot, 2)) << drum.bsp().bspTransferStatus();
    ASSERT_TRUE(rig.group.finished());
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(drum.bsp().bspTransferStatus(), "BSP Project 1, DRUM pattern 4 stored and verified.");
    EXPECT_EQ(slotOf(rig.group.device->stored()), before);
    EXPECT_EQ(drum.arrangement().arrangementText(), "0 A01\n");
    EXPECT_TRUE(EngineHooks::bspDraftSnapshot(drum).edits().empty()) << "the draft is what the device holds again";
}

TEST_F(BspCopyUndoThreads, ACopyOntoItsOwnCueLeavesTheCueToTheUndo)
{
    auto& drum = rig.drum();
    ASSERT_EQ(drum.commands().setArrangement("16 A04\n"), 0);
    const auto before = slotOf(rig.group.device->stored());

    rig.copy();
    ASSERT_TRUE(rig.copied.lastOk) << rig.copied.lastMessage;
    const auto steps = rig.steps();
    ASSERT_EQ(steps.size(), 1u) << "the copy's fresh read gave the group its draft and the step";
    EXPECT_FALSE(steps[0].hasCopiedCue) << "the cue was there before the copy";

    ASSERT_TRUE(drum.bsp().undoBspDraftEdit());
    EXPECT_EQ(drum.arrangement().arrangementText(), "16 A04\n");
    EXPECT_TRUE(rig.draftHolds(before, changedKeys(before, slotOf(rig.group.device->stored()))));
}

TEST(BspCopyWithoutUndoThreads, ACopyThatFailsOrWhoseDestinationChangedPushesNoStep)
{
    struct Case
    {
        const char* what;
        std::function<void(CopyRig&)> before, during;
        juce::String message; // empty: the worker's own
        std::size_t steps;    // the read's edit step stays unless the copy reached the draft
    };
    const std::vector<Case> cases{
        {"a write that does not stick",
         [](CopyRig& r) { r.group.device->setFaults({.writesDoNotStick = true}); },
         {},
         {},
         1},
        {"the destination's cues edited meanwhile",
         {},
         [](CopyRig& r) { ASSERT_EQ(r.drum().commands().setArrangement("0 A02\n"), 0); },
         cuesChanged,
         0},
        {"the destination lane removed meanwhile",
         {},
         [](CopyRig& r) { r.group.master().removeSingleLane(2); },
         cuesChanged,
         0},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        auto rig = std::make_unique<CopyRig>();
        rig->draftWithAnEdit();
        if (entry.before)
            entry.before(*rig);
        rig->copy(
            [&]
            {
                if (entry.during)
                    entry.during(*rig);
            });

        EXPECT_FALSE(rig->copied.lastOk);
        if (entry.message.isNotEmpty())
        {
            EXPECT_EQ(rig->copied.lastMessage, entry.message);
        }
        const auto steps = rig->steps();
        ASSERT_EQ(steps.size(), entry.steps);
        for (const auto& step : steps)
            EXPECT_FALSE(step.hasCopiedCue);
        EXPECT_FALSE(rig->drum().arrangement().arrangementText().contains("A04")) << "no cue was placed";
    }
}

TEST_F(BspCopyUndoThreads, TheCopysStepIsDroppedLikeAnyOtherBeyondTheStepsKept)
{
    auto& drum = rig.drum();
    rig.copy();
    ASSERT_TRUE(rig.copied.lastOk) << rig.copied.lastMessage;
    ASSERT_EQ(drum.arrangement().arrangementText(), "16.0000000000 A04\n");
    ASSERT_EQ(rig.steps().size(), 1u);

    const auto key = BspProjectDraft::key(2, 106, slot, 1, 0);
    const int first = rig.draftValue(key.toStdString());
    for (size_t edit = 0; edit < maximumBspUndoSteps; ++edit)
        ASSERT_TRUE(drum.bsp().editBspDraft(key, edit % 2 == 0 ? (first == 50 ? 51 : 50) : first));
    const auto steps = rig.steps();
    ASSERT_EQ(steps.size(), maximumBspUndoSteps);
    EXPECT_FALSE(steps.front().hasCopiedCue) << "the oldest step, the copy's, made room";

    for (size_t step = 0; step < maximumBspUndoSteps; ++step)
        ASSERT_TRUE(drum.bsp().undoBspDraftEdit());
    EXPECT_FALSE(drum.bsp().undoBspDraftEdit());
    EXPECT_EQ(drum.arrangement().arrangementText(), "16.0000000000 A04\n") << "no undo reaches the copy any more";
    EXPECT_EQ(rig.draftValue(key.toStdString()), first);
}

} // namespace kestrova::tamberlin::test::bsp_copy_undo_test
