#pragma once

// Runs the headless host (or another program) as a child process and keeps what it printed and
// how it ended.

#include "tests/support/HostOutput.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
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

// How a child process ended, read from its wait status: juce::ChildProcess reports a process
// that a signal ended (as the address sanitizer's leak check aborts one) as exit code 0.
struct ProgramEnd
{
    bool finished = false;     // it ended within the time given
    int exitCode = -1;         // the code it passed to exit, or 128 plus the signal that ended it
    std::optional<int> signal; // the signal that ended it
};

// Runs the program with standard output and standard error into one pipe, reads all it prints
// and waits up to timeoutMs for it to end; a program that does not end by then is killed.
// Message thread or any test thread.
inline ProgramEnd runToEnd(const juce::StringArray& arguments, std::string& output, int timeoutMs)
{
    ProgramEnd end;
    int pipeEnds[2] = {-1, -1};
    if (arguments.isEmpty() || pipe(pipeEnds) != 0)
        return end;
    std::vector<std::string> words;
    for (const auto& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto child = fork();
    if (child == 0)
    {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    if (child < 0)
    {
        close(pipeEnds[0]);
        return end;
    }
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto left = [&]
    { return static_cast<int>(std::max(0.0, deadline - juce::Time::getMillisecondCounterHiRes())); };
    char buffer[4096];
    for (;;)
    {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const auto ready = poll(&readable, 1, left());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // the time is up
        const auto count = read(pipeEnds[0], buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // every writer has closed the pipe
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    for (;;)
    {
        const auto waited = waitpid(child, &status, WNOHANG);
        if (waited == child)
        {
            end.finished = true;
            break;
        }
        if (waited < 0 && errno != EINTR)
            return end;
        if (left() == 0)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        juce::Thread::sleep(5);
    }
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
    {
        end.signal = WTERMSIG(status);
        end.exitCode = 128 + *end.signal;
    }
    return end;
}

// Runs the program and waits up to timeoutMs for it; a JUCE assertion in its output, or a signal
// that ended it, fails the test.
inline HostRun runProgram(const juce::StringArray& arguments, int timeoutMs = 120000)
{
    HostRun run;
    const auto end = runToEnd(arguments, run.output, timeoutMs);
    if (!end.finished)
        ADD_FAILURE() << "did not finish: " << arguments.joinIntoString(" ");
    else if (end.signal)
        ADD_FAILURE() << arguments.joinIntoString(" ") << " was ended by signal " << *end.signal << ":\n" << run.output;
    run.exitCode = end.exitCode;
    EXPECT_EQ(assertionsIn(run.output), "");
    juce::StringArray lines;
    lines.addLines(juce::String(run.output));
    for (const auto& line : lines)
        run.lines.push_back(line.toStdString());
    return run;
}

} // namespace kestrova::tamberlin::test
