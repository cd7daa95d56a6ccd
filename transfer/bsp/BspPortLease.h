#pragma once

#include "platform/InterProcessFileLock.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace kestrova::tamberlin
{

// A lane group's claim on a hardware MIDI output id within the host process. The claims of all
// plug-in instances in the process live in one registry, so two groups never drive one output.
class BspPortLease
{
public:
    BspPortLease() = default;
    ~BspPortLease();

    // Claims outputId for this lease, releasing any earlier claim first. True also for an empty
    // id, which claims nothing; false when another lease holds the id (this lease then holds none).
    bool select(const juce::String& outputId);

    // Releases this lease's claim, if any.
    void clear();

    juce::String heldOutput() const;

    struct Registry
    {
        juce::CriticalSection lock;
        std::map<juce::String, const BspPortLease*> claims;
    };

    BspPortLease(const BspPortLease&) = delete;
    BspPortLease& operator=(const BspPortLease&) = delete;

private:
    static Registry& registry();

    juce::String outputId;
};

// An exclusive lock on the cross-process lock file of one BeatStep Pro output, held by the
// transfer worker for the length of one job. The lock file is shared with the maker's other
// program, which takes the same exclusive flock on the same path.
class ProcessLease
{
public:
    // The lock key: the output id after its last blank (the whole id when it has none). Nothing
    // for a key that is empty, ".", ".." or holds a "/", which could not name a file of its own
    // in /tmp.
    static std::optional<juce::String> lockKey(const juce::String& outputId);

    // "/tmp/kestrova-rigworks-midi-" + the key + ".lock"; empty when the key is refused.
    static juce::String lockPath(const juce::String& outputId);

    // Takes the lock without waiting; throws "BSP is busy in another Kestrova process" when the
    // key is refused (before any file is opened), when the file cannot be opened (also when it is
    // a symbolic link) or when the lock is held elsewhere.
    explicit ProcessLease(const juce::String& outputId);

    ProcessLease(const ProcessLease&) = delete;
    ProcessLease& operator=(const ProcessLease&) = delete;

private:
    InterProcessFileLock lock;
};

} // namespace kestrova::tamberlin
