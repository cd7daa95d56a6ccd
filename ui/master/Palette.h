#pragma once

#include <juce_graphics/juce_graphics.h>

// The named colours every window draws with (ARGB).
namespace kestrova::tamberlin::ui
{

inline const juce::Colour backgroundColour{0xff131417}; // window background, dark text on coloured boxes
inline const juce::Colour panelColour{0xff1c1d21};      // panels, text-box and text-editor backgrounds
inline const juce::Colour lineColour{0xff34353b};       // lines, dividers, text-button face, slider background
inline const juce::Colour mutedColour{0xffa3a3ab};      // secondary text, outlines of text boxes
inline const juce::Colour textColour{0xfff4f1ea};       // main text
inline const juce::Colour accentColour{0xff35c4d4};     // slider, focused outline, selection, play position
inline const juce::Colour goldColour{0xffe2b33c};       // highlighted cue status line
inline const juce::Colour startColour{0xff8ddd9e};      // Start markers
inline const juce::Colour stopColour{0xffff7272};       // Stop markers

} // namespace kestrova::tamberlin::ui
