#pragma once

// A test of the headless host's GUI mode: each test has a scratch folder of its own, which holds
// the UI script, is the host's working folder (where the pictures it takes go) and, as
// XDG_CONFIG_HOME, keeps the plug-in's user data out of the real home.

#include "tests/support/HostRun.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrova::tamberlin::test
{

class HostGuiFixture : public testing::Test
{
protected:
    // The host and the bundle it loads; folderName names the scratch folders.
    HostGuiFixture(const char* hostPath, const char* bundlePath, const char* folderName)
        : host(hostPath), bundle(bundlePath), name(folderName)
    {
    }

    void SetUp() override
    {
        folder = uniqueTemporaryFolder(name);
        ASSERT_TRUE(folder.getChildFile("config").createDirectory().wasOk());
        config.emplace("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        config.reset();
        folder.deleteRecursively();
    }

    // Runs the host in its GUI mode on the bundle with a UI script (test.ui in the folder).
    HostRun runUi(const std::string& uiScript)
    {
        const auto ui = folder.getChildFile("test.ui");
        EXPECT_TRUE(ui.replaceWithText(juce::String(uiScript)));
        folder.setAsCurrentWorkingDirectory();
        return runProgram({host, "--gui", "--ui-script", ui.getFullPathName(), bundle});
    }

    juce::File folder;

private:
    juce::String host, bundle, name;
    std::optional<ScopedVariable> config;
};

} // namespace kestrova::tamberlin::test
