#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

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
inline const juce::Colour emptyStepColour{0xff26272c};  // empty steps of the Rytm step grid

// The row colours of the Rytm step grid, in row order; rows beyond eight repeat them.
inline const std::array<juce::Colour, 8> trackColours{
    juce::Colour(0xffea5d53), juce::Colour(0xfff08d42), juce::Colour(0xfff0d342), juce::Colour(0xff4dcb77),
    juce::Colour(0xff35c4d4), juce::Colour(0xff5594e7), juce::Colour(0xffaa78e2), juce::Colour(0xffe56cb0)};

} // namespace kestrova::tamberlin::ui
