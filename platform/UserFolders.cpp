#include "platform/UserFolders.h"

#include <cstdlib>

namespace kestrova::tamberlin
{

juce::File userDataFolder()
{
#if JUCE_MAC
    const auto base =
        juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Application Support");
#elif JUCE_LINUX || JUCE_BSD
    // An unset, empty or relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
    const auto* configHome = std::getenv("XDG_CONFIG_HOME");
    const auto base = configHome != nullptr && juce::File::isAbsolutePath(configHome)
                          ? juce::File(configHome)
                          : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
#else
    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#endif
    return base.getChildFile("Kestrova").getChildFile("Quillmarch");
}

} // namespace kestrova::tamberlin
