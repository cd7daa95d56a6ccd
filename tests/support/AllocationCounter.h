#pragma once

#include <cstdint>

namespace kestrova::tamberlin::test
{

// Counts heap allocations and blocking lock calls made by the calling thread while a region
// is open. It replaces malloc and the pthread lock entry points for the whole test executable,
// so everything is seen: operator new, JUCE's HeapBlock, std::mutex, juce::CriticalSection,
// condition variables and semaphores.
struct RegionCounts
{
    uint64_t allocations = 0;
    uint64_t locks = 0;
};

class AllocationCounter
{
public:
    AllocationCounter();  // opens the region on this thread
    ~AllocationCounter(); // closes it

    // What this thread did since the region opened.
    RegionCounts counts() const;

    // False in sanitizer builds, where the sanitizer owns the allocator and the lock calls.
    static bool available();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
};

} // namespace kestrova::tamberlin::test
