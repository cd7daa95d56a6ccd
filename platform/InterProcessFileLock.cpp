/*
 * Polls a non-blocking flock until it succeeds, fails or times out; fd is set only on success, so
 * the destructor skips a lock never taken.
 */
#include "platform/InterProcessFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrova::tamberlin
{

InterProcessFileLock::InterProcessFileLock(const juce::File& lockFile, int timeoutMilliseconds)
{
    // Without O_CLOEXEC a program started by exec would inherit the descriptor and could keep the
    // lock held.
    const auto handle = ::open(lockFile.getFullPathName().toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (handle < 0)
        return;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    for (;;)
    {
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0)
        {
            fd = handle;
            return;
        }

        if (errno != EWOULDBLOCK && errno != EINTR)
            break;

        // Tested after the attempt, so a timeout of 0 still gets one.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            break;

        juce::Thread::sleep(10);
    }

    ::close(handle);
}

InterProcessFileLock::~InterProcessFileLock()
{
    if (fd >= 0)
    {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

} // namespace kestrova::tamberlin
