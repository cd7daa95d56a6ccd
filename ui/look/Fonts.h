#pragma once

#include <juce_graphics/juce_graphics.h>

// Fonts made the way the framework in use wants them, at the sizes the windows were laid out
// with, and text widths measured through the layout classes every framework version has.
// Message thread.
namespace kestrova::tamberlin::ui
{

// The framework's default typeface at a height.
juce::Font makeFont(float height);

// A typeface at a height.
juce::Font makeFont(const juce::Typeface::Ptr& typeface, float height);

// The width of a text set on one line in a font, its spaces included, as the framework lays it
// out to draw it.
float textWidth(const juce::Font& font, const juce::String& text);

} // namespace kestrova::tamberlin::ui
