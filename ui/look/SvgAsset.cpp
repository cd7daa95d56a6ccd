/*
 * Turns SVG text held in memory into a drawable, giving null for empty input, malformed XML or a
 * root element other than svg.
 */
#include "ui/look/SvgAsset.h"

namespace kestrova::tamberlin::ui
{

std::unique_ptr<juce::Drawable> drawableFromSvg(const char* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    const auto xml = juce::parseXML(juce::String::fromUTF8(data, static_cast<int>(size)));
    if (xml == nullptr || !xml->hasTagName("svg"))
        return nullptr;
    return juce::Drawable::createFromSVG(*xml);
}

} // namespace kestrova::tamberlin::ui
