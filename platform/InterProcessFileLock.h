#pragma once

#include <juce_core/juce_core.h>

namespace kestrova::tamberlin
{

// An exclusive lock on a file that holds between processes and between two holders in one
// process alike (flock on its own open file description). The lock file is created when missing
// and stays; symbolic links are not followed. Released when the object goes.
class InterProcessFileLock
{
public:
    // Tries to take the lock, polling every 10 ms for at most timeoutMilliseconds; with 0 it tries
    // once and does not wait.
    InterProcessFileLock(const juce::File& lockFile, int timeoutMilliseconds);
    ~InterProcessFileLock();

    bool locked() const noexcept { return fd >= 0; }

    InterProcessFileLock(const InterProcessFileLock&) = delete;
    InterProcessFileLock& operator=(const InterProcessFileLock&) = delete;

private:
    int fd = -1;
};

} // namespace kestrova::tamberlin
