// The threads an instance runs: only lanes in use have any, each only those its route needs, and
// none outlives the lane's use or the instance.

#include "engine/Master.h"
#include "engine/timing/CueWords.h"
#include "tests/engine/MasterRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/InProcessMidi.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace kestrova::tamberlin::test::instance_threads_test
{
namespace
{

using LaneThreads = std::array<int, 8>;

// The threads of this process as the system lists them.
int processThreads()
{
    return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories);
}

// The system's ids of this process's threads. The system hands an id out anew only after a long
// while, so a thread started in place of one that ended shows as an id not seen before.
std::set<juce::int64> processThreadIds()
{
    std::set<juce::int64> ids;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        ids.insert(task.getFileName().getLargeIntValue());
    return ids;
}

bool waitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The threads each lane runs now: its two ports' and its two transfer workers'. A slot never in
// use has no lane, and so no thread.
LaneThreads threadsByLane(const Master& master)
{
    LaneThreads running{};
    for (int index = 0; index < 8; ++index)
        if (const auto* lane = master.laneAt(index))
            running[static_cast<std::size_t>(index)] =
                int{test::EngineHooks::lanePort(*lane).outputThreadRunning()} +
                int{test::EngineHooks::hardwarePort(*lane).outputThreadRunning()} +
                int{lane->rytmStore().rytmTransfer().workerRunning()} +
                int{EngineHooks::bspLane(*lane).transfer().workerRunning()};
    return running;
}

int sum(const LaneThreads& threads)
{
    int total = 0;
    for (const int count : threads)
        total += count;
    return total;
}

} // namespace

// Lane 1 needs a thread only for a direct route (its hardware port), lanes 2 to 8 one for their
// lane port; no transfer worker runs without a job. A lane taken out of use has ended its threads
// when the removal returns, and the instance leaves none behind.
TEST(InstanceThreads, ThreadsRunOnlyForLanesInUse)
{
    ScopedInProcessMidi ports;
    ports->addOutput("hw-1", "Hardware 1");
    // The framework's timer thread, shared by every instance, runs from the first one on (JUCE 7
    // keeps it to the end of the process, JUCE 8 ends it with the last timer): an instance with no
    // lane in use is kept for the whole test. A first thread started and ended brings up what a
    // sanitizer runs beside the process.
    Master first(nullptr, {});
    first.prepare(48000.0, 512);
    first.release();
    std::thread([] {}).join();
    // The count the process settles at without an instance.
    int before = processThreads();
    for (int settled = 0; settled < 50; ++settled)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (const int now = processThreads(); now != before)
        {
            before = now;
            settled = 0;
        }
    }

    auto master = std::make_unique<Master>(nullptr, nullptr);
    master->prepare(48000.0, 512);

    struct Step
    {
        const char* what;
        std::function<void(Master&)> act;
        LaneThreads expected;
    };
    const Step steps[] = {
        {"idle instance", [](Master&) {}, {}},
        {"lane 1 in use, routed through the host", [](Master& m) { m.addSingleLane(0); }, {}},
        {"lane 1 routed to a hardware output", [](Master& m) { m.lane(0).setRouting(true, "hw-1"); }, {1}},
        {"eight lanes in use",
         [](Master& m)
         {
             for (int lane = 1; lane < 8; ++lane)
                 m.addSingleLane(0);
         },
         {1, 1, 1, 1, 1, 1, 1, 1}},
        {"lane 5 taken out of use", [](Master& m) { m.removeSingleLane(4); }, {1, 1, 1, 1, 0, 1, 1, 1}},
        {"lane 1 taken out of use", [](Master& m) { m.removeSingleLane(0); }, {0, 1, 1, 1, 0, 1, 1, 1}},
        {"lane 1 back by undo, on its direct route",
         [](Master& m) { m.undoSingleLaneRemoval(); },
         {1, 1, 1, 1, 0, 1, 1, 1}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act(*master);
        EXPECT_EQ(threadsByLane(*master), step.expected);
        // A thread that has ended its run leaves the system's list a moment later.
        const int expected = before + sum(step.expected);
        EXPECT_TRUE(waitUntil([&] { return processThreads() == expected; }))
            << processThreads() << " threads, " << expected << " expected";
    }

    master.reset();
    EXPECT_TRUE(waitUntil([&] { return processThreads() == before; })) << processThreads() << " threads after release";
}

// A restore closes the ports of every lane and opens those of the lanes it brings back; these
// go on with the threads they had and send on them. The lanes it leaves out have ended their
// threads when it returns.
TEST(InstanceThreads, RestoreKeepsTheThreadsOfTheLanesItBringsBack)
{
    MasterRig rig;
    rig.ports->addOutput("hw-3", "Hardware 3");
    auto& master = *rig.master;
    for (int lane = 0; lane < 3; ++lane)
        master.addSingleLane(0);
    rig.lane(2).setRouting(true, "hw-3");
    juce::MemoryBlock threeLanes;
    master.saveState(threeLanes);
    for (int lane = 3; lane < 8; ++lane)
        master.addSingleLane(0);
    juce::MemoryBlock eightLanes;
    master.saveState(eightLanes);

    const auto running = processThreadIds();
    ASSERT_EQ(sum(threadsByLane(*rig.master)), 8) << "the seven lane ports and lane 3's hardware port";
    master.restoreState(eightLanes.getData(), static_cast<int>(eightLanes.getSize()));
    EXPECT_EQ(processThreadIds(), running) << "no thread was started or ended";
    for (int index = 1; index < 8; ++index)
        EXPECT_EQ(rig.ports->openCount(rig.lanePortId(index)), 1) << "lane " << index + 1;
    EXPECT_EQ(rig.ports->openCount("hw-3"), 1);

    rig.ports->clearSent(rig.lanePortId(1));
    rig.ports->clearSent("hw-3");
    rig.lane(1).commands().queueSendNow(sendNowWord(2, 5));
    rig.lane(2).commands().queueSendNow(sendNowWord(3, 6));
    rig.stopped();
    ASSERT_TRUE(rig.ports->waitForSent(rig.lanePortId(1), 1, 10000));
    ASSERT_TRUE(rig.ports->waitForSent("hw-3", 1, 10000));
    EXPECT_TRUE(rig.ports->sent(rig.lanePortId(1))[0].message().isProgramChange());
    EXPECT_TRUE(rig.ports->sent("hw-3")[0].message().isProgramChange());

    master.restoreState(threeLanes.getData(), static_cast<int>(threeLanes.getSize()));
    for (int index = 3; index < 8; ++index)
    {
        EXPECT_FALSE(master.laneInUse(index)) << "lane " << index + 1;
        EXPECT_FALSE(test::EngineHooks::lanePort(rig.lane(index)).outputThreadRunning()) << "lane " << index + 1;
    }
    EXPECT_EQ(sum(threadsByLane(*rig.master)), 3);
    // A thread that has ended its run leaves the system's list a moment later.
    EXPECT_TRUE(waitUntil([&] { return processThreadIds().size() == running.size() - 5; }));
    for (const auto id : processThreadIds())
        EXPECT_EQ(running.count(id), 1u) << "lanes 2 and 3 kept theirs";
}

} // namespace kestrova::tamberlin::test::instance_threads_test
