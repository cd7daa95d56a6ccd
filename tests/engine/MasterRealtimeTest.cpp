// The master's audio callback under real-time rules: no allocation and no blocking lock with
// eight lanes playing, and lane changes, restores and saves on other threads while it runs.

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "instruments/InstrumentProfile.h"
#include "tests/engine/MasterRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BspProjectFixture.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kestrova::tamberlin::test::master_realtime_test
{
namespace
{
// 256 cues, one every quarter note; slots cycle through the first `slots` patterns.
juce::String longArrangement(int slots)
{
    juce::String text;
    for (int i = 0; i < 256; ++i)
        text << i << " " << slotLabel(i % slots) << "\n";
    return text;
}

// Eight lanes in use: lane 1 on the host bus, lane 2 a note-pulse instrument on its lane port,
// lane 3 a transport-only sequencer direct to its own output, lane 4 a managed transport with a
// delayed start direct to another, lane 5 direct to a hardware output, lanes 6 to 8 a BeatStep
// Pro group on another one.
void fillEightLanes(MasterRig& rig)
{
    rig.ports->addOutput("hw", "Drum machine");
    rig.ports->addOutput("sq", "Step sequencer");
    rig.ports->addOutput("late", "Second drum machine");
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(1); // TB-303: select notes
    master.addSingleLane(8); // SQ-1: transport only
    master.addSingleLane(0);
    master.addSingleLane(0);
    ASSERT_EQ(master.addLane(9), 5);
    rig.lane(2).setRouting(true, "sq");
    rig.lane(3).setRouting(true, "late");
    rig.lane(3).setDelayedStart(true, 2);
    rig.lane(4).setRouting(true, "hw");
    rig.lane(5).setRouting(true, "bsp");
    rig.lane(5).setDelayedStart(false, 0);
    for (int index = 0; index < 8; ++index)
    {
        if (index == 2)
            continue; // a transport-only lane has no patterns to cue
        // The delayed start opens with one program well ahead of its bar.
        const int slots = index == 1 ? 8 : index >= 5 ? 16 : 128;
        ASSERT_EQ(
            rig.lane(index).commands().setArrangement(index == 3 ? juce::String("0 A05\n") : longArrangement(slots)), 0)
            << index;
        if (index < 5)
            setParameter(rig.lane(index), "channel", static_cast<float>(index + 1));
    }
}

template <typename Predicate> size_t countSent(MasterRig& rig, const juce::String& outputId, Predicate is)
{
    size_t count = 0;
    for (const auto& record : rig.ports->sent(outputId))
        count += is(record.message()) ? 1u : 0u;
    return count;
}

bool isNoteOn(const juce::MidiMessage& message)
{
    return message.isNoteOn();
}
bool isStart(const juce::MidiMessage& message)
{
    return message.isMidiStart();
}

// Waits until the condition holds, for ten seconds at most; false when it never did.
template <typename Condition> bool waitUntil(Condition holds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holds())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The host's audio thread: plays the blocks over and over until done, counting each block in
// blocksPlayed when there is one.
std::thread audioThreadPlaying(Master& master, const std::vector<HostBlock>& blocks, std::atomic<bool>& done,
                               std::atomic<int>* blocksPlayed = nullptr)
{
    return std::thread(
        [&master, &blocks, &done, blocksPlayed]
        {
            ScriptedPlayHead head;
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            midi.ensureSize(16384);
            for (size_t i = 0; !done.load(); i = (i + 1) % blocks.size())
            {
                head.set(blocks[i]);
                midi.clear();
                master.process(buffer, midi, &head, false);
                if (blocksPlayed != nullptr)
                    blocksPlayed->fetch_add(1);
            }
        });
}

// A thread of the host saving the state every millisecond until done, counting each save in
// saves when there is one.
std::thread saverThread(Master& master, std::atomic<bool>& done, std::atomic<int>* saves = nullptr)
{
    return std::thread(
        [&master, &done, saves]
        {
            while (!done.load())
            {
                juce::MemoryBlock block;
                master.saveState(block);
                EXPECT_GT(block.getSize(), 0u);
                if (saves != nullptr)
                    saves->fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
}
} // namespace

TEST(MasterRealtime, MasterBlockAllocatesAndLocksNothingWithEightLanes)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    MasterRig rig;
    fillEightLanes(rig);

    TransportStream stream(48000.0);
    stream.tempo(150).meter(4, 4).stop(24000).play(48000 * 2).jump(2.0).play(24000).loop(4.0, 6.0).play(48000 + 24000);
    const auto blocks = stream.fixedBlocks(512);
    constexpr size_t warmUp = 40;
    ASSERT_GT(blocks.size(), warmUp + 100);
    // A short stretch the host renders offline, well after the warm-up.
    const size_t offlineFrom = warmUp + 60;
    const size_t offlineTo = offlineFrom + 8;

    rig.audio.setSize(2, 512);
    RegionCounts total;
    size_t hostPrograms = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        rig.head.set(block);
        const bool offline = i >= offlineFrom && i < offlineTo;
        rig.midi.clear();
        const auto start = std::chrono::steady_clock::now();
        if (i < warmUp)
        {
            rig.master->process(rig.audio, rig.midi, &rig.head, offline);
        }
        else
        {
            AllocationCounter counter;
            rig.master->process(rig.audio, rig.midi, &rig.head, offline);
            const auto counts = counter.counts();
            total.allocations += counts.allocations;
            total.locks += counts.locks;
        }
        for (const auto metadata : rig.midi)
            hostPrograms += metadata.getMessage().isProgramChange() ? 1u : 0u;
        // Real-time pacing, so the output threads keep their queues as short as in a host.
        std::this_thread::sleep_until(start + std::chrono::microseconds(512 * 1000000 / 48000));
    }
    EXPECT_EQ(total.allocations, 0u);
    EXPECT_EQ(total.locks, 0u);
    EXPECT_GT(rig.ports->sent("hw").size(), 2u) << "the direct lane played";
    EXPECT_GT(rig.ports->sent("bsp").size(), 100u) << "the group clocked its device";
    EXPECT_GT(hostPrograms, 2u) << "lane 1 played on the host bus";
    EXPECT_GT(countSent(rig, rig.lanePortId(1), isNoteOn), 2u) << "the note-pulse lane played its select notes";
    EXPECT_GT(countSent(rig, "sq", isStart), 0u) << "the transport-only lane started its sequencer";
    EXPECT_GT(countSent(rig, "late", isStart), 0u) << "the delayed start reached its bar";
}

TEST(MasterThreads, LaneSetRestoreAndSaveWhileTheAudioThreadPlays)
{
    MasterRig rig;
    rig.ports->addOutput("hw", "Drum machine");
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(0);
    ASSERT_EQ(master.lane(0).commands().setArrangement(longArrangement(128)), 0);

    juce::MemoryBlock fullState;
    {
        master.addSingleLane(0);
        master.addLane(9);
        rig.lane(2).setRouting(true, "bsp");
        rig.lane(1).setRouting(true, "hw");
        master.saveState(fullState);
    }
    juce::MemoryBlock smallState;
    master.removeSingleLane(4);
    master.removeSingleLane(3);
    master.removeSingleLane(2);
    master.saveState(smallState);

    // Mostly stopped at changing positions, with stretches of playback and a loop.
    TransportStream stream(48000.0);
    stream.tempo(140).meter(4, 4);
    for (int round = 0; round < 20; ++round)
        stream.jump(round * 3.0).stop(512 * 12).play(512 * 4);
    const auto blocks = stream.fixedBlocks(512);

    std::atomic<bool> done{false};
    auto audio = audioThreadPlaying(*rig.master, blocks, done);
    auto saver = saverThread(*rig.master, done);

    int changes = 0;
    for (int round = 0; round < 240; ++round)
    {
        try
        {
            switch (round % 6)
            {
            case 0:
                master.addSingleLane(round % 7);
                break;
            case 1:
                master.addLane(9);
                break;
            case 2:
                master.removeSingleLane(round % 8);
                break;
            case 3:
                master.undoSingleLaneRemoval();
                break;
            case 4:
                master.restoreState(fullState.getData(), static_cast<int>(fullState.getSize()));
                break;
            default:
                master.restoreState(smallState.getData(), static_cast<int>(smallState.getSize()));
                break;
            }
            ++changes;
        }
        catch (const std::runtime_error&)
        {
            // Refused while the host plays, or for a full or empty lane set.
        }
        if (master.laneInUse(1))
            master.laneAt(1)->commands().setArrangement(longArrangement(round % 2 == 0 ? 128 : 16));
    }
    done.store(true);
    audio.join();
    saver.join();
    EXPECT_GT(changes, 80);
}

// Lanes built for the first time while the audio thread runs: additions and a restore each build
// secondary lanes that the callback then finds in use and takes up.
TEST(MasterThreads, LanesBuiltWhileTheAudioThreadRuns)
{
    juce::MemoryBlock eightLanes;
    {
        MasterRig source;
        for (int lane = 0; lane < 8; ++lane)
            source.master->addSingleLane(0);
        for (int lane = 0; lane < 8; ++lane)
            ASSERT_EQ(source.lane(lane).commands().setArrangement(longArrangement(16)), 0);
        source.master->saveState(eightLanes);
    }

    TransportStream stream(48000.0);
    stream.tempo(120).meter(4, 4).stop(512 * 4);
    const auto blocks = stream.fixedBlocks(512);
    for (const bool restore : {false, true})
    {
        SCOPED_TRACE(restore ? "restore" : "additions");
        MasterRig rig;
        auto& master = *rig.master;
        std::atomic<bool> done{false};
        std::atomic<int> blocksPlayed{0};
        auto audio = audioThreadPlaying(*rig.master, blocks, done, &blocksPlayed);
        if (restore)
            master.restoreState(eightLanes.getData(), static_cast<int>(eightLanes.getSize()));
        else
            for (int lane = 0; lane < 8; ++lane)
                EXPECT_EQ(master.addSingleLane(0), lane);
        for (int lane = 0; lane < 8; ++lane)
            EXPECT_TRUE(master.laneInUse(lane)) << lane;
        // A few callbacks later each lane has been taken up as a lane in use.
        const int after = blocksPlayed.load();
        EXPECT_TRUE(waitUntil([&] { return blocksPlayed.load() > after + 2; }));
        done.store(true);
        audio.join();
        for (int lane = 1; lane < 8; ++lane)
            EXPECT_TRUE(EngineHooks::inUseSinceTake(master, lane)) << lane;
    }
}

// Whole lane sets restored over and over while the audio thread plays and another thread saves:
// lanes 1 to 3 Rytm lanes with arrangements (lane 2 direct to a hardware output), lane 4 from an
// instrument definition, lane 5 another Rytm lane, lanes 6 to 8 a BeatStep Pro group holding an
// imported project draft and its timing.
TEST(MasterThreads, FullStateRestoreWhileEightLanesPlay)
{
    MasterRig rig;
    rig.ports->addOutput("hw", "Drum machine");
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    master.addSingleLane(0);
    const auto definition = InstrumentDefinition::parse(text(runtimeDocument("my.rig.mono", 3)));
    ASSERT_EQ(master.loadInstrumentDefinition(definition), 3);
    master.addSingleLane(0);
    ASSERT_EQ(master.addLane(9), 5);
    rig.lane(1).setRouting(true, "hw");
    rig.lane(5).setRouting(true, "bsp");
    for (int index : {0, 1, 2, 4})
        ASSERT_EQ(rig.lane(index).commands().setArrangement(longArrangement(index == 1 ? 16 : 128)), 0) << index;
    ASSERT_EQ(rig.lane(3).commands().setArrangement("0 A01\n8 A04\n"), 0);
    ASSERT_EQ(rig.lane(5).commands().setArrangement(longArrangement(16)), 0);
    rig.lane(5).bsp().importBspDraft(juce::String(mccText(fullBspMembers(4))), "Live set.beatsteppro", -1, false, 0);
    const auto draftLine = rig.lane(5).bsp().bspDraftSummary();
    ASSERT_TRUE(draftLine.startsWith("Live set.beatsteppro | ")) << draftLine;
    for (int index = 0; index < 8; ++index)
        ASSERT_TRUE(master.laneInUse(index)) << index;

    juce::MemoryBlock fullState;
    master.saveState(fullState);
    master.removeSingleLane(7);
    master.removeSingleLane(6);
    master.removeSingleLane(5);
    master.removeSingleLane(4);
    master.removeSingleLane(3);
    master.removeSingleLane(2);
    juce::MemoryBlock smallState;
    master.saveState(smallState);

    // What a save right after restoring the full state holds, before any other thread runs.
    master.restoreState(fullState.getData(), static_cast<int>(fullState.getSize()));
    const auto expected = stateOf(master);
    ASSERT_EQ(expected.getChildWithName("MasterLanes").getNumChildren(), 7);
    for (int index = 0; index < 7; ++index)
        ASSERT_TRUE(laneStateIn(expected, index).hasProperty("instrumentProfile")) << "lane " << index + 2;
    ASSERT_TRUE(laneStateIn(expected, 2).hasProperty("instrumentDefinition"));
    ASSERT_TRUE(laneStateIn(expected, 4).getProperty("bspProjectDraft").toString().startsWith("BSPD1:"));

    // Playing, with jumps and a loop, and a short stop now and then.
    TransportStream stream(48000.0);
    stream.tempo(132).meter(4, 4);
    for (int round = 0; round < 8; ++round)
        stream.jump(round * 5.0).play(512 * 24).loop(round * 4.0, round * 4.0 + 2.0).play(512 * 16).stop(512 * 2);
    const auto blocks = stream.fixedBlocks(512);

    std::atomic<bool> done{false};
    std::atomic<int> blocksPlayed{0};
    auto audio = audioThreadPlaying(*rig.master, blocks, done, &blocksPlayed);
    std::atomic<int> saves{0};
    auto saver = saverThread(*rig.master, done, &saves);

    // The restores begin once the audio thread plays, and blocks are played while they run.
    EXPECT_TRUE(waitUntil([&] { return blocksPlayed.load() > 0; })) << "the audio thread never played";
    const int blocksBefore = blocksPlayed.load();
    constexpr int rounds = 24; // ends on the full state
    // Each restore waits for the audio thread to leave the lanes; a loaded machine under a
    // sanitizer can take longer than the production settle limit, which this test does not measure.
    master.setLaneSetTiming({.settleLimitMs = 60000.0});
    int applied = 0;
    for (int round = 1; round <= rounds; ++round)
    {
        const auto& state = round % 2 == 0 ? fullState : smallState;
        master.restoreState(state.getData(), static_cast<int>(state.getSize()));
        // The full state holds all eight lanes, the small one lanes 1 and 2.
        applied += master.laneInUse(7) == (round % 2 == 0) && master.laneInUse(1) ? 1 : 0;
    }
    EXPECT_GT(blocksPlayed.load(), blocksBefore) << "no block was played while the restores ran";
    EXPECT_EQ(applied, rounds) << "every restore took effect";
    if (!waitUntil([&] { return blocksPlayed.load() >= 64 && saves.load() >= 4; }))
        ADD_FAILURE() << "the audio thread played " << blocksPlayed.load() << " blocks and the saver saved "
                      << saves.load() << " times";
    const auto during = stateOf(master);
    done.store(true);
    audio.join();
    saver.join();

    for (int index = 0; index < 8; ++index)
        EXPECT_TRUE(master.laneInUse(index)) << "lane " << index + 1;
    EXPECT_EQ(rig.lane(5).bsp().bspDraftSummary(), draftLine);
    EXPECT_FALSE(rig.lane(7).bsp().bspDraftSummary().startsWith("Connect BSP USB"));
    for (int index = 5; index < 8; ++index)
        EXPECT_TRUE(EngineHooks::bspLane(rig.lane(index)).timing().loaded) << "lane " << index + 1;
    EXPECT_GE(rig.lane(3).profileIndex(), firstCustomProfileIndex);
    EXPECT_EQ(rig.lane(3).texts().instrumentDefinition(), definition.source);
    EXPECT_TRUE(rig.lane(1).status().directRouting);
    EXPECT_EQ(differencesOf(expected, during), "");
    EXPECT_EQ(differencesOf(expected, stateOf(master)), "");
}

} // namespace kestrova::tamberlin::test::master_realtime_test
