/*
 * Keeps two users off one MIDI output: a locked map of claims settles it between leases in this
 * process, and a non-blocking flock on a file in /tmp settles it between processes.
 */
#include "transfer/BspPortLease.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrova::tamberlin
{

BspPortLease::Registry& BspPortLease::registry()
{
    static Registry shared;
    return shared;
}

BspPortLease::~BspPortLease()
{
    clear();
}

bool BspPortLease::select(const juce::String& id)
{
    // The old claim goes first, so a refused id leaves this lease with none.
    clear();
    if (id.isEmpty())
        return true;
    auto& shared = registry();
    const juce::ScopedLock scoped(shared.lock);
    if (shared.claims.count(id) != 0)
        return false;
    shared.claims[id] = this;
    outputId = id;
    return true;
}

void BspPortLease::clear()
{
    auto& shared = registry();
    const juce::ScopedLock scoped(shared.lock);
    // The owner is compared too, so a lease can't erase an entry that another lease holds.
    if (auto held = shared.claims.find(outputId); held != shared.claims.end() && held->second == this)
        shared.claims.erase(held);
    outputId.clear();
}

juce::String BspPortLease::heldOutput() const
{
    const juce::ScopedLock scoped(registry().lock);
    return outputId;
}

std::optional<juce::String> ProcessLease::lockKey(const juce::String& outputId)
{
    const auto blank = outputId.lastIndexOfChar(' ');
    const auto key = blank < 0 ? outputId : outputId.substring(blank + 1);
    // For "hw 1-0" the key is "1-0"; an id ending in a blank has none. The key becomes part of a
    // file name, so a slash or a dot name is refused.
    if (key.isEmpty() || key.containsChar('/') || key == "." || key == "..")
        return std::nullopt;
    return key;
}

juce::String ProcessLease::lockPath(const juce::String& outputId)
{
    const auto key = lockKey(outputId);
    if (!key.has_value())
        return {};
    return "/tmp/kestrova-rigworks-midi-" + *key + ".lock";
}

ProcessLease::ProcessLease(const juce::String& outputId)
{
    static constexpr const char* busy = "BSP is busy in another Kestrova process";
    const auto path = lockPath(outputId);
    if (path.isEmpty())
        throw std::runtime_error(busy);
    fd = ::open(path.toRawUTF8(), O_CREAT | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(busy);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        // The destructor doesn't run when the constructor throws, so the descriptor is closed
        // here.
        fd = -1;
        throw std::runtime_error(busy);
    }
}

ProcessLease::~ProcessLease()
{
    if (fd >= 0)
    {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

} // namespace kestrova::tamberlin
