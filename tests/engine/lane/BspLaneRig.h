#pragma once

// A master whose lanes 1 to 3 are one BeatStep Pro group (SEQ 1 owns it, then SEQ 2 and DRUM),
// routed to the main USB output of a simulated BeatStep Pro on the in-process MIDI backend. The
// user data folder (where the workers keep their backups) is a scratch folder of the test, and
// every lane's worker runs with short waits.

#include "engine/Master.h"
#include "tests/engine/MasterRig.h"
#include "tests/sim/BspSimulator.h"
#include "tests/support/BspProjectFixture.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SavedTree.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "transfer/bsp/BspPortLease.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrova::tamberlin::test
{

// The text is made once per seed in a process: a whole project has some 70,000 members.
inline juce::String wholeBspProject(std::uint32_t seed = 1)
{
    static std::mutex mutex;
    static std::map<std::uint32_t, juce::String> made;
    const std::lock_guard<std::mutex> hold(mutex);
    auto [found, fresh] = made.try_emplace(seed);
    if (fresh)
        found->second = juce::String(mccText(fullBspMembers(seed)));
    return found->second;
}

// The snapshot a one-pattern read of pattern (0..15) of part (0..2) delivers.
inline juce::String bspSnapshot(int part, int pattern, std::uint32_t seed = 7)
{
    return juce::String(oneLineText(bspPatternSnapshot(part, pattern, seed)));
}

// The saved tree of lane laneIndex (0..7) of a master.
inline juce::ValueTree savedTreeOfLane(Master& master, int laneIndex)
{
    const auto saved = stateOf(master);
    return laneIndex == 0 ? saved : laneStateIn(saved, laneIndex - 1);
}

// The group on a rig of type Rig: MasterRig, or PluginRig for a window test that needs the plug-in.
template <class Rig> class BspGroupRigOn
{
public:
    explicit BspGroupRigOn(bool withDevice = true)
    {
        ports.declare(rig->ports.midi());
        if (withDevice)
            device = std::make_unique<BspSimulator>(rig->ports.midi(), ports);
        rig->master->addLane(9);
        seq1().setRouting(true, ports.output);
        // The quick timing's 300 ms a reply is too short for a loaded machine: the simulator
        // answers as soon as its thread runs, and a test waits only as long as a reply takes.
        // A test whose point is a device that falls silent shortens the wait itself.
        setReplyTimeout(3000.0);
    }

    // Gives every lane's BeatStep Pro worker this long to wait for each reply.
    void setReplyTimeout(double milliseconds)
    {
        auto timing = quickBspTiming();
        timing.replyTimeoutMs = milliseconds;
        for (int lane = 0; lane < 8; ++lane)
            if (auto* built = rig->master->laneAt(lane))
                EngineHooks::bspLane(*built).transfer().setTiming(timing);
    }

    ~BspGroupRigOn()
    {
        device.reset();
        rig.reset();
        juce::File(ProcessLease::lockPath(ports.output)).deleteFile();
        folder.deleteRecursively();
    }

    Master& master() { return *rig->master; }
    Lane& lane(int laneIndex) { return rig->lane(laneIndex); }
    Lane& seq1() { return lane(0); }
    Lane& seq2() { return lane(1); }
    Lane& drum() { return lane(2); }

    // Runs the message loop until the group's transfer has ended and its result was handled.
    bool finished(int timeoutMs = 10000)
    {
        return pumpUntil([this] { return !EngineHooks::bspLane(seq1()).transfer().busy(); }, timeoutMs);
    }

    // The codes of the master's "BeatStep Pro transfer" events, oldest first.
    std::vector<juce::String> transferCodes() const
    {
        std::vector<juce::String> codes;
        for (const auto& event : rig->master->supportActivity().events())
            if (event.category == "BeatStep Pro transfer")
                codes.push_back(event.code);
        return codes;
    }

    juce::File folder = uniqueTemporaryFolder("quillmarch-bsp-lanes");
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    BspPorts ports = uniqueBspPorts();
    std::unique_ptr<Rig> rig = std::make_unique<Rig>();
    std::unique_ptr<BspSimulator> device;
};

using BspGroupRig = BspGroupRigOn<MasterRig>;

// Counts the calls of a transfer completion and keeps the last outcome.
struct CompletionLog
{
    std::function<void(bool, juce::String)> callback()
    {
        return [this](bool ok, juce::String message)
        {
            ++calls;
            lastOk = ok;
            lastMessage = message;
        };
    }

    int calls = 0;
    bool lastOk = false;
    juce::String lastMessage;
};

} // namespace kestrova::tamberlin::test
