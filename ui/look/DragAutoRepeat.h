#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::ui
{

// Ends the desktop's drag auto-repeat as a window goes, unless a drag in another window still
// needs it. A text field starts the auto-repeat on every click (it scrolls the selection while
// the button is held outside the field), and its timer stops only at its next tick with no button
// down: a window closed before that tick would leave it running into the framework's shutdown,
// which ends it on whichever thread releases the last plug-in instance, off the message thread.
// Message thread.
void endDragAutoRepeat(const juce::Component& closingWindow);

} // namespace kestrova::tamberlin::ui
