// The lane editor's pattern-timing discovery pump over a real Rytm lane, its worker and the Rytm
// simulator: which slots the arrangement makes it read and in what order, what holds a run back,
// the reads of a forced slot and of the whole library, and the run's cancel when the host starts
// playing and when the pump goes with its editor.

#include "tests/support/EngineHooks.h"
#include "tests/ui/lane/RytmToolsRig.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::timing_discovery_pump_test
{
namespace
{
class TimingDiscoveryThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With 16 patterns to a bank, slots 0, 18, 22 and 32 are A01, B03, B07 and C01. Each is
        // built from a number of its own, its slot plus 1.
        for (const int slot : {0, 18, 22, 32})
            rig.device->setSlot(slot, rytmPattern(slot, static_cast<std::uint32_t>(slot + 1), slot == 18));
    }

    Lane& lane() { return rig.lane(); }
    const PatternDiscovery::State& run() { return lane().patternDiscovery().state(); }

    RytmToolsRig rig;
};
} // namespace

TEST_F(TimingDiscoveryThreads, CueSlotsWithoutConfirmedRecordsAreReadOnceInAscendingOrder)
{
    // The cues are out of order and A01 comes twice, so reads of {0, 18} show that the slots are
    // sorted and asked for once.
    ASSERT_EQ(lane().commands().setArrangement("32 B03\n0 A01\n16 A01\n"), 0);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0, 18}));
    EXPECT_EQ(rig.statusLine, "Pattern library: 2/2 read. Hardware and local drafts unchanged.");
    EXPECT_EQ(lane().rytmStore().patternLibrary().at(18).cycle, 8.0);
    EXPECT_TRUE(lane().rytmStore().nativePatterns().empty()) << "timing reads change no record";
    EXPECT_EQ(rig.pump->libraryStatus(),
              "2/128 cached, 2 verified this session. Re-read after changing project or pattern timing on Rytm.");

    // A new editor of the lane finds both confirmed.
    rig.makeTools();
    // The request log covers the whole test, so an unchanged list means that the new pump asked
    // for nothing.
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0, 18}));

    // A new cue reads only its own slot; a forced slot is read again though confirmed.
    ASSERT_EQ(lane().commands().setArrangement("32 B03\n0 A01\n16 A01\n48 C01\n"), 0);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0, 18, 32}));
    rig.pump->refreshPattern(0);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0, 18, 32, 0}));
    rig.pump->requestTiming(18);
    EXPECT_TRUE(rig.pump->pendingTimingSlots().empty()) << "a confirmed slot need not wait";

    // New port settings leave no record confirmed: a changed lane revision rescans and reads all.
    lane().rytmStore().saveNativeSettings("rytm-in", "rytm-out", 1);
    EngineHooks::countLaneReset(lane());
    ASSERT_TRUE(rig.settle());
    // The seven entries are the three first reads, the forced 0, and then 0, 18 and 32 once more.
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0, 18, 32, 0, 0, 18, 32}));
}

TEST_F(TimingDiscoveryThreads, AReadShowsItsPlaceInTheRun)
{
    rig.device->holdRequests(true);
    ASSERT_TRUE(rig.openPorts(false));
    // The run is started directly, past the pump, with the slots out of order. It keeps the order
    // given: the third of the twelve is 22, so the line reads 3/12 and B07.
    lane().patternDiscovery().startDiscovery({0, 18, 22, 32, 1, 2, 3, 4, 5, 6, 7, 8}, 0);
    for (int read = 1; read <= 3; ++read)
    {
        // The wait refreshes on every round, both to let the pump act as it would under the editor
        // and to bring the status line up to date.
        ASSERT_TRUE(pumpUntil(
            [this]
            {
                rig.refresh();
                return rig.device->heldCount() == 1;
            }))
            << read;
        if (read < 3)
        {
            rig.device->release();
            // The reply must be taken in before the next round, so that the request held then
            // belongs to the next read.
            ASSERT_TRUE(pumpUntil([this] { return !run().awaitingReply; }));
        }
    }
    EXPECT_EQ(rig.statusLine, "Reading pattern library 3/12 - B07 (read only)");
    // Canceled while the third read is still held, so that releasing it does not start the other
    // nine.
    rig.pump->cancelDiscovery();
    rig.device->holdRequests(false);
    rig.device->release();
    ASSERT_TRUE(rig.settle());
}

TEST_F(TimingDiscoveryThreads, EachBusyThingHoldsTheStartBackUntilItEnds)
{
    struct Case
    {
        const char* what;
        std::function<void(bool)> hold;
        int slot;
    };
    const Case cases[] = {
        {"an audition", [this](bool on) { EngineHooks::setAuditionRunning(lane(), on); }, 22},
        {"the editor's Live bridge", [this](bool on) { rig.bridgeBusy = on; }, 32},
        {"another instrument", [this](bool on) { lane().selectInstrument(on ? 5 : 0); }, 0},
    };
    int expectedReads = 0;
    // The cases share one rig. Each has a slot of its own that was not read before, as a slot
    // already confirmed would not wait and the count could not go to 1, 2 and then 3.
    for (const auto& c : cases)
    {
        c.hold(true);
        rig.pump->requestTiming(c.slot);
        for (int i = 0; i < 3; ++i)
            rig.refresh();
        EXPECT_FALSE(run().active) << c.what;
        EXPECT_EQ(static_cast<int>(rig.requestedSlots().size()), expectedReads) << c.what;
        c.hold(false);
        ASSERT_TRUE(rig.settle()) << c.what;
        // The expected count goes up inside the assertion, which evaluates its arguments once.
        ASSERT_EQ(static_cast<int>(rig.requestedSlots().size()), ++expectedReads) << c.what << ": then it reads";
        EXPECT_EQ(rig.requestedSlots().back(), c.slot) << c.what;
    }
}

TEST_F(TimingDiscoveryThreads, AnAuditionPausesARunningDiscoveryWhichResumesAfterwards)
{
    ASSERT_EQ(lane().commands().setArrangement("0 A01\n16 B03\n32 C01\n"), 0);
    rig.device->holdRequests(true);
    ASSERT_TRUE(pumpUntil(
        [this]
        {
            rig.refresh();
            return rig.device->heldCount() == 1;
        }));
    // The audition begins while the first reply is on its way. That reply may still finish and the
    // run stays active; what is held back is the next request, so the log stays at slot 0 through
    // five refreshes.
    EngineHooks::setAuditionRunning(lane(), true);
    rig.device->release();
    ASSERT_TRUE(pumpUntil([this] { return !run().awaitingReply; }));
    for (int i = 0; i < 5; ++i)
        rig.refresh();
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0})) << "no read while the audition plays";
    EXPECT_TRUE(run().active);

    EngineHooks::setAuditionRunning(lane(), false);
    // Holding ends before settle, otherwise B03 and C01 would wait for a release that never comes.
    rig.device->holdRequests(false);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0, 18, 32}));
}

TEST_F(TimingDiscoveryThreads, HostPlayingCancelsTheRunAndDropsTheWaitingSlotsOnce)
{
    ASSERT_EQ(lane().commands().setArrangement("0 A01\n16 B03\n"), 0);
    rig.device->holdRequests(true);
    ASSERT_TRUE(pumpUntil(
        [this]
        {
            rig.refresh();
            return rig.device->heldCount() == 1;
        }));
    rig.pump->refreshPattern(22); // started at once: 22 waits behind the run
    ASSERT_FALSE(rig.pump->pendingTimingSlots().empty());

    // Playing drops what was waiting just at the moment it is noticed. A slot requested
    // afterwards, like 32 below, stays through the next refresh and is read when the host stops.
    rig.hostPlays();
    rig.refresh();
    EXPECT_FALSE(run().active);
    EXPECT_EQ(rig.statusLine, "Pattern discovery canceled. Completed timing records kept; current reply may finish.");
    EXPECT_TRUE(rig.pump->pendingTimingSlots().empty());
    EXPECT_TRUE(rig.pump->forcedTimingSlots().empty());
    EXPECT_FALSE(rig.pump->stoppedAtLastRefresh());

    // A slot asked for while it plays is kept until it stops.
    rig.pump->requestTiming(32);
    rig.refresh();
    EXPECT_EQ(rig.pump->pendingTimingSlots(), (std::set<int>{32}));

    rig.device->release();
    rig.device->holdRequests(false);
    ASSERT_TRUE(pumpUntil([this] { return !lane().rytmStore().rytmTransfer().busy(); }));
    EXPECT_EQ(lane().rytmStore().patternLibrary().count(0), 1u) << "the reply on its way is kept";

    rig.hostStops();
    ASSERT_TRUE(rig.settle());
    // Slot 18 was given up with the run, and 22 with the waiting slots; neither comes back by
    // itself when the host stops.
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0, 32}))
        << "the arrangement is not scanned again: its text and the lane are unchanged";
}

TEST_F(TimingDiscoveryThreads, ThePumpGoingCancelsItsRun)
{
    ASSERT_EQ(lane().commands().setArrangement("0 A01\n16 B03\n"), 0);
    rig.device->holdRequests(true);
    ASSERT_TRUE(pumpUntil(
        [this]
        {
            rig.refresh();
            return rig.device->heldCount() == 1;
        }));
    rig.tools.reset();
    rig.pump.reset();
    // The run belongs to the lane and outlives the pump, so it can still be looked at here;
    // without the cancel it would be left active with no pump to drive it.
    EXPECT_FALSE(run().active);
    EXPECT_EQ(run().status, "Pattern discovery canceled. Completed timing records kept; current reply may finish.");

    rig.device->release();
    rig.device->holdRequests(false);
    ASSERT_TRUE(pumpUntil([this] { return !lane().rytmStore().rytmTransfer().busy(); }));
    // What the delivered reply could have started would have taken the worker again.
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_FALSE(lane().rytmStore().rytmTransfer().busy());
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0})) << "B03 is never asked for";
}

TEST_F(TimingDiscoveryThreads, ReadLibraryAndCancel)
{
    rig.hostPlays();
    const int refreshes = rig.refreshes;
    rig.pump->readLibrary(0);
    EXPECT_FALSE(run().active) << "nothing starts while the host plays";
    EXPECT_EQ(rig.refreshes, refreshes + 1) << "but the editor refreshes";

    rig.hostStops();
    // Gives the library read something to replace: a run over all 128 slots includes slot 40
    // already.
    rig.pump->requestTiming(40);
    rig.device->holdRequests(true);
    rig.pump->readLibrary(0);
    ASSERT_TRUE(pumpUntil([this] { return rig.device->heldCount() == 1; }));
    EXPECT_TRUE(run().active);
    EXPECT_EQ(run().total, 128);
    EXPECT_TRUE(rig.pump->pendingTimingSlots().empty()) << "the library read replaces the waiting slots";
    EXPECT_TRUE(rig.tools->states(0, false).cancelDiscovery);
    EXPECT_FALSE(rig.tools->states(0, false).readLibrary);
    EXPECT_FALSE(rig.tools->states(0, false).rytmPorts);

    rig.pump->cancelDiscovery();
    EXPECT_FALSE(run().active);
    rig.device->release();
    rig.device->holdRequests(false);
    ASSERT_TRUE(rig.settle());
    // The library read begins at slot 0, and canceling with that request held leaves it as the one
    // slot of 128 asked for.
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{0}));
    EXPECT_FALSE(rig.tools->states(0, false).cancelDiscovery);
    EXPECT_TRUE(rig.tools->states(0, false).readLibrary);
}

} // namespace kestrova::tamberlin::test::timing_discovery_pump_test
