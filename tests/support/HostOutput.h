#pragma once

#include <sstream>
#include <string>

namespace kestrova::tamberlin::test
{

// The JUCE assertions in a headless host run's output that count as faults: those of the
// plug-in and of the host's own use of JUCE. The VST3 host format's checks on a loaded plug-in
// are left out: it asks for callbacks on the host's message thread, while a plug-in in a host
// without a run loop calls from the message thread of its own build of JUCE, and a bundle that
// does not load is what some runs test.
inline std::string assertionsIn(const std::string& output)
{
    std::istringstream lines(output);
    std::string line, found;
    while (std::getline(lines, line))
        if (line.find("JUCE Assertion failure") != std::string::npos &&
            line.find("juce_VST3PluginFormat.cpp") == std::string::npos)
            found += line + "\n";
    return found;
}

} // namespace kestrova::tamberlin::test
