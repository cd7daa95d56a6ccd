// The master's audio callback under real-time rules: no allocation and no blocking lock with
// eight lanes playing, and lane changes, restores and saves on other threads while it runs.

#include "engine/PluginProcessor.h"
#include "tests/engine/ProcessorRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrova::tamberlin::test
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

void setRaw(Processor& lane, const char* id, float value)
{
    auto* parameter = lane.parameterState().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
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
        ASSERT_EQ(rig.lane(index).setArrangement(index == 3 ? juce::String("0 A05\n") : longArrangement(slots)), 0)
            << index;
        if (index < 5)
            setRaw(rig.lane(index), "channel", static_cast<float>(index + 1));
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
} // namespace

TEST(ProcessorRealtime, MasterBlockAllocatesAndLocksNothingWithEightLanes)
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
        rig.master->setNonRealtime(i >= offlineFrom && i < offlineTo);
        rig.midi.clear();
        const auto start = std::chrono::steady_clock::now();
        if (i < warmUp)
        {
            rig.master->processBlock(rig.audio, rig.midi);
        }
        else
        {
            AllocationCounter counter;
            rig.master->processBlock(rig.audio, rig.midi);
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

TEST(ProcessorThreads, LaneSetRestoreAndSaveWhileTheAudioThreadPlays)
{
    MasterRig rig;
    rig.ports->addOutput("hw", "Drum machine");
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(0);
    ASSERT_EQ(master.setArrangement(longArrangement(128)), 0);

    juce::MemoryBlock fullState;
    {
        master.addSingleLane(0);
        master.addLane(9);
        rig.lane(2).setRouting(true, "bsp");
        rig.lane(1).setRouting(true, "hw");
        master.getStateInformation(fullState);
    }
    juce::MemoryBlock smallState;
    master.removeSingleLane(4);
    master.removeSingleLane(3);
    master.removeSingleLane(2);
    master.getStateInformation(smallState);

    // Mostly stopped at changing positions, with stretches of playback and a loop.
    TransportStream stream(48000.0);
    stream.tempo(140).meter(4, 4);
    for (int round = 0; round < 20; ++round)
        stream.jump(round * 3.0).stop(512 * 12).play(512 * 4);
    const auto blocks = stream.fixedBlocks(512);

    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            ScriptedPlayHead head;
            master.setPlayHead(&head);
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            midi.ensureSize(16384);
            for (size_t i = 0; !done.load(); i = (i + 1) % blocks.size())
            {
                head.set(blocks[i]);
                midi.clear();
                master.processBlock(buffer, midi);
            }
            master.setPlayHead(nullptr);
        });
    std::thread saver(
        [&]
        {
            while (!done.load())
            {
                juce::MemoryBlock block;
                master.getStateInformation(block);
                EXPECT_GT(block.getSize(), 0u);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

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
                master.setStateInformation(fullState.getData(), static_cast<int>(fullState.getSize()));
                break;
            default:
                master.setStateInformation(smallState.getData(), static_cast<int>(smallState.getSize()));
                break;
            }
            ++changes;
        }
        catch (const std::runtime_error&)
        {
            // Refused while the host plays, or for a full or empty lane set.
        }
        if (master.laneInUse(1))
            master.laneAt(1)->setArrangement(longArrangement(round % 2 == 0 ? 128 : 16));
    }
    done.store(true);
    audio.join();
    saver.join();
    EXPECT_GT(changes, 80);
}

} // namespace kestrova::tamberlin::test
