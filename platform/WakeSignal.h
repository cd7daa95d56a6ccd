#pragma once

// Wakes one waiting thread from any other thread, a real-time audio thread included. Waking
// takes no lock and allocates nothing: on Linux it is a POSIX semaphore's sem_post (an atomic
// increment, and a futex wake only while the waiter sleeps), on macOS a dispatch semaphore.

#include <atomic>

#if defined(__APPLE__)
#include <dispatch/dispatch.h>
#elif defined(__linux__)
#include <semaphore.h>
#else
#include <semaphore>
#endif

namespace kestrova::tamberlin
{

class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    // Any thread, real-time safe. Notifications made before the waiter next returns from wait
    // collapse into one.
    void notify() noexcept;

    // The one waiting thread. Returns true at once when notified since the last return, else
    // sleeps until notified (true) or until timeoutMs milliseconds have passed (false). An
    // infinite timeout waits for a notification only; zero or less does not sleep; a finite
    // timeout longer than a day is cut to a day.
    bool wait(double timeoutMs) noexcept;

    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

private:
    void sleep(double timeoutMs) noexcept;
    void drain() noexcept;

    // Set by the first notification after the waiter returned; only that one posts the
    // semaphore, so its count stays small and repeated notifications make no system call.
    std::atomic<bool> pending{false};

#if defined(__APPLE__)
    dispatch_semaphore_t semaphore;
#elif defined(__linux__)
    sem_t semaphore;
#else
    std::counting_semaphore<> semaphore{0};
#endif
};

} // namespace kestrova::tamberlin
