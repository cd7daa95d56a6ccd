#pragma once

#include <juce_core/juce_core.h>

namespace kestrova::tamberlin
{

// The folder that holds the plug-in's user data ("Kestrova/Quillmarch"): under
// "Library/Application Support" on macOS, under $XDG_CONFIG_HOME (default ~/.config) on Linux,
// under the application data folder elsewhere. It is not created here.
juce::File userDataFolder();

} // namespace kestrova::tamberlin
