#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::test
{

// Lays a component out at a size, paints it with its children and writes the picture as a PNG
// (through a temporary file that then replaces the target). Returns the picture; throws
// std::runtime_error when the file cannot be written.
juce::Image createComponentSnapshot(juce::Component& component, int width, int height, const juce::File& png);

} // namespace kestrova::tamberlin::test
