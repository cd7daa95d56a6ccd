#pragma once

#include "engine/timing/BlockContext.h"

#include <atomic>
#include <cstdint>

namespace kestrova::tamberlin::test
{

// A millisecond clock that moves only when the test moves it, as the source of an engine's
// MillisecondClock. It counts how often it was read, so that a test can wait until another
// thread has looked at the time it was set to. Any thread.
class ManualClock
{
public:
    explicit ManualClock(double startMs = 1000.0) : ms(startMs) {}

    // What the engine reads: counts the reading.
    double now() noexcept
    {
        reads.fetch_add(1, std::memory_order_acq_rel);
        return ms.load(std::memory_order_acquire);
    }
    // What the test reads: not counted.
    double peek() const noexcept { return ms.load(std::memory_order_acquire); }
    // One thread at a time moves the clock.
    void set(double toMs) noexcept { ms.store(toMs, std::memory_order_release); }
    void advance(double byMs) noexcept { set(peek() + byMs); }
    uint64_t readings() const noexcept { return reads.load(std::memory_order_acquire); }

    MillisecondClock::Source source()
    {
        return [this] { return now(); };
    }

private:
    std::atomic<double> ms;
    std::atomic<uint64_t> reads{0};
};

} // namespace kestrova::tamberlin::test
