#include "ui/master/ClickFocusKeeper.h"

namespace kestrova::tamberlin::ui
{

ClickFocusKeeper::ClickFocusKeeper(juce::Component& watched) : window(watched)
{
    window.addMouseListener(this, true);
    window.addKeyListener(this);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

ClickFocusKeeper::~ClickFocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    window.removeKeyListener(this);
    window.removeMouseListener(this);
}

// After the clicked control has handled the press or the release: where the click left the focus.
void ClickFocusKeeper::rememberFocus()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    clicked = focused != nullptr && (focused == &window || window.isParentOf(focused)) ? focused : nullptr;
    clickedMs = juce::Time::getMillisecondCounterHiRes();
}

// A key the controls left unused (Tab, say) may move the focus on purpose: from then on the
// focus is the keyboard's.
bool ClickFocusKeeper::keyPressed(const juce::KeyPress&, juce::Component*)
{
    clicked = nullptr;
    return false;
}

// The framework's window hands the focus back to the control it remembered; that is told by the
// control that now has the focus being the one the window remembers, within a moment of a click
// that left the focus elsewhere.
void ClickFocusKeeper::globalFocusChanged(juce::Component* focused)
{
    auto* target = clicked.getComponent();
    if (target == nullptr || focused == target)
        return;
    if (juce::Time::getMillisecondCounterHiRes() - clickedMs > keepMs)
    {
        clicked = nullptr;
        return;
    }
    // Without a control to remember the window's own component stands for none, and then the
    // framework leaves the focus where it is.
    auto* peer = window.getPeer();
    if (focused == nullptr || peer == nullptr || focused == &peer->getComponent() ||
        focused != peer->getLastFocusedSubcomponent())
        return;
    clicked = nullptr;
    if (target->isShowing() && target->getWantsKeyboardFocus())
        target->grabKeyboardFocus();
}

} // namespace kestrova::tamberlin::ui
