#include "platform/WakeSignal.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace wake_signal_test
{
using namespace kestrova::tamberlin;

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Whether the thread of this process with that system id sleeps in the kernel now.
bool sleepsInTheSystem(pid_t threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "id (name) state ...": the name may hold anything, so the state follows the last ')'.
    const auto nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}
} // namespace

TEST(WakeSignal, NotificationsBeforeTheWaitCollapseIntoOne)
{
    WakeSignal signal;
    signal.notify();
    signal.notify();
    signal.notify();
    EXPECT_TRUE(signal.wait(INFINITY)) << "a notification made before the wait is not lost";
    EXPECT_FALSE(signal.wait(0.0));
    EXPECT_FALSE(signal.wait(-1.0));
    EXPECT_FALSE(signal.wait(std::nan("")));
}

TEST(WakeSignal, TimedWaitEndsAtItsTimeoutAndNeverBefore)
{
    WakeSignal signal;
    for (const double timeoutMs : {0.3, 2.0, 25.0})
    {
        const double before = nowMs();
        EXPECT_FALSE(signal.wait(timeoutMs));
        const double waited = nowMs() - before;
        // How late a timed wait ends is measured by DirectMidiOutputLatenessBenchmark.
        EXPECT_GE(waited, timeoutMs - 0.001) << timeoutMs; // the clock reads whole microseconds
    }
}

TEST(WakeSignalThreads, NotifyWakesASleepingWaiter)
{
    WakeSignal signal;
    std::atomic<int> woken{0};
    std::atomic<bool> quit{false};
    std::thread waiter(
        [&]
        {
            while (!quit.load())
                if (signal.wait(INFINITY))
                    ++woken;
        });
    for (int round = 1; round <= 50; ++round)
    {
        signal.notify();
        const double end = nowMs() + 10000.0;
        while (woken.load() < round && nowMs() < end)
            std::this_thread::yield();
        ASSERT_EQ(woken.load(), round);
    }
    quit = true;
    signal.notify();
    waiter.join();
}

// notify is what the audio thread calls: it must neither lock nor allocate, also when the waiter
// sleeps and the system has to wake it.
TEST(WakeSignalThreads, NotifyNeitherLocksNorAllocates)
{
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "The sanitizer owns the allocator in this build.";
    WakeSignal signal;
    std::atomic<int> woken{0};
    std::atomic<bool> quit{false};
    std::atomic<pid_t> waiterId{0};
    std::thread waiter(
        [&]
        {
            waiterId = ::gettid();
            while (!quit.load())
                if (signal.wait(INFINITY))
                    ++woken;
        });
    test::RegionCounts counts;
    for (int round = 1; round <= 50; ++round)
    {
        // The waiter's loop makes no other system call, so once it sleeps it waits for the
        // signal: the notification takes the path that wakes a sleeping thread.
        const double asleepBy = nowMs() + 10000.0;
        while (!(waiterId.load() != 0 && sleepsInTheSystem(waiterId.load())) && nowMs() < asleepBy)
            std::this_thread::yield();
        if (!sleepsInTheSystem(waiterId.load()))
        {
            ADD_FAILURE() << "the waiter did not fall asleep in round " << round;
            break;
        }
        {
            test::AllocationCounter counter;
            signal.notify();
            counts.allocations += counter.counts().allocations;
            counts.locks += counter.counts().locks;
        }
        const double end = nowMs() + 10000.0;
        while (woken.load() < round && nowMs() < end)
            std::this_thread::yield();
        ASSERT_EQ(woken.load(), round);
    }
    quit = true;
    signal.notify();
    waiter.join();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
}

} // namespace wake_signal_test
