#include "ui/look/Fonts.h"

namespace kestrova::tamberlin::ui
{

// JUCE 8 makes a font from its options; its legacy metrics give a height the same ascent and
// descent as JUCE 7's constructors, on which every layout of the windows was measured.
#if JUCE_MAJOR_VERSION >= 8
juce::Font makeFont(float height)
{
    return juce::Font(juce::FontOptions(height).withMetricsKind(juce::TypefaceMetricsKind::legacy));
}

juce::Font makeFont(const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font(
        juce::FontOptions(typeface).withHeight(height).withMetricsKind(juce::TypefaceMetricsKind::legacy));
}
#else
juce::Font makeFont(float height)
{
    return juce::Font(height);
}

juce::Font makeFont(const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font(typeface).withHeight(height);
}
#endif

float textWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement line;
    line.addLineOfText(font, text, 0.0f, 0.0f);
    return line.getBoundingBox(0, line.getNumGlyphs(), true).getWidth();
}

} // namespace kestrova::tamberlin::ui
