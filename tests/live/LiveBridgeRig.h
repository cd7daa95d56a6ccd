#pragma once

// A Live bridge talking to the Live script simulator on 127.0.0.1, with every folder the bridge
// could touch inside a fresh temporary folder: XDG_CONFIG_HOME and HOME point there, and
// KESTROVA_LIVE_BRIDGE_CONFIG_FILE names the bridge file the simulator reads.

#include "live/LiveBridge.h"
#include "tests/sim/LiveScriptSimulator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace kestrova::tamberlin::test
{

// Collects the replies of one bridge on the message thread.
struct ReplyLog
{
    std::vector<juce::var> replies;
    std::vector<double> timesMs;

    void attach(LiveBridge& bridge)
    {
        bridge.onReply = [this](juce::var reply)
        {
            replies.push_back(std::move(reply));
            timesMs.push_back(juce::Time::getMillisecondCounterHiRes());
        };
    }
};

inline int modeOf(const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

inline bool isLowerHex(const juce::String& text, int digits)
{
    return text.length() == digits && text.containsOnly("0123456789abcdef");
}

inline juce::var object()
{
    return juce::var(new juce::DynamicObject());
}

inline juce::var operation(const juce::String& op)
{
    auto request = object();
    request.getDynamicObject()->setProperty("op", op);
    return request;
}

class LiveBridgeRig : public testing::Test
{
protected:
    static constexpr const char* token = "0123456789abcdef0123456789abcdef";

    void SetUp() override
    {
        // A name of its own: other test processes make their folders at the same time.
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("live-bridge-test-" + juce::Uuid().toString());
        ASSERT_TRUE(root.createDirectory().wasOk());
        bridgeFile = root.getChildFile("bridge").getChildFile("live-bridge.json");
        home.emplace("HOME", root.getChildFile("home").getFullPathName().toRawUTF8());
        config.emplace("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8());
        overrideFile.emplace("KESTROVA_LIVE_BRIDGE_CONFIG_FILE", bridgeFile.getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        bridges.clear();
        simulator.reset();
        overrideFile.reset();
        config.reset();
        home.reset();
        root.deleteRecursively();
    }

    // Writes the bridge file with a free port and starts the simulator on it; another port is
    // tried when someone took the first between picking and binding.
    void startSimulator(LiveSet set = LiveSet::example())
    {
        for (int attempt = 0; attempt < 20 && simulator == nullptr; ++attempt)
        {
            LiveScriptSimulator::writeBridgeFile(bridgeFile, token, LiveScriptSimulator::pickFreePort());
            try
            {
                simulator = std::make_unique<LiveScriptSimulator>(bridgeFile, set);
            }
            catch (const std::runtime_error&)
            {
            }
        }
        ASSERT_NE(simulator, nullptr);
    }

    LiveBridge& makeBridge()
    {
        bridges.push_back(std::make_unique<LiveBridge>());
        logs.push_back(std::make_unique<ReplyLog>());
        logs.back()->attach(*bridges.back());
        return *bridges.back();
    }

    LiveBridge& bridge(std::size_t index = 0) { return *bridges.at(index); }
    ReplyLog& log(std::size_t index = 0) { return *logs.at(index); }

    // The next reply of a bridge; fails the test when none comes in time.
    juce::var nextReply(std::size_t index = 0, int timeoutMs = 3000)
    {
        auto& replies = log(index).replies;
        const auto wanted = ++taken[index];
        if (!pumpUntil([&] { return replies.size() >= wanted; }, timeoutMs))
        {
            ADD_FAILURE() << "no reply within " << timeoutMs << " ms";
            return {};
        }
        EXPECT_FALSE(bridge(index).busy.load()) << "busy is cleared before the reply is delivered";
        return replies[wanted - 1];
    }

    // Sends a request and returns its reply.
    juce::var ask(juce::var request, std::size_t index = 0, int timeoutMs = 3000)
    {
        EXPECT_TRUE(bridge(index).request(request));
        return nextReply(index, timeoutMs);
    }

    juce::File root, bridgeFile;
    std::optional<ScopedVariable> home, config, overrideFile;
    std::unique_ptr<LiveScriptSimulator> simulator;
    std::vector<std::unique_ptr<LiveBridge>> bridges;
    std::vector<std::unique_ptr<ReplyLog>> logs;
    std::size_t taken[4] = {};
};

} // namespace kestrova::tamberlin::test
