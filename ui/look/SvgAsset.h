#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

namespace kestrova::tamberlin::ui
{

// A drawable from an embedded SVG text, parsed as SVG alone (the framework's guess at the image
// format would run its bitmap decoders over the text first). Null when the text is no SVG.
// Message thread.
std::unique_ptr<juce::Drawable> drawableFromSvg(const char* data, std::size_t size);

} // namespace kestrova::tamberlin::ui
