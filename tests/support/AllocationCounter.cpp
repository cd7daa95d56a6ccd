/*
 * Defines functions with the names of the C allocation calls and of several blocking pthread and
 * semaphore calls, so the test program's calls land here, bump a counter and go on to glibc.
 * Constructing an AllocationCounter zeroes the calling thread's totals and opens its region,
 * counts() copies them out, and the destructor closes the region. The state is thread-local rather
 * than held in the object. With QUILLMARCH_SANITIZED defined the replacements are left out.
 */
#include "tests/support/AllocationCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdlib>

namespace
{
// Each thread has its own flag and totals, so the increments need no atomics.
thread_local bool regionOpen = false;
thread_local uint64_t allocationCount = 0;
thread_local uint64_t lockCount = 0;

// Sanitizer builds compile out the callers, hence maybe_unused.
[[maybe_unused]] inline void countAllocation() noexcept
{
    if (regionOpen)
        ++allocationCount;
}

[[maybe_unused]] inline void countLock() noexcept
{
    if (regionOpen)
        ++lockCount;
}

template <typename Function> Function nextSymbol(const char* name) noexcept
{
    // RTLD_NEXT searches past this definition; finding the replacement itself would recurse
    // without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The condition variable calls have an older compatible version that plain dlsym may return.
template <typename Function> Function nextVersionedSymbol(const char* name) noexcept
{
    // Null where glibc lacks this version of the symbol; the plain lookup then serves.
    if (auto* symbol = dlvsym(RTLD_NEXT, name, "GLIBC_2.3.2"))
        return reinterpret_cast<Function>(symbol);
    return nextSymbol<Function>(name);
}
} // namespace

namespace kestrova::tamberlin::test
{
AllocationCounter::AllocationCounter()
{
    // Regions do not nest: a second counter on the same thread zeroes the totals, and its
    // destructor closes the region for both.
    allocationCount = 0;
    lockCount = 0;
    regionOpen = true;
}

AllocationCounter::~AllocationCounter()
{
    regionOpen = false;
}

RegionCounts AllocationCounter::counts() const
{
    return {allocationCount, lockCount};
}

bool AllocationCounter::available()
{
#if defined(QUILLMARCH_SANITIZED)
    return false;
#else
    return true;
#endif
}
} // namespace kestrova::tamberlin::test

#if !defined(QUILLMARCH_SANITIZED)
// glibc's own allocator entry points; every allocation of the process passes through these
// replacements, operator new included.
extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* pointer, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
    void __libc_free(void* pointer);
    // The obsolete entry point, which <cstdlib> does not declare.
    void* memalign(size_t alignment, size_t size);

    void* malloc(size_t size)
    {
        countAllocation();
        // Called directly, since dlsym may itself allocate and come back here.
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, size_t size)
    {
        // Counts one call, even if the block is resized in place.
        countAllocation();
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        __libc_free(pointer);
    }

    void* memalign(size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        countAllocation();
        // Refuses 4 on a 64-bit build, not a multiple of 8, and 24, since 24 & 23 is 16. A refused
        // call has already been counted.
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        *result = __libc_memalign(alignment, size);
        // A null result for size zero is reported as success.
        return *result == nullptr && size != 0 ? 12 /* ENOMEM */ : 0;
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        static const auto next = nextSymbol<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
        // Counts calls, not waits, so an uncontended lock adds one too.
        countLock();
        return next(mutex);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        static const auto next = nextSymbol<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
        countLock();
        return next(lock);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        static const auto next = nextSymbol<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
        countLock();
        return next(lock);
    }

    int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        // The old and new versions use pthread_cond_t differently, so this must match the version
        // that the signalling calls use.
        static const auto next = nextVersionedSymbol<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
        countLock();
        return next(condition, mutex);
    }

    int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
    {
        static const auto next =
            nextVersionedSymbol<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>(
                "pthread_cond_timedwait");
        countLock();
        return next(condition, mutex, until);
    }

    int sem_wait(sem_t* semaphore)
    {
        static const auto next = nextSymbol<int (*)(sem_t*)>("sem_wait");
        // Counted even when the semaphore is free and the call returns at once.
        countLock();
        return next(semaphore);
    }
}
#endif
