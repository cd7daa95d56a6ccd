#include "ui/look/FocusedCaret.h"

namespace kestrova::tamberlin::ui
{

FocusedCaret::FocusedCaret(juce::Component* keyFocusOwner)
    : juce::CaretComponent(keyFocusOwner), focusOwner(keyFocusOwner)
{
}

FocusedCaret::~FocusedCaret()
{
    blink.stopTimer();
}

bool FocusedCaret::shouldShow() const
{
    return focusOwner == nullptr ||
           (focusOwner->hasKeyboardFocus(false) && !focusOwner->isCurrentlyBlockedByAnotherModalComponent());
}

// As the framework's caret: it shows at once where it was placed and blinks from there; the
// timer of the framework's own base is never started.
void FocusedCaret::setCaretPosition(const juce::Rectangle<int>& characterArea)
{
    const auto shown = shouldShow();
    setVisible(shown);
    setBounds(characterArea.withWidth(2));
    if (focusOwner == nullptr || focusOwner->hasKeyboardFocus(false))
        blink.startTimer(blinkMs);
    else
        blink.stopTimer();
}

void FocusedCaret::Blink::timerCallback()
{
    owner.setVisible(owner.shouldShow() && !owner.isVisible());
}

} // namespace kestrova::tamberlin::ui
