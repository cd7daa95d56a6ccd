#pragma once

// Host threads that save a plug-in's state over and over while the message thread works, as a
// host saving on a thread of its own does, and what those states held of one Rytm slot.
//
// Two threads save, one while the other reads back what it saved, so that a save is nearly always
// under way: a change made in steps, each under the store's lock on its own, then now and again
// shows its middle to one of them.

#include "tests/support/SavedTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace kestrova::tamberlin::test
{

// What a saved lane state holds of a Rytm slot: its "Native", "Draft" and "Pattern" children as
// text, "none" for each that is absent.
inline std::string savedSlot(const juce::ValueTree& laneState, int slot)
{
    std::string text;
    for (const auto* group : {"NativePatterns", "PatternDrafts", "PatternLibrary"})
    {
        juce::ValueTree found;
        for (const auto child : laneState.getChildWithName(group))
            if (static_cast<int>(child.getProperty("slot")) == slot)
                found = child;
        text += found.isValid() ? found.toXmlString().toStdString() : std::string("none");
        text += '\n';
    }
    return text;
}

class ConcurrentSaves
{
public:
    // Picks out of each saved state what the test compares.
    using Part = std::function<std::string(const juce::ValueTree& state)>;

    ConcurrentSaves(juce::AudioProcessor& pluginToSave, Part partOfState)
        : plugin(pluginToSave), part(std::move(partOfState))
    {
        for (auto& thread : threads)
            thread = std::thread([this] { saveUntilStopped(); });
    }

    ~ConcurrentSaves() { stop(); }

    ConcurrentSaves(const ConcurrentSaves&) = delete;
    ConcurrentSaves& operator=(const ConcurrentSaves&) = delete;

    // Ends the threads and gives every distinct part their saves held.
    std::set<std::string> stop()
    {
        stopping.store(true);
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
        const std::lock_guard<std::mutex> hold(seenLock);
        return seen;
    }

    int saves() const noexcept { return saveCount.load(); }

    // Ends the threads and counts the distinct parts their saves held that are none of whole:
    // saves that caught a change in its middle.
    int stopAndCountOutside(const std::set<std::string>& whole)
    {
        int outside = 0;
        for (const auto& held : stop())
            outside += whole.count(held) == 0 ? 1 : 0;
        return outside;
    }

private:
    void saveUntilStopped()
    {
        while (!stopping.load())
        {
            juce::MemoryBlock block;
            plugin.getStateInformation(block);
            auto held = part(treeOf(block));
            ++saveCount;
            const std::lock_guard<std::mutex> hold(seenLock);
            seen.insert(std::move(held));
        }
    }

    juce::AudioProcessor& plugin;
    const Part part;
    std::atomic<bool> stopping{false};
    std::atomic<int> saveCount{0};
    std::mutex seenLock;
    std::set<std::string> seen;
    std::array<std::thread, 2> threads;
};

} // namespace kestrova::tamberlin::test
