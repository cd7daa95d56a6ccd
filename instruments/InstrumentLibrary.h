#pragma once

#include "instruments/InstrumentDefinition.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrova::tamberlin
{

// The instrument library: one folder holding the canonical text of every imported definition,
// one file per definition named by its library key and ".json".
class InstrumentLibrary
{
public:
    explicit InstrumentLibrary(juce::File folder) : directory(std::move(folder)) {}

    // The user's library folder ("Instrument Library" in the user data folder); not created.
    static juce::File defaultDirectory();

    // Validates a definition file and stores it under its library key. Importing the same
    // definition again writes nothing; another document under a taken key is refused. Throws
    // std::runtime_error "<path>: <message>".
    InstrumentDefinition importFile(const juce::File& file) const;

    // The valid definitions stored under their own key, sorted by name (ignoring case), then id,
    // then revision. Files it cannot use are left out silently.
    std::vector<InstrumentDefinition> list() const;

    // Raised by 1 after each import that wrote a new file, by any library of the process.
    static int changeCount() noexcept;

    const juce::File& folder() const noexcept { return directory; }

    // The lock file that serialises imports into one folder across processes.
    static juce::File lockFile(const juce::File& folder);

private:
    juce::File directory;
};

} // namespace kestrova::tamberlin
