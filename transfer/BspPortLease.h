#pragma once

#include <juce_core/juce_core.h>

#include <map>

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
    // "/tmp/kestrova-rigworks-midi-" + the key + ".lock"; the key is the output id after its last blank.
    static juce::String lockPath(const juce::String& outputId);

    // Takes the lock without waiting; throws "BSP is busy in another Kestrova process" when the
    // file cannot be opened (also when it is a symbolic link) or the lock is held elsewhere.
    explicit ProcessLease(const juce::String& outputId);
    ~ProcessLease();

    ProcessLease(const ProcessLease&) = delete;
    ProcessLease& operator=(const ProcessLease&) = delete;

private:
    int fd = -1;
};

} // namespace kestrova::tamberlin
