#pragma once

// The command and option keys as this platform's texts must write them, spelled out for the
// tests: "Cmd" and "Option" on macOS, "Ctrl" and "Alt" elsewhere; a menu shortcut with the command glyph on macOS
// ("⌘C").

#include <juce_core/juce_core.h>

namespace kestrova::tamberlin::test
{

#if JUCE_MAC
inline const juce::String cmdName = "Cmd";
inline const juce::String optionName = "Option";
inline juce::String menuShortcut(char letter)
{
    return juce::String(juce::CharPointer_UTF8("\xe2\x8c\x98")) + juce::String::charToString(letter);
}
#else
inline const juce::String cmdName = "Ctrl";
inline const juce::String optionName = "Alt";
inline juce::String menuShortcut(char letter)
{
    return "Ctrl+" + juce::String::charToString(letter);
}
#endif

} // namespace kestrova::tamberlin::test
