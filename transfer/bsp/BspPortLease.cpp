/*
 * Guards a MIDI output with two independent locks. BspPortLease settles claims inside the process
 * through one shared map from output id to lease, and ProcessLease holds a lock file against other
 * processes for as long as it lives.
 */
#include "transfer/bsp/BspPortLease.h"

#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

constexpr const char* busyElsewhere = "BSP is busy in another Kestrova process";

// The lock file of an output; a refused key is refused before any file is opened.
juce::File lockFileOf(const juce::String& outputId)
{
    const auto path = ProcessLease::lockPath(outputId);
    if (path.isEmpty())
        throw std::runtime_error(busyElsewhere);
    return juce::File(path);
}

} // namespace

BspPortLease::Registry& BspPortLease::registry()
{
    // Built on first use and shared by the leases of the process; its lock must be held to touch
    // the claims.
    static Registry shared;
    return shared;
}

BspPortLease::~BspPortLease()
{
    clear();
}

bool BspPortLease::select(const juce::String& id)
{
    clear();
    if (id.isEmpty())
        return true;
    auto& shared = registry();
    const juce::ScopedLock scoped(shared.lock);
    // This lease's own claim is already gone, so selecting the same id again succeeds.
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
    // The owner is compared so that a lease can erase no claim but its own.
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
    // An id "BSP 24" gives "24"; an id that ends in a blank gives an empty key, which is refused.
    const auto key = blank < 0 ? outputId : outputId.substring(blank + 1);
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

// lockFileOf runs first and may throw, in which case no lock object is ever made.
ProcessLease::ProcessLease(const juce::String& outputId) : lock(lockFileOf(outputId), 0)
{
    // No wait: a job finds the port free or is refused at once.
    if (!lock.locked())
        throw std::runtime_error(busyElsewhere);
}

} // namespace kestrova::tamberlin
