#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::test
{

// Lays a component out at a size, paints it with its children at a desktop scale (2: twice as
// many pixels each way) and writes the picture as a PNG (through a temporary file that then
// replaces the target). Returns the picture; throws std::runtime_error when the file cannot be
// written.
juce::Image createComponentSnapshot(juce::Component& component, int width, int height, const juce::File& png,
                                    float scale = 1.0f);

} // namespace kestrova::tamberlin::test
