// The headless host on the real bundle: what it reports about the plug-in, the transport it
// plays, the state round trip, and how it fails.

#include "tests/support/HostOutput.h"
#include "tests/support/HostRun.h"
#include "tests/support/TemporaryFolder.h"
#include <juce_core/juce_core.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::headless_host_test
{
namespace
{
// Runs the headless host as a separate process and checks what it prints and the code it exits
// with. Most tests write a transport script into a per-test folder, pass it with the bundle to the
// host, and check the exit code before reading the output. Two parsers turn printed text into
// data: one reads a parameter listing below its heading, the other collects block trace lines from
// the whole run. Other tests start a shell to check how signals are reported, or list the symbols
// of the built binaries. The printed wording is therefore a contract between host and tests.
HostRun runHost(juce::StringArray arguments)
{
    arguments.insert(0, QUILLMARCH_HOST_PATH);
    return runProgram(arguments);
}

// One parsed parameter line. The fields keep the printed text, so ids and step counts are compared
// as strings, and number() converts the rest where a test needs a value.
struct Parameter
{
    std::string id;
    std::string value;
    std::string defaultValue;
    std::string minimum;
    std::string maximum;
    std::string steps;
    // What follows the step count on the line; with --all-params the MIDI controller mark is
    // looked for here.
    std::string tail;
};

// The parameter lines that follow the heading at index, keyed by name.
std::map<std::string, Parameter> parametersAt(const HostRun& run, std::size_t heading)
{
    static const std::regex line(R"re(  parameter (\d+) "([^"]*)": value "([^"]*)", default "([^"]*)", )re"
                                 R"re(range "([^"]*)" to "([^"]*)", (continuous|\d+ steps), (.*))re");
    std::map<std::string, Parameter> parameters;
    for (auto index = heading + 1; index < run.lines.size(); ++index)
    {
        std::smatch match;
        if (!std::regex_match(run.lines[index], match, line))
            break;
        parameters[match[2]] = {match[1], match[3], match[4], match[5], match[6], match[7], match[8]};
    }
    return parameters;
}

// Text that does not begin with a number becomes 0 instead of raising an error, so a check against
// 0 alone cannot tell the two apart.
double number(const std::string& text)
{
    return juce::String(text).getDoubleValue();
}

// The VST3 id that JUCE's plug-in wrapper gives a parameter id: its string hash with the
// top bit cleared, which keeps saved automation valid across builds.
std::string vst3Id(const char* parameterId)
{
    // The hash is signed, so it is cast to unsigned before the mask; the id then prints as a
    // non-negative decimal. A hash of -1 becomes 0xffffffff and then 2147483647.
    return juce::String(static_cast<juce::uint32>(juce::String(parameterId).hashCode()) & 0x7fffffffu).toStdString();
}

// One traced audio block. The sample field counts the samples run so far, while time is the
// transport's position in samples, so a loop or a jump moves time but leaves sample running on.
struct TraceBlock
{
    long long block = 0;
    int size = 0;
    long long sample = 0;
    bool playing = false;
    long long time = 0;
    double ppq = 0.0;
    double barStart = 0.0;
    double tempo = 0.0;
    std::string meter;
    bool looping = false;
    bool offline = false;
};

// Trace lines are mixed with echoed commands and other output, so a line that does not match is
// skipped, where parametersAt would stop. A trace line whose format changed would also be skipped,
// which is why the callers check the number of blocks first.
std::vector<TraceBlock> traceBlocks(const HostRun& run)
{
    static const std::regex line(R"(block (\d+) size (\d+) sample (\d+) transport (playing|stopped) time (-?\d+) )"
                                 R"(ppq (\S+) bar-start (\S+) tempo (\S+) meter (\d+/\d+)(.*))");
    std::vector<TraceBlock> blocks;
    for (const auto& text : run.lines)
    {
        std::smatch match;
        if (!std::regex_match(text, match, line))
            continue;
        // The flags after the meter are optional and are searched for as words with a leading
        // space, so their order does not matter.
        const std::string rest = match[10];
        blocks.push_back({std::stoll(match[1]), std::stoi(match[2]), std::stoll(match[3]), match[4] == "playing",
                          std::stoll(match[5]), number(match[6]), number(match[7]), number(match[8]), match[9],
                          rest.find(" looping") != std::string::npos, rest.find(" offline") != std::string::npos});
    }
    return blocks;
}

// Gives each test its own folder, so scripts and state files of different tests cannot collide. A
// failed ASSERT in SetUp keeps the test body from running; TearDown runs all the same.
class HeadlessHost : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-host-test");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A second call with the same name replaces the first script, which is fine as long as the
    // earlier run has ended. The check is an EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value.
    juce::File writeScript(const std::string& text, const char* name = "test.transport")
    {
        const auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithText(juce::String(text)));
        return file;
    }

    HostRun runScript(const std::string& text)
    {
        return runHost({QUILLMARCH_BUNDLE_PATH, writeScript(text).getFullPathName()});
    }

    juce::File folder;
};

TEST_F(HeadlessHost, DescribesTheBundleAsADawSeesIt)
{
    const auto run = runHost({QUILLMARCH_BUNDLE_PATH});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    for (const auto* expected : {"  name: Quillmarch by Kestrova", "  vendor: Kestrova", "  version: 0.7.21",
                                 "  category: Instrument", "  format: VST3", "  instrument: yes"})
        EXPECT_TRUE(run.hasLine(expected)) << "missing \"" << expected << "\" in\n" << run.output;

    EXPECT_TRUE(run.hasLine("  audio inputs: none")) << run.output;
    EXPECT_TRUE(run.hasLine("  audio output 1: \"Output\", 2 channels (Stereo), enabled")) << run.output;
    // The prefix ends in a space, so only numbered output lines are counted and a summary spelled
    // "audio outputs:" would not be.
    EXPECT_EQ(run.linesStartingWith("  audio output ").size(), 1u) << run.output;
    EXPECT_TRUE(run.hasLine("  midi input: yes")) << run.output;
    EXPECT_TRUE(run.hasLine("  midi output: yes")) << run.output;
}

TEST_F(HeadlessHost, ListsThePluginParametersAndHidesTheWrapperMidiControllerParameters)
{
    const auto run = runHost({QUILLMARCH_BUNDLE_PATH});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto heading = run.find("parameters of instance 1: ");
    // Must hold before the heading line is read by index further down, since a missing heading
    // gives an index one past the last line.
    ASSERT_LT(heading, run.lines.size()) << run.output;
    const auto parameters = parametersAt(run, heading);

    struct Expected
    {
        const char* id;
        const char* name;
        double minimum;
        double maximum;
        double defaultValue;
        const char* steps; // as the host sees them through the VST3 step count
    };
    // The step text counts the values of the range: 1 to 16 gives 16 - 1 + 1 = 16 steps. The cue
    // lead takes fractions, so it is continuous.
    for (const auto& expected : {Expected{"channel", "MIDI channel", 1, 16, 1, "16 steps"},
                                 Expected{"program", "MIDI program", 1, 128, 1, "128 steps"},
                                 Expected{"lead", "Cue lead", 0, 8, 1, "continuous"}})
    {
        SCOPED_TRACE(expected.name);
        const auto found = parameters.find(expected.name);
        ASSERT_NE(found, parameters.end()) << run.output;
        const auto& parameter = found->second;
        EXPECT_EQ(parameter.id, vst3Id(expected.id));
        EXPECT_DOUBLE_EQ(number(parameter.minimum), expected.minimum);
        EXPECT_DOUBLE_EQ(number(parameter.maximum), expected.maximum);
        EXPECT_DOUBLE_EQ(number(parameter.defaultValue), expected.defaultValue);
        // No script ran, so the current value must still be the default.
        EXPECT_DOUBLE_EQ(number(parameter.value), expected.defaultValue);
        EXPECT_EQ(parameter.steps, expected.steps);
    }
    EXPECT_TRUE(run.hasLine("programs: 1")) << run.output;
    EXPECT_TRUE(run.hasLine("  program list 1 program 1: \"Default\"")) << run.output;
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    for (const auto& [name, parameter] : parameters)
        EXPECT_EQ(name.rfind("MIDI CC ", 0), std::string::npos) << "shown: " << name;

    // The heading counts the hidden ones; --all-params shows exactly those, marked.
    std::smatch match;
    const std::regex headingPattern(
        R"(parameters of instance 1: (\d+) shown, (\d+) MIDI-controller parameters hidden)");
    ASSERT_TRUE(std::regex_match(run.lines[heading], match, headingPattern)) << run.lines[heading];
    EXPECT_EQ(std::stoul(match[1]), parameters.size());
    const auto hidden = std::stoul(match[2]);
    // MIDI has 16 channels with 128 controller numbers each, so at least 2048 parameters are
    // hidden. The wrapper may add more for other channel messages, hence a lower bound.
    EXPECT_GE(hidden, 16u * 128u);

    const auto all = runHost({"--all-params", QUILLMARCH_BUNDLE_PATH});
    ASSERT_EQ(all.exitCode, 0) << all.output;
    const auto allParameters = parametersAt(all, all.find("parameters of instance 1: "));
    std::size_t controllers = 0;
    for (const auto& [name, parameter] : allParameters)
    {
        const bool controller = name.rfind("MIDI CC ", 0) == 0;
        controllers += controller ? 1 : 0;
        // Comparing the two booleans checks both directions: a controller parameter must carry the
        // mark, and a parameter of the plug-in must not.
        EXPECT_EQ(controller, parameter.tail.find(", MIDI controller") != std::string::npos) << name;
    }
    EXPECT_EQ(controllers, hidden);
    // Together with the controller count this shows that the option adds the hidden parameters and
    // drops none of the others.
    EXPECT_EQ(allParameters.size(), parameters.size() + hidden);
}

// Saves changed values from the first instance, then restores them once from the file into a
// second instance and once without a path into a third, which uses the state last saved in the
// same run.
TEST_F(HeadlessHost, StateRoundTripsIntoASecondInstanceFromTheSameBundle)
{
    const auto stateFile = folder.getChildFile("lane.state");
    // The channel is set by its VST3 id, the others by name.
    const auto run = runScript("set " + vst3Id("channel") +
                               " = 5\n"
                               "set MIDI program = 17\n"
                               "set Cue lead = 2.5\n"
                               "save " +
                               stateFile.getFullPathName().toStdString() +
                               "\n"
                               "instance 2\n"
                               "params\n"
                               "restore " +
                               stateFile.getFullPathName().toStdString() +
                               "\n"
                               "instance 3\n"
                               "restore\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(stateFile.getSize(), 0) << "no state file written";

    struct Values
    {
        double channel;
        double program;
        double lead;
    };
    // The ASSERTs return from the lambda only, so the later listings are still checked after one
    // fails. The three names are counted first because at() throws on a missing key.
    const auto expectValues = [&](std::size_t heading, Values expected)
    {
        ASSERT_LT(heading, run.lines.size()) << run.output;
        const auto parameters = parametersAt(run, heading);
        ASSERT_EQ(parameters.count("MIDI channel") + parameters.count("MIDI program") + parameters.count("Cue lead"),
                  3u)
            << run.output;
        EXPECT_DOUBLE_EQ(number(parameters.at("MIDI channel").value), expected.channel);
        EXPECT_DOUBLE_EQ(number(parameters.at("MIDI program").value), expected.program);
        EXPECT_DOUBLE_EQ(number(parameters.at("Cue lead").value), expected.lead);
    };

    // The second instance starts fresh, so the values after the restore come from the state.
    const auto fresh = run.find("parameters of instance 2: ", run.find("[6] params"));
    expectValues(fresh, {1, 1, 1});
    const auto restored = run.find("parameters of instance 2: ", run.find("restored ", fresh));
    expectValues(restored, {5, 17, 2.5});
    const auto fromMemory = run.find("parameters of instance 3: ", run.find("restored ", restored));
    expectValues(fromMemory, {5, 17, 2.5});
}

// Each bad script is followed by a valid "run 1 block". If the host went on after the error, that
// line would print "ran ", which the last check rules out.
TEST_F(HeadlessHost, StopsAtABadScriptLineWithOneErrorNamingIt)
{
    struct Case
    {
        const char* script;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"describe\nplya\n", 2, "unknown command \"plya\""},
        {"tempo fast\n", 1, "\"fast\" is not a tempo"},
        {"\n\n# the meter\nmeter 4/3\n", 4, "denominator must be"},
        {"loop 8 4\n", 1, "loop end must lie after the loop start"},
        {"midi 3C 40\n", 1, "starts with a status byte"},
        {"midi 90 3C\n", 1, "has 3 byte(s)"},
        {"run 2 weeks\n", 1, "\"weeks\" is not a unit"},
        {"block 0\n", 1, "must lie between 1 and 65536"},
        {"play\nset Tempo knob = 3\n", 2, "no parameter with the id or name \"Tempo knob\""},
        {"restore /nonexistent/folder/lane.state\n", 1, "no readable state file"},
        {"restore\n", 1, "No state has been saved yet"},
        {"instance 3\n", 1, "cannot be opened before instance 2"},
        {"tempo 999\nrate 1000\nloop 0 0.001\nplay\nrun 10 blocks\n", 5, "shorter than one sample"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        const auto file = writeScript(std::string(c.script) + "run 1 block\n");
        const auto run = runHost({QUILLMARCH_BUNDLE_PATH, file.getFullPathName()});

        EXPECT_EQ(run.exitCode, 1) << run.output;
        const auto errors = run.linesStartingWith("error: ");
        // Fatal, because front() on an empty list is undefined. It ends the whole test, not just
        // this case.
        ASSERT_EQ(errors.size(), 1u) << run.output;
        const auto where = file.getFullPathName().toStdString() + ":" + std::to_string(c.line) + ": ";
        EXPECT_NE(errors.front().find(where), std::string::npos) << errors.front();
        EXPECT_NE(errors.front().find(c.message), std::string::npos) << errors.front();
        EXPECT_TRUE(run.linesStartingWith("ran ").empty()) << "went on after the bad line:\n" << run.output;
    }
}

// The exit code tells the kinds of failure apart: 3 when the bundle is missing or does not load, 2
// for a wrong command line or an unreadable script. An error inside a script ends with 1, as the
// test of bad script lines expects.
TEST_F(HeadlessHost, FailsWithOneErrorWhenTheBundleDoesNotLoadOrTheCommandLineIsWrong)
{
    const auto emptyBundle = folder.getChildFile("Empty.vst3");
    ASSERT_TRUE(emptyBundle.createDirectory().wasOk());
    const auto brokenBundle = folder.getChildFile("Broken.vst3");
    // The folder layout is the one a VST3 bundle has on 64-bit Linux, so the host finds a library
    // file here and fails on loading it, unlike the empty bundle, which has none.
    const auto brokenLibrary = brokenBundle.getChildFile("Contents/x86_64-linux/Broken.so");
    ASSERT_TRUE(brokenLibrary.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(brokenLibrary.replaceWithText("not a shared library"));
    const auto script = writeScript("describe\n");

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{folder.getChildFile("Missing.vst3").getFullPathName()}, 3, "There is no VST3 bundle at"},
        {{emptyBundle.getFullPathName(), script.getFullPathName()}, 3, "No VST3 plug-in could be loaded"},
        {{brokenBundle.getFullPathName()}, 3, "No VST3 plug-in could be loaded"},
        {{}, 2, "a VST3 bundle is needed"},
        {{"--verbose", QUILLMARCH_BUNDLE_PATH}, 2, "unknown option --verbose"},
        {{QUILLMARCH_BUNDLE_PATH, folder.getChildFile("none.transport").getFullPathName()},
         2,
         "cannot read the script"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" "));
        const auto run = runHost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        const auto errors = run.linesStartingWith("error: ");
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors.front().find(c.message), std::string::npos) << errors.front();
        // No report on a plug-in may come before the error, even where the bundle itself is good
        // and only the option or the script is wrong.
        EXPECT_TRUE(run.linesStartingWith("plug-in").empty()) << run.output;
    }
}

// The exit code the tests see is the one the program ended with: one that a signal ends (as the
// address sanitizer's leak check aborts the host at exit) has failed, whatever it printed.
TEST(HostRun, AProgramEndedByASignalFailsTheTestWithItsSignalsCode)
{
    struct Case
    {
        const char* command;
        int exitCode;
        const char* failure; // nullptr: the run itself fails nothing
    };
    const Case cases[] = {
        {"echo fine; exit 0", 0, nullptr},
        {"echo bad line; exit 1", 1, nullptr},
        {"echo leaked; kill -ABRT $$", 128 + SIGABRT, "was ended by signal 6"},
        {"kill -KILL $$", 128 + SIGKILL, "was ended by signal 9"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        HostRun run;
        if (c.failure == nullptr)
            run = runProgram({"/bin/sh", "-c", c.command});
        else
            EXPECT_NONFATAL_FAILURE(run = runProgram({"/bin/sh", "-c", c.command}), c.failure);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    }
}

TEST_F(HeadlessHost, BlockSizesFollowThePlanAndRunsEndExactly)
{
    const auto run = runScript("trace on\n"
                               "block 100 200 300\n"
                               "play\n"
                               "run 1000 samples\n"
                               "block random 64 96 seed 11\n"
                               "run 40 blocks\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto blocks = traceBlocks(run);
    // Six listed blocks fill the 1000 samples and 40 random ones follow. Block and sample numbers
    // run on from the first run command into the second.
    ASSERT_EQ(blocks.size(), 46u) << run.output;

    const int listed[] = {100, 200, 300, 100, 200, 100}; // the last one cut to end the run at 1000
    long long sample = 0;
    for (std::size_t index = 0; index < blocks.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(blocks[index].block, static_cast<long long>(index));
        EXPECT_EQ(blocks[index].sample, sample);
        EXPECT_EQ(blocks[index].time, sample); // playing from 0 without jumps
        if (index < 6)
            EXPECT_EQ(blocks[index].size, listed[index]);
        else
        {
            EXPECT_GE(blocks[index].size, 64);
            EXPECT_LE(blocks[index].size, 96);
        }
        sample += blocks[index].size;
    }
    // At 120 bpm and 48 kHz a quarter note is 24000 samples, so 1000 samples are 1000 / 24000 =
    // 0.041667 quarter notes.
    EXPECT_TRUE(run.hasLine("ran 1000 samples: 1000 samples in 6 blocks; now at ppq 0.041667, time 1000, playing"))
        << run.output;

    // The same seed gives the same sizes; another seed other sizes.
    const auto sizesFor = [&](const std::string& seed)
    {
        // There is no listed plan and no "play" here, so equal sizes show that the random sequence
        // depends on the seed alone and starts at its own block command.
        const auto seeded = runScript("trace on\nblock random 64 96 seed " + seed + "\nrun 40 blocks\n");
        std::vector<int> sizes;
        for (const auto& block : traceBlocks(seeded))
            sizes.push_back(block.size);
        return sizes;
    };
    std::vector<int> firstRun;
    for (auto index = 6u; index < blocks.size(); ++index)
        firstRun.push_back(blocks[index].size);
    EXPECT_EQ(sizesFor("11"), firstRun);
    EXPECT_NE(sizesFor("12"), firstRun);
}

TEST_F(HeadlessHost, LoopCutsTheBlockAtItsEndAndStartsTheNextAtItsStart)
{
    // 120 bpm at 48 kHz: a quarter note is 24000 samples; the loop 1..2 is samples 24000..48000.
    const auto run = runScript("block 1000\n"
                               "loop 1 2\n"
                               "jump 1.9\n"
                               "play\n"
                               "trace on\n"
                               "run 4000 samples\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto blocks = traceBlocks(run);
    ASSERT_EQ(blocks.size(), 5u) << run.output;

    // The jump to 1.9 lands on 1.9 * 24000 = 45600. Two full blocks reach 47600, the third is cut
    // to the 400 samples left before 48000, and the next starts at 24000 with the full size again.
    // The last takes the 600 samples that remain of 4000.
    const long long times[] = {45600, 46600, 47600, 24000, 25000};
    const int sizes[] = {1000, 1000, 400, 1000, 600};
    for (std::size_t index = 0; index < blocks.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(blocks[index].time, times[index]);
        EXPECT_EQ(blocks[index].size, sizes[index]);
        EXPECT_TRUE(blocks[index].looping);
        EXPECT_TRUE(blocks[index].playing);
    }
    EXPECT_DOUBLE_EQ(blocks[0].ppq, 1.9);
    EXPECT_DOUBLE_EQ(blocks[3].ppq, 1.0);
    // 1000 + 1000 + 400 + 1000 samples were run before this block; the count ignores the jump back
    // to the loop start.
    EXPECT_EQ(blocks[4].sample, 3400);
}

TEST_F(HeadlessHost, PlayHeadFollowsTempoMeterJumpsAndStops)
{
    const auto run = runScript("block 480\n"
                               "meter 3/4\n"
                               "trace on\n"
                               "run 2 blocks\n" // stopped: the position stays
                               "jump 7\n"
                               "play\n"
                               "run 1 block\n"
                               "tempo 90\n"
                               "run 1 block\n"
                               "meter 4/4\n" // from the next bar line, at 9
                               "jump 8.5\n"
                               "run 1 block\n"
                               "jump 10\n"
                               "run 1 block\n"
                               "offline on\n"
                               "stop\n"
                               "run 2 blocks\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto blocks = traceBlocks(run);
    ASSERT_EQ(blocks.size(), 8u) << run.output;

    struct Expected
    {
        bool playing;
        double ppq;
        double barStart;
        double tempo;
        const char* meter;
        bool offline;
    };
    // In 3/4 the bars start at 0, 3, 6 and 9, so position 7 lies in the bar from 6. The meter
    // change is given at 7.035, inside that bar, and takes effect at 9: 8.5 is still 3/4, while 10
    // is in the 4/4 bar from 9. One block moves 480 / 24000 = 0.02 at 120 bpm and 480 / 32000 =
    // 0.015 at 90 bpm.
    const Expected expected[] = {
        {false, 0, 0, 120, "3/4", false},    {false, 0, 0, 120, "3/4", false},
        {true, 7, 6, 120, "3/4", false},     {true, 7.02, 6, 90, "3/4", false}, // 480 samples at 120 bpm
        {true, 8.5, 6, 90, "3/4", false},    {true, 10, 9, 90, "4/4", false},
        {false, 10.015, 9, 90, "4/4", true}, {false, 10.015, 9, 90, "4/4", true}, // 480 samples at 90 bpm
    };
    for (std::size_t index = 0; index < blocks.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(blocks[index].playing, expected[index].playing);
        EXPECT_NEAR(blocks[index].ppq, expected[index].ppq, 1.0e-6);
        EXPECT_NEAR(blocks[index].barStart, expected[index].barStart, 1.0e-6);
        EXPECT_DOUBLE_EQ(blocks[index].tempo, expected[index].tempo);
        EXPECT_EQ(blocks[index].meter, expected[index].meter);
        EXPECT_EQ(blocks[index].offline, expected[index].offline);
    }
    // Sample time follows the tempo map: 7 quarter notes at 120 bpm, then 90 bpm from 7.02.
    EXPECT_EQ(blocks[2].time, 7 * 24000);
    EXPECT_EQ(blocks[3].time, 7 * 24000 + 480);
    // At 90 bpm a quarter note is 32000 samples, so 2.98 of them add 95360 and the time is 263840.
    // Rounding is needed because 7.02 has no exact binary form and truncating could lose a sample.
    EXPECT_EQ(blocks[5].time, 7 * 24000 + 480 + std::llround((10 - 7.02) * 32000));
    EXPECT_EQ(blocks[6].time, blocks[5].time + 480);
    EXPECT_EQ(blocks[7].time, blocks[6].time); // stopped: the position stays
}

TEST_F(HeadlessHost, PrintsMidiMessagesInReadableForm)
{
    struct Case
    {
        const char* bytes;
        const char* text;
    };
    // Channels print from 1, so status 8F is channel 16, while program numbers print as sent, from
    // 0. Pitch bend joins two 7-bit values with the low one first: 00 40 is 64 * 128 = 8192. The
    // sysex length includes the F0 and F7 bytes.
    const Case cases[] = {
        {"90 3C 64", "note-on ch 1 note 60 velocity 100"},
        {"8F 24 00", "note-off ch 16 note 36 velocity 0"},
        {"C0 00", "program-change ch 1 program 0"},
        {"C4 7F", "program-change ch 5 program 127"},
        {"B9 07 7F", "control-change ch 10 controller 7 value 127"},
        {"E0 00 40", "pitch-bend ch 1 value 8192"},
        {"F0 7E 7F 06 01 F7", "sysex 6 bytes F0 7E 7F 06 01 F7"},
        {"F2 10 00", "song-position 16"},
        {"F8", "clock"},
        {"FA", "start"},
        {"FC", "stop"},
    };
    std::string script;
    for (const auto& c : cases)
        script += std::string("midi ") + c.bytes + "\n";
    script += "run 1 block\n";
    const auto run = runScript(script);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto echoed = run.linesStartingWith("midi to the plug-in at the next block: ");
    // The echoes are compared with the cases by index, so the counts must agree first and the host
    // must echo in script order.
    ASSERT_EQ(echoed.size(), std::size(cases)) << run.output;
    for (std::size_t index = 0; index < echoed.size(); ++index)
        EXPECT_EQ(echoed[index], std::string("midi to the plug-in at the next block: ") + cases[index].text);
}

TEST_F(HeadlessHost, ExecutableHoldsNoCodeOfThePlugin)
{
    const auto symbols = runProgram({"nm", "-C", QUILLMARCH_HOST_PATH});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.output.substr(0, 2000);
    // A stripped executable would list no symbols and let the search below pass without proof, so
    // a symbol that must be there is looked for first.
    ASSERT_NE(symbols.output.find("juce::VST3PluginFormat"), std::string::npos) << "nm listed no JUCE symbols";
    std::string offending;
    for (const auto& line : symbols.lines)
        if (line.find("kestrova") != std::string::npos && offending.size() < 2000)
            offending += line + "\n";
    EXPECT_TRUE(offending.empty()) << offending;
}

TEST_F(HeadlessHost, BundleHoldsNoTestSupportAndNoPluginHosting)
{
    const auto libraries = juce::File(QUILLMARCH_BUNDLE_PATH)
                               .getChildFile("Contents")
                               .findChildFiles(juce::File::findFiles, true, "Quillmarch by Kestrova.so");
    // Also guards getFirst() below, which needs a library to return.
    ASSERT_EQ(libraries.size(), 1) << "the bundle holds one library";
    const auto binary = libraries.getFirst();
    const auto symbols = runProgram({"nm", "-C", binary.getFullPathName()});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.output.substr(0, 2000);
    ASSERT_NE(symbols.output.find("kestrova::tamberlin::Processor::processBlock"), std::string::npos)
        << "nm listed no symbols of the plug-in";
    // The in-process MIDI backend, the simulators and the other test doubles, and JUCE's hosting
    // of plug-ins (only the headless host hosts).
    const char* forbidden[] = {"InProcessMidi",     "Simulator",        "TransportStream",
                               "AllocationCounter", "ScriptedPlayHead", "juce::VST3PluginFormat"};
    std::string offending;
    for (const auto& line : symbols.lines)
        for (const auto* name : forbidden)
            if (line.find(name) != std::string::npos && offending.size() < 2000)
                offending += line + "\n";
    EXPECT_TRUE(offending.empty()) << offending;
}

TEST_F(HeadlessHost, DemoScriptRunsThrough)
{
    // The demo runs in a folder that holds its song state, as scripts/demo.sh runs it.
    ASSERT_TRUE(juce::File(QUILLMARCH_SOURCE_DIR)
                    .getChildFile("tools/demo-song.state")
                    .copyFileTo(folder.getChildFile("demo-song.state")));
    // The host process inherits the working directory, so this must come before runHost for
    // relative paths in the demo script to resolve to the copied state.
    folder.setAsCurrentWorkingDirectory();
    const auto run = runHost({QUILLMARCH_BUNDLE_PATH, std::string(QUILLMARCH_SOURCE_DIR) + "/tools/demo.transport"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.hasLine("  name: Quillmarch by Kestrova")) << run.output;
    EXPECT_FALSE(traceBlocks(run).empty());
    EXPECT_NE(run.find("restored "), run.lines.size()) << run.output;
}

} // namespace
} // namespace kestrova::tamberlin::test::headless_host_test
