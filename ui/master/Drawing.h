#pragma once

#include <juce_graphics/juce_graphics.h>

// Drawing helpers shared by the windows. Message thread.
namespace kestrova::tamberlin::ui
{

// One cue or marker on a timeline: its position line from the box's top down to lineBottom
// (drawn only when lineX lies within the box's horizontal range), the box with its grip lines,
// and the label, shortened with an ellipsis (no label in boxes 19 pixels wide or narrower).
void drawEvent(juce::Graphics& g, int lineX, juce::Rectangle<int> box, int lineBottom, const juce::String& label,
               juce::Colour colour, bool selected);

// The "bar.beat.sixteenth" text of a position in quarter notes, counted from "1.1.1"; beats are
// quarter notes. A position that is not finite, or a bar length that is not finite and above 0,
// gives "1.1.1"; negative positions count as 0.
juce::String songPosition(double position, double quarterNotesPerBar);

} // namespace kestrova::tamberlin::ui
