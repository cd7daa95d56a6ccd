#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace kestrova::tamberlin::test
{

// A new, empty folder in the temporary directory whose name no other test process can choose at
// the same moment (tests run in parallel processes; a name that merely does not exist yet can be
// picked by two of them).
inline juce::File uniqueTemporaryFolder(const juce::String& prefix)
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile(prefix + "-" + juce::String(static_cast<int>(getpid())) + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

} // namespace kestrova::tamberlin::test
