// Saved states that a host hands back damaged, corrupted or made up: each is refused as a whole,
// leaves the master exactly as it was and leaves one line in the activity log; a damaged
// lane state leaves only its lane free; a damaged JSON property reads as an unreadable one.

#include "engine/Master.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/SavedInstrument.h"
#include "tests/engine/MasterRig.h"
#include "tests/support/BrokenUtf8.h"
#include "tests/support/DamagedStates.h"
#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test::master_state_refusal_test
{
namespace
{

// The framework's block is four bytes of magic number, four of length, the text and a closing
// zero, so a block of 109 bytes holds 100 characters. The block must have at least 9 bytes, or the
// length wraps.
std::string textOf(const juce::MemoryBlock& state)
{
    return std::string(static_cast<const char*>(state.getData()) + 8, state.getSize() - 9);
}

// The names p0, p1 and so on are all different, so the number of attributes is the only thing a
// reader can refuse here.
std::string rootWithAttributes(int count)
{
    std::string xml = "<TamberlinPrototype";
    for (int i = 0; i < count; ++i)
        xml += " p" + std::to_string(i) + "=\"1\"";
    return xml + "/>";
}

// A master with lanes 1 and 2 in use, arrangements, pattern names, native ports and parameters.
class ConfiguredMaster
{
public:
    // The argument of addSingleLane is the instrument profile, not a lane: the first call fills
    // lane 1 and the second lane 2. The checks here are EXPECT because a fatal gtest assertion
    // can't be used in a constructor.
    ConfiguredMaster()
    {
        auto& master = *rig.master;
        master.addSingleLane(0);
        master.addSingleLane(0);
        EXPECT_EQ(master.lane(0).commands().setArrangement("0 A01\n16 A02\n"), 0);
        EXPECT_EQ(rig.lane(1).commands().setArrangement("0 B01\n"), 0);
        master.lane(0).rytmStore().saveNativeSettings("rytm-in", "rytm-out", 3);
        master.lane(0).rytmStore().setPatternNames(R"({"A01": "Intro"})");
        auto* channel = master.lane(0).parameterState().getParameter("channel");
        // The host interface takes a position between 0 and 1, so channel 5 is converted through
        // the parameter's own range first.
        channel->setValueNotifyingHost(channel->convertTo0to1(5.0f));
    }

    Master& master() { return *rig.master; }

    juce::MemoryBlock saved()
    {
        juce::MemoryBlock block;
        rig.master->saveState(block);
        return block;
    }

    // The newest entry is the last one. An empty log gives an empty string, which matches no
    // refusal text.
    juce::String newestActivity() const
    {
        const auto events = rig.master->supportActivity().events();
        return events.empty() ? juce::String() : events.back().code;
    }

    MasterRig rig;
};

} // namespace

TEST(MasterStateRefusal, DamagedStatesChangeNothingAndAreLogged)
{
    ConfiguredMaster configured;
    // Compared byte for byte after each damaged state, which also covers values that no other
    // check here reads.
    const auto before = configured.saved();
    const auto good = textOf(before);
    const int layout = configured.master().laneLayoutRevision();

    struct Case
    {
        std::string name;
        juce::MemoryBlock state;
        std::string refusal; // what the log line names after "state restore refused: "
    };
    // These are 39 characters with the closing space, so the same fault behind them is reported 39
    // bytes later: byte 31 becomes byte 70.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string pi = "processing instructions are not accepted after the declaration";
    const auto manyAttributes = rootWithAttributes(5000);
    // The cases below cut or insert exactly 21 characters before the end, which is right only
    // while the state closes with this tag.
    ASSERT_EQ(good.substr(good.size() - 21), "</TamberlinPrototype>");
    std::vector<Case> cases{
        {"deep elements", binaryOfText(nestedUnderRoot(20000)), "XML byte 210: elements nest more than 64 levels deep"},
        {"65 levels", binaryOfText(nestedUnderRoot(64)), "XML byte 210: elements nest more than 64 levels deep"},
        {"the 36-byte loop", binaryOfText("<TamberlinPrototype s=\"\" d=\"\"><?\?>\""), "XML byte 31: " + pi},
        {"the loop after a header", binaryOfText(declaration + "<TamberlinPrototype s=\"\" d=\"\"><?\?>\""),
         "XML byte 70: " + pi},
        {"a processing instruction before text", binaryOfText("<TamberlinPrototype><?pi?>x</TamberlinPrototype>"),
         "XML byte 21: " + pi},
        {"a comment in a real state",
         binaryOfText(good.substr(0, good.size() - 21) + "<!-- x -->" + good.substr(good.size() - 21)),
         "XML byte " + std::to_string(good.size() - 20) + ": comments are not accepted"},
        {"many attributes on the root", binaryOfText(manyAttributes),
         "XML byte " + std::to_string(manyAttributes.find(" p256=") + 2) + ": more than 256 attributes in one element"},
        {"a cut state", binaryOfText(good.substr(0, good.size() - 21)),
         "XML byte 40: element <TamberlinPrototype> is not closed"},
        {"another root", binaryOfText("<SomethingElse/>"), "the saved state's root is not TamberlinPrototype"},
        {"no state at all", juce::MemoryBlock("not a state", 11), "no saved state of this plug-in"},
        {"nothing", juce::MemoryBlock(), "no saved state of this plug-in"},
    };
    // configurationName=" is 19 characters long, so this is the offset of the first character of
    // the value, where the broken bytes can be placed.
    const auto attribute = good.find("configurationName=\"") + 19;
    // Each broken sequence is tried at each place placeBroken offers. Its offset counts from 0 and
    // the message from 1, hence the + 1.
    for (const auto& shape : brokenUtf8Shapes())
        for (const auto& placed : placeBroken(shape, good, attribute))
            cases.push_back({placed.where, binaryOfText(placed.text),
                             "XML byte " + std::to_string(placed.offset + 1) + ": invalid UTF-8"});

    // The cases share one master, so anything a refused state left behind would also show in the
    // cases after it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        configured.master().restoreState(c.state.getData(), static_cast<int>(c.state.getSize()));
        EXPECT_EQ(configured.newestActivity(), juce::String("state restore refused: ") + c.refusal);
        EXPECT_EQ(configured.saved(), before);
        EXPECT_TRUE(configured.master().laneInUse(1));
        // The revision would rise even if a restore rebuilt the same lanes, so an equal value
        // shows that no rebuild took place.
        EXPECT_EQ(configured.master().laneLayoutRevision(), layout);
        EXPECT_EQ(configured.master().lane(0).status().cueCount, 2);
    }

    // The undamaged state still restores.
    configured.master().restoreState(before.getData(), static_cast<int>(before.getSize()));
    // One restore raises the revision by exactly one, although the same two lanes come back. The
    // refused states before it added nothing.
    EXPECT_EQ(configured.master().laneLayoutRevision(), layout + 1);
    EXPECT_TRUE(configured.master().laneInUse(1));
    EXPECT_EQ(configured.master().lane(0).status().cueCount, 2);
}

TEST(MasterStateRefusal, ADamagedLaneStateLeavesOnlyThatLaneFree)
{
    ConfiguredMaster configured;
    auto tree = stateOf(configured.master());
    auto lanes = tree.getChildWithName("MasterLanes");
    ASSERT_EQ(lanes.getNumChildren(), 1);
    // Lane 2's own state with its single cue, used below as the undamaged neighbour.
    const auto goodLane = lanes.getChild(0).getProperty("state").toString();

    struct Case
    {
        const char* name;
        juce::String state;
        std::string refusal;
    };
    // The quoted name and its opening characters take 23 bytes, so 0xFF is byte 24. The
    // framework's base-64 form is a byte count, a dot and the data: AAAA holds 4 times 6 bits,
    // which is 3 bytes and not the 100 announced.
    const std::vector<Case> cases{
        {"deep elements", binaryOfText(nestedUnderRoot(200000)).toBase64Encoding(),
         "XML byte 210: elements nest more than 64 levels deep"},
        {"a processing instruction",
         binaryOfText("<TamberlinPrototype><?pi?>x</TamberlinPrototype>").toBase64Encoding(),
         "XML byte 21: processing instructions are not accepted after the declaration"},
        {"broken UTF-8", binaryOfText("<TamberlinPrototype a=\"\xFF\"/>").toBase64Encoding(),
         "XML byte 24: invalid UTF-8"},
        // The framework's own reader would allocate these counts, the negative one as 2^64 - 1.
        {"a negative count", "-1.AAAA", "the lane's state is not in the framework's base-64 form"},
        {"a huge count", "2000000000.AAAA", "the lane's state is not in the framework's base-64 form"},
        {"a count the text does not hold", "100.AAAA", "the lane's state is not in the framework's base-64 form"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A ValueTree is a reference to shared data, so changing lanes changes tree as well. The
        // children of the case before must go first.
        lanes.removeAllChildren(nullptr);
        // Saved index 0 belongs to lane(1) and index 2 to lane(3). The damaged lane comes first,
        // so the good one behind it shows that the restore goes on after a refusal.
        for (int index : {0, 2})
        {
            juce::ValueTree lane("Lane");
            lane.setProperty("index", index, nullptr);
            lane.setProperty("state", index == 0 ? c.state : goodLane, nullptr);
            lanes.appendChild(lane, nullptr);
        }
        restore(configured.master(), tree);

        EXPECT_TRUE(configured.master().laneInUse(0));
        EXPECT_FALSE(configured.master().laneInUse(1));
        EXPECT_TRUE(configured.master().laneInUse(3));
        // The one cue of lane 2's saved state, now in lane 4: the good state really was read and
        // the lane is not just an empty one in use.
        EXPECT_EQ(configured.rig.lane(3).status().cueCount, 1);
        const auto events = configured.master().supportActivity().events();
        ASSERT_FALSE(events.empty());
        // Searched from the newest entry back, because the log can still hold the refusals of
        // earlier cases.
        const auto refused =
            std::find_if(events.rbegin(), events.rend(),
                         [](const auto& event) { return event.code.startsWith("lane state restore refused: "); });
        ASSERT_NE(refused, events.rend());
        EXPECT_EQ(refused->code, juce::String("lane state restore refused: ") + c.refusal);
        // The log counts lanes from one, so lane(1) is entered as 2.
        EXPECT_EQ(refused->lane, 2);
    }
}

TEST(MasterStateRefusal, DamagedJsonPropertiesReadAsUnreadableTexts)
{
    ConfiguredMaster configured;
    auto& master = configured.master();
    // 65536 arrays opened inside each other and none closed, which a reader that calls itself for
    // each level can't survive on a normal stack.
    const juce::String deep = juce::String::repeatedString("[", 65536);

    // "nativePortSettings" the framework's reader would overflow its stack on, or wrap to device 1.
    for (const auto& settings :
         {deep, juce::String(R"({"input": "in", "output": "out", "device": 18446744073709551617})"),
          juce::String(R"({"input": "in", "output": "out", "device": 1e4294967296})"),
          juce::String(R"({"input": "in", "output": "out", "device": 3, "device": 1})")})
    {
        // The first text has 65536 characters, so the trace is cut to 80.
        SCOPED_TRACE(settings.substring(0, 80));
        auto tree = stateOf(master);
        // 18446744073709551617 is 2^64 + 1 and would wrap to 1. The exponent 4294967296 is 2^32
        // and would wrap to 0, making 1e0, again 1. The last text names the device twice.
        tree.setProperty("nativePortSettings", settings, nullptr);
        restore(master, tree);
        const auto restored = master.lane(0).rytmStore().nativeSettings();
        // "in" and "out" are readable in three of the texts and still come back empty: one bad
        // value makes the whole text unreadable, so no half-read settings are used.
        EXPECT_EQ(restored["input"].toString(), "");
        EXPECT_EQ(restored["output"].toString(), "");
        EXPECT_EQ(static_cast<int>(restored["device"]), 0);
    }

    auto tree = stateOf(master);
    tree.setProperty("nativePortSettings", R"({"input": "in", "output": "out", "device": 7})", nullptr);
    restore(master, tree);
    // A sound text is read on the same path, so the zeros above come from the refusal.
    EXPECT_EQ(static_cast<int>(master.lane(0).rytmStore().nativeSettings()["device"]), 7);

    // Port ids with any character are written so that the restore reads them back.
    const auto odd = juce::String::charToString(7) + juce::String::fromUTF8("\xF0\x9F\x8E\xB9\"\\");
    // A quote, a backslash and a control character can't stand raw in a JSON string, so this id
    // survives only if the store escapes it.
    master.lane(0).rytmStore().saveNativeSettings(odd, "out", 4);
    restore(master, stateOf(master));
    EXPECT_EQ(master.lane(0).rytmStore().nativeSettings()["input"].toString(), odd);
    EXPECT_EQ(static_cast<int>(master.lane(0).rytmStore().nativeSettings()["device"]), 4);

    // Texts the restore keeps as they are: read where they are used, as unreadable there, and
    // saved back unchanged.
    tree = stateOf(master);
    for (const char* name : {"patternNames", "liveTrackAssignment", "instrumentSlotIds", "instrumentCues"})
        tree.setProperty(name, deep, nullptr);
    restore(master, tree);
    // The cues are removed first, so that the pattern names alone decide whether the instrument
    // can be changed.
    ASSERT_EQ(master.lane(0).commands().setArrangement({}), 0);
    EXPECT_TRUE(master.lane(0).canChangeInstrument()); // no names can be read
    master.lane(0).rytmStore().setPatternNames(R"({"A01": "Intro"})");
    EXPECT_FALSE(master.lane(0).canChangeInstrument());
    // Puts the unreadable text back over the readable names, since the last loop expects all four
    // properties to be saved as they were set.
    master.lane(0).rytmStore().setPatternNames(deep);
    EXPECT_EQ(definitionCueState("0 A01\n", deep), "");
    // The first id is readable, but the number after it is beyond 64 bits, so the list gives
    // nothing at all.
    EXPECT_EQ(definitionCueState("0 A01\n", R"(["p01", 18446744073709551617])"), "");
    // The counterpart: the cue at position 0 plays A01, the first slot, and takes the first id in
    // the list.
    EXPECT_EQ(definitionCueState("0 A01\n", R"(["p01"])"), R"([{"position": 0.0, "slotId": "p01"}])");
    const auto saved = stateOf(master);
    for (const char* name : {"patternNames", "liveTrackAssignment", "instrumentSlotIds", "instrumentCues"})
        EXPECT_EQ(saved.getProperty(name).toString(), deep) << name;
}

} // namespace kestrova::tamberlin::test::master_state_refusal_test

namespace kestrova::tamberlin::test::master_state_refusal_test
{
namespace
{
// A host whose parameter listener runs out of memory while the restore sets the parameters.
struct ThrowingHost : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        // Thrown on the thread that sets the parameter, so the exception passes up through the
        // restore itself.
        if (armed)
            throw std::bad_alloc();
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    // Set only around the restore, so that the later save doesn't meet the exception.
    bool armed = false;
};
} // namespace

// Nothing leaves a restore: an exception inside it is logged and ends the restore there, and the
// host goes on.
TEST(MasterStateRefusal, AnExceptionInsideARestoreIsLoggedAndStaysInside)
{
    ConfiguredMaster source;
    const auto state = source.saved();

    MasterRig rig;
    ThrowingHost host;
    auto& parameters = rig.lane(0).parameterState().processor; // what holds lane 1's parameters
    // The processor keeps a plain pointer, so the listener must be taken off again before host
    // ends, which is before the rig does.
    parameters.addListener(&host);
    host.armed = true;
    EXPECT_NO_THROW(rig.master->restoreState(state.getData(), static_cast<int>(state.getSize())));
    host.armed = false;
    parameters.removeListener(&host);

    bool logged = false;
    // The whole log is searched, so the check doesn't depend on the refusal being the last entry.
    for (const auto& event : rig.master->supportActivity().events())
        logged = logged || event.code == "state restore refused: out of memory";
    EXPECT_TRUE(logged);
    juce::MemoryBlock saved;
    // The aborted restore must leave the master usable, not merely keep the exception inside.
    EXPECT_NO_THROW(rig.master->saveState(saved));
    EXPECT_GT(saved.getSize(), 0u) << "the master still saves";
}

} // namespace kestrova::tamberlin::test::master_state_refusal_test
