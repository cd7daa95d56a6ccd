// The plug-in as the host sees it over its master: name, MIDI flags, buses and programs, the
// state notifications, the state chunks, and the blocks it hands its master.

#include "engine/PluginProcessor.h"
#include "engine/lane/LaneCommands.h"
#include "tests/support/PluginRig.h"
#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::processor_surface_test
{

TEST(ProcessorSurface, NameAndMidiFlags)
{
    Processor master;
    EXPECT_EQ(master.getName(), "Quillmarch by Kestrova");
    EXPECT_TRUE(master.acceptsMidi());
    EXPECT_TRUE(master.producesMidi());
}

TEST(ProcessorSurface, BusLayouts)
{
    PluginRig rig;
    struct Case
    {
        const char* name;
        juce::AudioChannelSet output;
        juce::AudioChannelSet input;
        bool accepted;
    };
    const Case cases[] = {
        {"stereo", juce::AudioChannelSet::stereo(), {}, true},
        {"stereo with a mono input", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), true},
        {"mono", juce::AudioChannelSet::mono(), {}, false},
        {"5.1", juce::AudioChannelSet::create5point1(), {}, false},
        {"no output", {}, {}, false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (!c.output.isDisabled())
            layout.outputBuses.add(c.output);
        if (!c.input.isDisabled())
            layout.inputBuses.add(c.input);
        EXPECT_EQ(rig.plugin->isBusesLayoutSupported(layout), c.accepted) << c.name;
    }
}

TEST(ProcessorSurface, OneProgramNamedDefaultThatIgnoresChanges)
{
    PluginRig rig;
    auto& plugin = *rig.plugin;
    EXPECT_EQ(plugin.getNumPrograms(), 1);
    plugin.setCurrentProgram(3);
    plugin.changeProgramName(0, "renamed");
    EXPECT_EQ(plugin.getCurrentProgram(), 0);
    EXPECT_EQ(plugin.getProgramName(0), "Default");
    EXPECT_EQ(plugin.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(plugin.isMidiEffect());
}

// Each state notification of the master reaches the host once, with only the non-parameter-state
// flag, so that the host marks the project changed without rereading parameters or programs.
TEST(ProcessorSurface, TheMastersStateChangesReachTheHostAsNonParameterState)
{
    PluginRig rig;
    rig.master->addSingleLane(0);
    auto& lane = rig.lane(0);
    HostNotifications host;
    rig.plugin->addListener(&host);

    lane.commands().setSongStopBar(9);
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(host.stateChanges, 1);
    {
        const Lane::StateChangeBatch batch(lane);
        lane.setDelayedStart(true, 3);
        lane.commands().setSongStopBar(10);
    }
    EXPECT_EQ(host.changes, 2);
    EXPECT_EQ(host.stateChanges, 2);
    rig.plugin->removeListener(&host);
}

// The state chunks are the master's saved state: what getStateInformation writes is what the
// master saves, and setStateInformation restores it into the master.
TEST(ProcessorSurface, StateChunksAreTheMastersSavedState)
{
    PluginRig rig;
    rig.master->addSingleLane(0);
    rig.master->addSingleLane(0);
    ASSERT_EQ(rig.lane(1).commands().setArrangement("4 A02\n"), 0);
    juce::MemoryBlock chunk;
    rig.plugin->getStateInformation(chunk);
    juce::MemoryBlock saved;
    rig.master->saveState(saved);
    EXPECT_EQ(chunk, saved);

    PluginRig other;
    other.plugin->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_TRUE(other.master->laneInUse(1));
    EXPECT_EQ(other.lane(1).arrangement().arrangementText(), "4 A02\n");
}

// prepareToPlay prepares the master, and processBlock plays it at the host's play head, offline
// when the host renders offline: the plug-in gives the host bus what its master alone gives.
TEST(ProcessorSurface, BlocksReachTheMasterWithThePlayHeadAndTheRenderMode)
{
    PluginRig rig(44100.0, 256);
    EXPECT_EQ(rig.master->preparedSampleRate(), 44100.0);
    EXPECT_EQ(rig.master->preparedBlockSize(), 256);
    MasterRig alone(44100.0, 256);
    for (auto* master : {rig.master, alone.master})
    {
        master->addSingleLane(0);
        ASSERT_EQ(master->lane(0).commands().setArrangement("0 A01\n16 B01\n"), 0);
    }

    TransportStream stream(rig.rate);
    stream.tempo(120).meter(4, 4).stop(512).play(44100 * 9).offline().play(44100);
    const auto blocks = stream.fixedBlocks(512);
    rig.run(blocks);
    alone.run(blocks);
    EXPECT_TRUE(rig.master->hostRendersOffline()) << "the last second was rendered offline";
    EXPECT_EQ(rig.lane(0).status().cueStatus, CueStatus::offlineRendering);
    const auto played = programChanges(rig.hostEvents);
    const auto expected = programChanges(alone.hostEvents);
    ASSERT_GE(expected.size(), 2u);
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ(played[i].sample, expected[i].sample) << "change " << i;
        EXPECT_EQ(played[i].message.getProgramChangeNumber(), expected[i].message.getProgramChangeNumber());
    }
}

} // namespace kestrova::tamberlin::test::processor_surface_test
