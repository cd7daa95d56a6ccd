#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrova::tamberlin
{

// The embedded Space Grotesk in its regular and bold weights, for the help and About windows'
// own text. Each owner keeps its typefaces; they are released with it. Message thread.
class EmbeddedFonts
{
public:
    EmbeddedFonts();
    ~EmbeddedFonts();

    juce::Font font(float height, bool bold = false) const;

private:
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;

    JUCE_DECLARE_NON_COPYABLE(EmbeddedFonts)
};

} // namespace kestrova::tamberlin
