// The bundle of this build and the bundle of the same tree built against the other JUCE version
// (QUILLMARCH_OTHER_FRAMEWORK_BUNDLE, scripts/test.sh's JUCE 8.0.12 pass names its Release build
// against Debian's 7.0.5) behave the same in this build's headless host: both play the demo song
// with the same MIDI at the same samples, both save the same state after the same steps, and a
// state saved by either restores in the other, which saves the same bytes again.

#include "tests/support/HostRun.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::two_frameworks_test
{
namespace
{
struct Bundle
{
    const char* name;
    const char* path;
};

const Bundle thisBuild{"this build's bundle", QUILLMARCH_BUNDLE_PATH};
const Bundle otherBuild{"the other framework's bundle", QUILLMARCH_OTHER_FRAMEWORK_BUNDLE_PATH};

const juce::File sourceDir{QUILLMARCH_SOURCE_DIR};

// Runs this build's host on the bundle with the script, in the folder where the script's files are.
HostRun runIn(const juce::File& folder, const Bundle& bundle, const juce::String& script)
{
    folder.setAsCurrentWorkingDirectory();
    return runProgram({QUILLMARCH_HOST_PATH, bundle.path, script});
}

// What the plug-in sent, as the host prints it: "block B offset O sample S ppq P MESSAGE".
std::vector<std::string> midiLines(const HostRun& run)
{
    static const std::regex pattern(R"(^block \d+ offset \d+ sample \d+ ppq \S+ \S.*$)");
    std::vector<std::string> found;
    for (const auto& line : run.lines)
        if (std::regex_match(line, pattern))
            found.push_back(line);
    return found;
}

// The parameters the host printed after the script line that starts with the echo "[N] COMMAND".
std::vector<std::string> parametersAfter(const HostRun& run, const std::string& echo)
{
    std::vector<std::string> found;
    for (auto index = run.find(echo) + 1; index < run.lines.size(); ++index)
        if (run.lines[index].rfind("  parameter ", 0) == 0)
            found.push_back(run.lines[index]);
    return found;
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    return bytes;
}

class TwoFrameworks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(juce::File(otherBuild.path).isDirectory())
            << otherBuild.path << " is no bundle: build the plug-in against the other framework first";
        folder = uniqueTemporaryFolder("quillmarch-two-frameworks");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A folder of its own for one run, holding the demo song's state.
    juce::File placeFor(const juce::String& name) const
    {
        const auto place = folder.getChildFile(name);
        EXPECT_TRUE(place.createDirectory());
        EXPECT_TRUE(sourceDir.getChildFile("tools/demo-song.state").copyFileTo(place.getChildFile("demo-song.state")));
        return place;
    }

    juce::File folder;
};
} // namespace

TEST_F(TwoFrameworks, BothBundlesPlayTheDemoSongWithTheSameMidiAtTheSameSamples)
{
    std::vector<std::vector<std::string>> played;
    std::vector<juce::MemoryBlock> saved;
    for (const auto* bundle : {&thisBuild, &otherBuild})
    {
        SCOPED_TRACE(bundle->name);
        const auto place = placeFor(played.empty() ? "this" : "other");
        const auto run = runIn(place, *bundle, sourceDir.getChildFile("tools/demo.transport").getFullPathName());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        played.push_back(midiLines(run));
        saved.push_back(bytesOf(place.getChildFile("quillmarch-demo.state")));
    }
    // The song sends Program Changes on both lanes across its jumps and loop wraps.
    ASSERT_GE(played[0].size(), 10u);
    EXPECT_EQ(played[0], played[1]);
    EXPECT_GT(saved[0].getSize(), 0u);
    EXPECT_TRUE(saved[0] == saved[1]) << "the states saved after the song differ: " << saved[0].getSize() << " and "
                                      << saved[1].getSize() << " bytes";
}

TEST_F(TwoFrameworks, BothSaveTheSameStateAndEachRestoresTheOthersAndSavesItsBytesAgain)
{
    // The song's lanes and arrangements, a parameter moved from its saved value to one whose saved
    // text has every digit the framework writes of a double, and played a little: the state holds
    // more than the song's file did, and the parameter's text is written by the saving bundle.
    const juce::String saving = "restore demo-song.state\n"
                                "set Cue lead = 1.3333333\n"
                                "play\n"
                                "run 8 beats\n"
                                "save saved.state\n"
                                "params\n";
    struct Saved
    {
        const Bundle& bundle;
        juce::File place;
        std::vector<std::string> parameters;
        juce::MemoryBlock bytes;
    };
    std::vector<Saved> saved;
    for (const auto* bundle : {&thisBuild, &otherBuild})
    {
        SCOPED_TRACE(std::string("saved by ") + bundle->name);
        const auto place = placeFor(saved.empty() ? "this" : "other");
        const auto script = place.getChildFile("save.transport");
        ASSERT_TRUE(script.replaceWithText(saving));
        const auto run = runIn(place, *bundle, script.getFullPathName());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto parameters = parametersAfter(run, "[6] params");
        EXPECT_NE(std::find(parameters.begin(), parameters.end(),
                            "  parameter 3317596 \"Cue lead\": value \"1.3333334\", default \"1.0000000\", range "
                            "\"0.0000000\" to \"8.0000000\", continuous, normalised 0.16666667"),
                  parameters.end())
            << run.output;
        saved.push_back({*bundle, place, parameters, bytesOf(place.getChildFile("saved.state"))});
        ASSERT_GT(saved.back().bytes.getSize(), 0u);
    }
    EXPECT_TRUE(saved[0].bytes == saved[1].bytes)
        << "after the same steps the bundles saved " << saved[0].bytes.getSize() << " and " << saved[1].bytes.getSize()
        << " bytes that differ";

    // Each state restores in the other bundle, which shows its parameters and saves it unchanged.
    for (std::size_t from = 0; from < saved.size(); ++from)
    {
        const auto& saver = saved[from];
        const auto& restorer = saved[1 - from].bundle;
        SCOPED_TRACE(std::string("saved by ") + saver.bundle.name + ", restored in " + restorer.name);
        const auto script = saver.place.getChildFile("restore.transport");
        ASSERT_TRUE(script.replaceWithText("restore saved.state\n"
                                           "save again.state\n"));
        const auto run = runIn(saver.place, restorer, script.getFullPathName());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(parametersAfter(run, "[1] restore"), saver.parameters);
        const auto again = bytesOf(saver.place.getChildFile("again.state"));
        EXPECT_TRUE(again == saver.bytes)
            << "saved " << saver.bytes.getSize() << " bytes, saved again " << again.getSize();
    }
}

} // namespace kestrova::tamberlin::test::two_frameworks_test
