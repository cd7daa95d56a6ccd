#pragma once

// Runs the headless host (or another program) as a child process and keeps what it printed.

#include "tests/support/HostOutput.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

struct HostRun
{
    int exitCode = -1;
    std::string output; // standard output and standard error together
    std::vector<std::string> lines;

    bool hasLine(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

    // Index of the first line at or after from that starts with prefix, or lines.size().
    std::size_t find(const std::string& prefix, std::size_t from = 0) const
    {
        for (auto index = from; index < lines.size(); ++index)
            if (lines[index].rfind(prefix, 0) == 0)
                return index;
        return lines.size();
    }
};

// Runs the program and waits up to timeoutMs for it; a JUCE assertion in its output fails the test.
inline HostRun runProgram(const juce::StringArray& arguments, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    HostRun run;
    if (!process.start(arguments))
    {
        ADD_FAILURE() << "could not start " << arguments.joinIntoString(" ");
        return run;
    }
    run.output = process.readAllProcessOutput().toStdString();
    if (!process.waitForProcessToFinish(timeoutMs))
    {
        process.kill();
        ADD_FAILURE() << "did not finish: " << arguments.joinIntoString(" ");
    }
    run.exitCode = static_cast<int>(process.getExitCode());
    EXPECT_EQ(assertionsIn(run.output), "");
    juce::StringArray lines;
    lines.addLines(juce::String(run.output));
    for (const auto& line : lines)
        run.lines.push_back(line.toStdString());
    return run;
}

} // namespace kestrova::tamberlin::test
