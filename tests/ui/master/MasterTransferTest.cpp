// What the master window does about a lane's running work on the in-process MIDI backend: Cancel
// transfer against a BeatStep Pro simulator (shown with the transfer's status while a group's
// transfer runs, it cancels the transfer and goes once none runs), and an audition on the
// selected lane's hardware port, which closing the lower editor stops and which holds the lane.

#include "tests/ui/master/MasterWindowRig.h"

#include "engine/lane/LaneBsp.h"
#include "tests/sim/BspSimulator.h"
#include "tests/support/BspTransferFixture.h"
#include "transfer/bsp/BspPortLease.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::master_transfer_test
{
namespace
{
TEST(MasterTransferThreads, CancelTransferEndsTheRunningTransferAndThenHides)
{
    MasterWindowRig rig;
    rig.master().addLane(9); // lanes 1 to 3: the BeatStep Pro's rows
    const BspPorts ports = uniqueBspPorts();
    ports.declare(rig.rig->ports.midi());
    auto device = std::make_unique<BspSimulator>(rig.rig->ports.midi(), ports);
    BspSimulator::Faults silent;
    silent.silentAfterReads = 0; // the read waits for a reply that never comes
    device->setFaults(silent);
    rig.lane(0).setRouting(true, ports.output);

    auto& window = rig.open();
    window.timerCallback();
    EXPECT_FALSE(window.cancelTransferButton.isVisible());
    EXPECT_TRUE(window.instrumentBox.isEnabled());

    ASSERT_TRUE(rig.lane(2).bsp().readBspHardware({}, -1, 2));
    window.timerCallback();
    EXPECT_TRUE(window.cancelTransferButton.isVisible());
    EXPECT_EQ(window.statusLabel.getText(), rig.lane(0).bsp().bspTransferStatus());
    EXPECT_FALSE(window.statusLabel.getText().isEmpty());
    EXPECT_FALSE(window.instrumentBox.isEnabled()) << "no lane is added while a transfer runs";
    EXPECT_FALSE(window.removeLaneButton.isEnabled());

    window.cancelTransferButton.onClick();
    ASSERT_TRUE(pumpUntil([&] { return !rig.lane(0).status().bspTransferBusy; }, 10000));
    window.timerCallback();
    EXPECT_FALSE(window.cancelTransferButton.isVisible());
    EXPECT_EQ(rig.lane(0).bsp().bspTransferStatus(), "BSP transfer cancelled; playback must remain stopped");
    EXPECT_TRUE(window.instrumentBox.isEnabled());

    device.reset();
    juce::File(ProcessLease::lockPath(ports.output)).deleteFile();
}

TEST(MasterTransferThreads, ClosingTheLowerEditorStopsTheSelectedLanesAudition)
{
    MasterWindowRig rig;
    rig.master().addLane(0);
    rig.master().addLane(0);
    rig.rig->ports->addOutput("audition-out", "Rytm", "rytm");
    rig.lane(0).setRouting(true, "audition-out");
    ASSERT_TRUE(
        pumpUntil([&] { return test::EngineHooks::hardwarePort(rig.lane(0)).status() == DirectMidiOutput::ready; }));
    rig.rig->stopped(0.0, 1, 120.0);

    auto& window = rig.open();
    window.toggleDetails();
    PatternAudition audition;
    audition.bars = 8;
    audition.tempo = 20.0;
    ASSERT_TRUE(test::EngineHooks::hardwarePort(rig.lane(0)).audition(audition));
    ASSERT_TRUE(test::EngineHooks::hardwarePort(rig.lane(0)).auditionActive.load());

    window.selectLane(1);
    EXPECT_EQ(window.selectedLane(), 0) << "an auditioning lane holds the selection";
    EXPECT_EQ(window.statusLabel.getText(), "Wait for the current transfer before switching lanes.");

    window.toggleDetails();
    EXPECT_FALSE(window.detailsVisible());
    EXPECT_TRUE(pumpUntil([&] { return !test::EngineHooks::hardwarePort(rig.lane(0)).auditionActive.load(); }));
    window.selectLane(1);
    EXPECT_EQ(window.selectedLane(), 1);
}

} // namespace
} // namespace kestrova::tamberlin::test::master_transfer_test
