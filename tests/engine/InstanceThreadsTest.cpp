// The threads an instance runs: only lanes in use have any, each only those its route needs, and
// none outlives the lane's use or the instance.

#include "engine/Master.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/InProcessMidi.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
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
                int{lane->lanePort().outputThreadRunning()} + int{lane->hardwarePort().outputThreadRunning()} +
                int{lane->rytmTransfer().workerRunning()} + int{EngineHooks::bspLane(*lane).transfer().workerRunning()};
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

} // namespace kestrova::tamberlin::test::instance_threads_test
