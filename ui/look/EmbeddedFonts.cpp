/*
 * Builds two typefaces from font data compiled into the program and gives out fonts of either
 * weight, made through makeFont so that a height gets the same metrics as in the other windows'
 * text.
 */
#include "ui/look/EmbeddedFonts.h"
#include "ui/look/Fonts.h"

#include <QuillmarchAssets.h>

namespace kestrova::tamberlin
{
namespace
{
juce::Typeface::Ptr typefaceFrom(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}
} // namespace

EmbeddedFonts::EmbeddedFonts()
    : regular(typefaceFrom(QuillmarchAssets::SpaceGroteskRegular_ttf, QuillmarchAssets::SpaceGroteskRegular_ttfSize)),
      bold(typefaceFrom(QuillmarchAssets::SpaceGroteskBold_ttf, QuillmarchAssets::SpaceGroteskBold_ttfSize))
{
}

EmbeddedFonts::~EmbeddedFonts() = default;

juce::Font EmbeddedFonts::font(float height, bool wantBold) const
{
    return ui::makeFont(wantBold ? bold : regular, height);
}

} // namespace kestrova::tamberlin
