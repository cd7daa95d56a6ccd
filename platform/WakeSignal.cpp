#include "platform/WakeSignal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace kestrova::tamberlin
{

#if defined(__APPLE__)

WakeSignal::WakeSignal() : semaphore(dispatch_semaphore_create(0))
{
    if (semaphore == nullptr)
        throw std::runtime_error("The system could not create a thread wake-up signal.");
}

WakeSignal::~WakeSignal()
{
    // Back to its initial count of zero, as dispatch requires before the release.
    drain();
    dispatch_release(semaphore);
}

void WakeSignal::notify() noexcept
{
    if (!pending.exchange(true, std::memory_order_acq_rel))
        dispatch_semaphore_signal(semaphore);
}

void WakeSignal::sleep(double timeoutMs) noexcept
{
    const dispatch_time_t until =
        std::isinf(timeoutMs) ? DISPATCH_TIME_FOREVER
                              : dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(std::ceil(timeoutMs * 1.0e6)));
    dispatch_semaphore_wait(semaphore, until);
}

void WakeSignal::drain() noexcept
{
    while (dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW) == 0)
    {
    }
}

#elif defined(__linux__)

WakeSignal::WakeSignal()
{
    if (sem_init(&semaphore, 0, 0) != 0)
        throw std::runtime_error("The system could not create a thread wake-up signal.");
}

WakeSignal::~WakeSignal()
{
    sem_destroy(&semaphore);
}

void WakeSignal::notify() noexcept
{
    if (!pending.exchange(true, std::memory_order_acq_rel))
        sem_post(&semaphore);
}

void WakeSignal::sleep(double timeoutMs) noexcept
{
    if (std::isinf(timeoutMs))
    {
        while (sem_wait(&semaphore) != 0 && errno == EINTR)
        {
        }
        return;
    }
    // An absolute time on the monotonic clock: a change of the wall clock cannot stretch the
    // wait, and an interrupted wait resumes towards the same moment.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const auto nanoseconds = static_cast<long long>(std::ceil(timeoutMs * 1.0e6));
    until.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
    until.tv_nsec += static_cast<long>(nanoseconds % 1000000000LL);
    if (until.tv_nsec >= 1000000000L)
    {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR)
    {
    }
}

void WakeSignal::drain() noexcept
{
    while (sem_trywait(&semaphore) == 0)
    {
    }
}

#else

// Whether release() takes a lock here depends on the standard library's semaphore.
WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() noexcept
{
    if (!pending.exchange(true, std::memory_order_acq_rel))
        semaphore.release();
}

void WakeSignal::sleep(double timeoutMs) noexcept
{
    if (std::isinf(timeoutMs))
        semaphore.acquire();
    else
        (void)semaphore.try_acquire_for(std::chrono::duration<double, std::milli>(timeoutMs));
}

void WakeSignal::drain() noexcept
{
    while (semaphore.try_acquire())
    {
    }
}

#endif

bool WakeSignal::wait(double timeoutMs) noexcept
{
    // A day at most: the caller's loop waits again, and the clocks' arithmetic stays in range.
    constexpr double longestFiniteMs = 86400000.0;
    if (!std::isinf(timeoutMs))
        timeoutMs = std::min(timeoutMs, longestFiniteMs);
    bool notified = pending.exchange(false, std::memory_order_acq_rel);
    if (!notified && timeoutMs > 0.0)
    {
        // A notification after the exchange above posts the semaphore, which ends this sleep.
        sleep(timeoutMs);
        notified = pending.exchange(false, std::memory_order_acq_rel);
    }
    // Posts already answered. One made after the exchange may be drained too; its flag stays
    // set, so the next wait returns at once and nothing is lost.
    drain();
    return notified;
}

} // namespace kestrova::tamberlin
