/*
 * Checks a scoped counter of the heap allocations and blocking locks made on its own thread. Each
 * test skips itself where the counter is unavailable, then creates one, does a known piece of work
 * and compares the totals. These run on from one step to the next, so the expected numbers depend
 * on the order of the statements.
 */
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <thread>

namespace allocation_counter_test
{
using kestrova::tamberlin::test::AllocationCounter;

namespace
{
// Keeps the compiler from removing an allocation whose memory is never read.
void keep(const void* pointer)
{
    // The empty instruction takes the pointer as input and declares memory touched, so the
    // optimizer must assume the block is read. C++ otherwise lets it drop a matching new and
    // delete, and the count would fall short.
    asm volatile("" : : "g"(pointer) : "memory");
}

} // namespace

// GTEST_SKIP returns from the function it stands in, so it must stand in the test itself.
#define SKIP_WITHOUT_COUNTER()                                                                                         \
    if (!AllocationCounter::available())                                                                               \
    GTEST_SKIP() << "The sanitizer owns the allocator in this build."

TEST(AllocationCounter, SeesEveryKindOfAllocation)
{
    SKIP_WITHOUT_COUNTER();
    AllocationCounter counter;
    EXPECT_EQ(counter.counts().allocations, 0u);
    auto owned = std::make_unique<int>(3);
    keep(owned.get());
    EXPECT_EQ(counter.counts().allocations, 1u);
    juce::HeapBlock<char> block(64);
    keep(block.get());
    // HeapBlock allocates through malloc, not operator new, so reaching exactly 2 shows both
    // routes counted.
    EXPECT_EQ(counter.counts().allocations, 2u);
    juce::String text("a text long enough to need the heap");
    keep(text.toRawUTF8());
    EXPECT_GE(counter.counts().allocations, 3u);
    EXPECT_EQ(counter.counts().locks, 0u);
}

TEST(AllocationCounter, SeesStandardAndJuceLocks)
{
    SKIP_WITHOUT_COUNTER();
    // The locks are built before the counter, so nothing their constructors do can enter its
    // totals.
    std::mutex standard;
    juce::CriticalSection critical;
    juce::SpinLock spin;
    AllocationCounter counter;
    {
        const std::scoped_lock lock(standard);
    }
    EXPECT_EQ(counter.counts().locks, 1u);
    {
        const juce::ScopedLock lock(critical);
    }
    EXPECT_EQ(counter.counts().locks, 2u);
    {
        const juce::SpinLock::ScopedTryLockType lock(spin);
        EXPECT_TRUE(lock.isLocked());
    }
    EXPECT_EQ(counter.counts().locks, 2u) << "a spin-lock try-enter is not a blocking lock";
    EXPECT_EQ(counter.counts().allocations, 0u);
}

TEST(AllocationCounter, CountsOnlyTheCallingThread)
{
    SKIP_WITHOUT_COUNTER();
    AllocationCounter counter;
    std::thread other(
        []
        {
            auto owned = std::make_unique<int>(1);
            std::mutex mutex;
            const std::scoped_lock lock(mutex);
        });
    // Taken once the thread's constructor has returned, so the start-up allocations are already in
    // this snapshot and cancel out in the comparison.
    const auto beforeJoin = counter.counts();
    other.join();
    // Starting a thread allocates its state on this thread; what runs inside it is not counted.
    const auto afterJoin = counter.counts();
    EXPECT_EQ(afterJoin.allocations, beforeJoin.allocations);
    auto owned = std::make_unique<int>(2);
    keep(owned.get());
    EXPECT_EQ(counter.counts().allocations, afterJoin.allocations + 1);
}

} // namespace allocation_counter_test
