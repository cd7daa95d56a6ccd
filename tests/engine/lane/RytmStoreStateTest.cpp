// The pattern store in the saved state: the three children a lane writes, and what a restore
// keeps, drops and replaces.

#include "engine/Master.h"
#include "tests/engine/MasterRig.h"
#include "tests/engine/lane/RytmStoreRig.h"

#include "tests/support/EngineHooks.h"
#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::rytm_store_state_test
{
namespace
{

// Saves and restores the state of a MasterRig and checks the PatternDrafts, NativePatterns and
// PatternLibrary trees at both ends. The builders nest from the inside out: item makes one record,
// child groups records under a list name, and laneWith wraps the lists in a root tree for restore.
// Save tests fill a lane through its store and EngineHooks, then read the tree from stateOf;
// restore tests feed in hand-made trees that mix good and bad records and look at which slots
// survive. Dumps travel as Base64 text, so a native record has to pass both the text decoding and
// the pattern decoding.
juce::String base64(const std::vector<uint8_t>& bytes)
{
    return juce::Base64::toBase64(bytes.data(), bytes.size());
}

// Values are juce::var, so one builder can give a slot as a number, as text such as "6x", or leave
// it out, which the restore tests need for malformed records. The null undo manager makes the
// writes plain, non-undoable changes.
juce::ValueTree item(const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree(type);
    for (const auto& [name, value] : properties)
        tree.setProperty(name, value, nullptr);
    return tree;
}

// A ValueTree is a shared handle to a node that has at most one parent, so the items must be newly
// built for each list and not reused in a second one.
juce::ValueTree child(const char* type, std::initializer_list<juce::ValueTree> items)
{
    juce::ValueTree tree(type);
    for (const auto& entry : items)
        tree.appendChild(entry, nullptr);
    return tree;
}

// The lists hang directly under the root, and the tests then find their contents in lane(0). With
// no children the result is a state without any store lists, which the replacement test uses.
juce::ValueTree laneWith(std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree tree("TamberlinPrototype");
    tree.setProperty("primaryLaneCreated", true, nullptr);
    for (const auto& entry : children)
        tree.appendChild(entry, nullptr);
    return tree;
}

// The single mark sits in the last cell, so a text cut short loses it, and the draft is not all
// zeros, which the store takes as no draft. The default is the full draft length; steps('1', 767)
// is 766 zeros and a 1, one cell too short.
juce::String steps(char last, int length = 768)
{
    return juce::String::repeatedString("0", length - 1) + juce::String::charToString(last);
}

// The cycle is a juce::var so that a case can pass text where a number belongs. The defaults are
// all in range, so a record is dropped for the argument its case changed and not for another one.
juce::ValueTree pattern(int slot, juce::var cycle, int mode = 0, int steps = 16)
{
    return item("Pattern",
                {{"slot", slot}, {"cycle", cycle}, {"steps", steps}, {"change", 1}, {"speed", 2}, {"mode", mode}});
}
} // namespace

TEST(RytmStoreState, SavesDraftsRecordsAndLibraryInSlotOrder)
{
    MasterRig rig;
    auto& lane = rig.lane(0);
    rig.master->addSingleLane(0);
    const auto a = dumpOf(rytmPattern(40, 1, true));
    const auto b = dumpOf(rytmPattern(2, 2, false));
    const auto bEdited = dumpOf(rytmPattern(2, 3, true));
    // Each kind of record goes in with the higher slot first (40 before 2, 90 before 1, 70 before
    // 6), so ascending slots in the saved tree cannot be mere insertion order.
    EngineHooks::putNativeRecord(lane, 40, {a, {}});
    EngineHooks::putNativeRecord(lane, 2, {b, bEdited});
    lane.rytmStore().setPatternDraft(90, steps('2'));
    lane.rytmStore().setPatternDraft(1, steps('1'));
    RytmPatternStore::LibraryInfo known;
    known.cycle = 5.5;
    known.steps = 22;
    known.change = 300;
    known.speed = 3;
    known.mode = 1;
    EngineHooks::putLibraryRecord(lane, 70, known);
    // A default record has no cycle. It is saved as -1, the value that a restore turns back into a
    // missing cycle.
    EngineHooks::putLibraryRecord(lane, 6, {});

    const auto saved = stateOf(*rig.master);
    const auto drafts = saved.getChildWithName("PatternDrafts");
    ASSERT_EQ(drafts.getNumChildren(), 2);
    EXPECT_EQ(static_cast<int>(drafts.getChild(0).getProperty("slot")), 1);
    EXPECT_EQ(drafts.getChild(0).getProperty("steps").toString(), steps('1'));
    EXPECT_EQ(static_cast<int>(drafts.getChild(1).getProperty("slot")), 90);

    const auto natives = saved.getChildWithName("NativePatterns");
    ASSERT_EQ(natives.getNumChildren(), 2);
    EXPECT_EQ(static_cast<int>(natives.getChild(0).getProperty("slot")), 2);
    EXPECT_EQ(natives.getChild(0).getProperty("confirmed").toString(), base64(b));
    EXPECT_EQ(natives.getChild(0).getProperty("edited").toString(), base64(bEdited));
    EXPECT_EQ(static_cast<int>(natives.getChild(1).getProperty("slot")), 40);
    // A record without an edit still gets the property, with empty text, so the two dumps of a
    // record are both present in the tree.
    EXPECT_TRUE(natives.getChild(1).hasProperty("edited"));
    EXPECT_TRUE(natives.getChild(1).getProperty("edited").toString().isEmpty());

    const auto library = saved.getChildWithName("PatternLibrary");
    ASSERT_EQ(library.getNumChildren(), 2);
    const auto unknown = library.getChild(0);
    EXPECT_EQ(static_cast<int>(unknown.getProperty("slot")), 6);
    EXPECT_DOUBLE_EQ(static_cast<double>(unknown.getProperty("cycle")), -1.0);
    const auto full = library.getChild(1);
    EXPECT_DOUBLE_EQ(static_cast<double>(full.getProperty("cycle")), 5.5);
    EXPECT_EQ(static_cast<int>(full.getProperty("steps")), 22);
    EXPECT_EQ(static_cast<int>(full.getProperty("change")), 300);
    EXPECT_EQ(static_cast<int>(full.getProperty("speed")), 3);
    EXPECT_EQ(static_cast<int>(full.getProperty("mode")), 1);
}

TEST(RytmStoreState, RestoreKeepsOnlyValidDrafts)
{
    // Apart from the second draft of slot 5, each rejected entry has one fault: 767 or 769 cells,
    // a cell of '3', slot 128, no slot, or a slot text that is not a whole number. Slots 5 and 127
    // remain, 127 being the highest slot in range.
    MasterRig rig;
    restore(*rig.master, laneWith({child("PatternDrafts", {
                                                              item("Draft", {{"slot", 1}, {"steps", steps('1', 767)}}),
                                                              item("Draft", {{"slot", 2}, {"steps", steps('3')}}),
                                                              item("Draft", {{"slot", 5}, {"steps", steps('1')}}),
                                                              item("Draft", {{"slot", 5}, {"steps", steps('2')}}),
                                                              item("Draft", {{"slot", 128}, {"steps", steps('1')}}),
                                                              item("Draft", {{"steps", steps('1')}}),
                                                              item("Draft", {{"slot", "6x"}, {"steps", steps('1')}}),
                                                              item("Draft", {{"slot", 7}, {"steps", steps('2', 769)}}),
                                                              item("Draft", {{"slot", 127}, {"steps", steps('2')}}),
                                                          })}));
    const auto drafts = rig.lane(0).rytmStore().patternDrafts();
    ASSERT_EQ(drafts.size(), 2u);
    // Duplicates are settled differently per list: here the first entry stays, while in the native
    // and library lists a later entry of the same slot replaces the earlier one.
    EXPECT_EQ(drafts.at(5), steps('1')) << "the first draft of a slot wins";
    EXPECT_EQ(drafts.at(127), steps('2'));
}

TEST(RytmStoreState, RestoreKeepsOnlyRecordsOfTheirOwnSlot)
{
    // A dump carries the slot it was built for, so these can be filed under a right or a wrong
    // slot property. The seeds differ, which lets the checks tell two dumps of slot 3 apart.
    const auto slot3 = dumpOf(rytmPattern(3, 1, true));
    const auto slot3Later = dumpOf(rytmPattern(3, 2, true));
    const auto slot3Edit = dumpOf(rytmPattern(3, 3, false));
    const auto slot4 = dumpOf(rytmPattern(4, 4, true));
    const auto slot9 = dumpOf(rytmPattern(9, 5, true));
    const auto slot10 = dumpOf(rytmPattern(10, 6, true));
    // One flipped bit leaves the length and the Base64 form intact, so this dump gets through the
    // text decoding and fails only when the pattern is decoded.
    auto broken = slot10;
    broken[30] ^= 0x01;

    MasterRig rig;
    restore(*rig.master,
            laneWith({child(
                "NativePatterns",
                {
                    item("Native", {{"slot", 3}, {"confirmed", base64(slot3)}, {"edited", ""}}),
                    item("Native", {{"slot", 3}, {"confirmed", base64(slot3Later)}, {"edited", base64(slot3Edit)}}),
                    item("Native", {{"slot", 5}, {"confirmed", base64(slot4)}, {"edited", ""}}),
                    item("Native", {{"slot", 9}, {"confirmed", base64(slot9)}, {"edited", base64(slot4)}}),
                    item("Native", {{"slot", 10}, {"confirmed", base64(slot10)}, {"edited", base64(broken)}}),
                    item("Native", {{"slot", 11}, {"confirmed", "***"}, {"edited", ""}}),
                    item("Native", {{"slot", 200}, {"confirmed", base64(slot10)}}),
                })}));

    // The two bad edits have different effects. Slot 9's edit decodes but belongs to slot 4, so
    // the edit alone is dropped and the confirmed dump stays; slot 10's edit does not decode, and
    // that costs the whole record although its confirmed dump is good.
    const auto natives = rig.lane(0).rytmStore().nativePatterns();
    ASSERT_EQ(natives.size(), 2u) << "slot 5 names another pattern; slot 10's edit does not decode; slot 11 is "
                                     "not Base64; slot 200 is out of range";
    EXPECT_EQ(natives.at(3).confirmed, slot3Later) << "a later record of a slot replaces one before";
    EXPECT_EQ(natives.at(3).edited, slot3Edit);
    EXPECT_EQ(natives.at(9).confirmed, slot9);
    EXPECT_TRUE(natives.at(9).edited.empty()) << "an edit made for another slot is dropped";
}

TEST(RytmStoreState, RestoreKeepsOnlyLibraryRecordsInRange)
{
    // The rejected values sit just outside their limits: a cycle of 131071 against the accepted
    // 131070, a mode of 256, 65536 steps and slot 128. A cycle given as text is rejected too.
    MasterRig rig;
    restore(*rig.master, laneWith({child("PatternLibrary", {
                                                               pattern(1, 131071.0),
                                                               pattern(2, -1.0),
                                                               pattern(3, 131070.0),
                                                               pattern(4, 8.0, 256),
                                                               pattern(5, 8.0, 0, 65536),
                                                               pattern(6, "nan"),
                                                               pattern(7, 4.0),
                                                               pattern(7, 6.0),
                                                               pattern(128, 4.0),
                                                               pattern(8, 0.0),
                                                           })}));
    const auto library = rig.lane(0).rytmStore().patternLibrary();
    std::vector<int> slots;
    for (const auto& [slot, info] : library)
        slots.push_back(slot);
    // Comparing with a plain list relies on the library being iterated in ascending slot order.
    EXPECT_EQ(slots, (std::vector<int>{2, 3, 7, 8}));
    EXPECT_FALSE(library.at(2).cycle.has_value()) << "-1 is kept without a cycle";
    EXPECT_EQ(library.at(3).cycle, 131070.0);
    EXPECT_EQ(library.at(7).cycle, 6.0) << "a later record of a slot overwrites";
    // A cycle of 0 is treated like -1: the record stays, without a cycle, so its other timing
    // values are not lost.
    EXPECT_FALSE(library.at(8).cycle.has_value());
    // The fresh mark belongs to timing read from the device in this session's store; a record from
    // a saved state comes back without it.
    for (const auto& [slot, info] : library)
        EXPECT_FALSE(info.fresh) << slot;
    EXPECT_EQ(library.at(7).steps, 16);
    EXPECT_EQ(library.at(7).change, 1);
    EXPECT_EQ(library.at(7).speed, 2);
}

TEST(RytmStoreState, RestoreReplacesTheStoreClearsUndoAndCancelsDiscovery)
{
    MasterRig rig;
    auto& lane = rig.lane(0);
    rig.master->addSingleLane(0);
    EngineHooks::putNativeRecord(lane, 1, {dumpOf(rytmPattern(1, 1, true)), {}});
    lane.rytmStore().setPatternDraft(1, steps('1'));
    EngineHooks::putLibraryRecord(lane, 1, {});
    // Edits made through editDraft go on the undo list, while setPatternDraft changes the draft
    // without adding a step.
    lane.rytmStore().editDraft(1, steps('1'));
    lane.patternDiscovery().startDiscovery({4, 5}, 0);
    ASSERT_TRUE(lane.patternDiscovery().state().active);
    // Taken after the setup, so that the difference checked at the end comes from the restore
    // alone.
    const int revision = lane.status().laneRevision;

    restore(*rig.master, laneWith({}));

    EXPECT_TRUE(lane.rytmStore().nativePatterns().empty());
    EXPECT_TRUE(lane.rytmStore().patternDrafts().empty());
    EXPECT_TRUE(lane.rytmStore().patternLibrary().empty());
    EXPECT_TRUE(lane.rytmStore().patternUndo().empty());
    EXPECT_FALSE(lane.patternDiscovery().state().active);
    EXPECT_TRUE(lane.patternDiscovery().state().queue.empty());
    // The restore ends the run with the same status line as a cancel by the user, rather than
    // clearing the text.
    EXPECT_EQ(lane.patternDiscovery().state().status,
              "Pattern discovery canceled. Completed timing records kept; current reply may finish.");
    EXPECT_EQ(lane.status().laneRevision, revision + 1);
}

TEST(RytmStoreState, SaveRestoreSaveWritesTheSameStore)
{
    // The state outlives the first rig in these two variables. The inner scope destroys that rig
    // before the second is built, so nothing but the saved bytes can carry the store across.
    juce::MemoryBlock first;
    juce::ValueTree firstTree;
    {
        MasterRig rig;
        auto& master = *rig.master;
        master.addSingleLane(0);
        master.addSingleLane(0);
        // Both lanes get the same contents, so the comparison below can use one list of names for
        // the root tree and for the separate lane state.
        for (auto* lane : {&rig.lane(0), &rig.lane(1)})
        {
            auto withSpeed = rytmPattern(12, 7, true);
            at(withSpeed, NativePattern::Offset::masterSpeed) = 3; // three-quarter speed: 32 steps in 10 2/3
            // Delivering a read fills the native record, the draft and the timing record of slot
            // 12 together, as a real transfer does. The hooks then add what a read does not leave:
            // a record with an edit, and timing without a cycle.
            lane->rytmStore().rytmTransfer().onResult(rytmResult(true, false, 12, dumpOf(withSpeed)));
            EngineHooks::putNativeRecord(*lane, 30,
                                         {dumpOf(rytmPattern(30, 8, false)), dumpOf(rytmPattern(30, 9, true))});
            lane->rytmStore().setPatternDraft(30, steps('2'));
            EngineHooks::putLibraryRecord(*lane, 31, {});
            // The escaped surrogate pair checks that a name outside the basic character range
            // survives as the same text.
            lane->rytmStore().setPatternNames(R"({"A13": "Groove \ud83e\udd41"})");
        }
        master.saveState(first);
        firstTree = stateOf(master);
    }

    MasterRig other;
    other.master->restoreState(first.getData(), static_cast<int>(first.getSize()));
    // 32 steps are 8 quarter notes at normal speed, and 8 / 0.75 = 32 / 3. That has no exact
    // binary form, so the == comparison fails if saving rounds the cycle.
    ASSERT_EQ(other.lane(0).patterns().patternCycle(12), 32.0 / 3.0);
    const auto again = stateOf(*other.master);

    for (const auto& [before, after] :
         {std::pair{firstTree, again}, std::pair{laneStateIn(firstTree, 0), laneStateIn(again, 0)}})
    {
        for (const auto* name : {"PatternDrafts", "NativePatterns", "PatternLibrary"})
        {
            ASSERT_TRUE(before.getChildWithName(name).isValid()) << name;
            // Two empty lists would be equivalent as well, so the comparison means something only
            // when the first save wrote records.
            EXPECT_GT(before.getChildWithName(name).getNumChildren(), 0) << name;
            EXPECT_TRUE(after.getChildWithName(name).isEquivalentTo(before.getChildWithName(name))) << name;
            // getChildWithName returns the first match, so a second list of the same name would go
            // unnoticed without this count.
            int count = 0;
            for (const auto entry : after)
                count += entry.hasType(name) ? 1 : 0;
            EXPECT_EQ(count, 1) << name << " is written once";
        }
        EXPECT_EQ(after.getProperty("patternNames").toString(), before.getProperty("patternNames").toString());
    }
}

} // namespace kestrova::tamberlin::test::rytm_store_state_test
