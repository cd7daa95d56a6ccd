/*
 * Places a modal copy window inside its parent around a view that it takes over, and turns both
 * the close button and Escape into one cancel request to that view.
 */
#include "ui/copy/PatternCopyDialog.h"

namespace kestrova::tamberlin
{
namespace
{
const juce::Colour dialogBackground{0xff111315};
}

PatternCopyDialog::PatternCopyDialog(juce::Component& parent, std::unique_ptr<PatternCopyView> content)
    : juce::DialogWindow("Copy pattern", dialogBackground, true, false)
{
    setUsingNativeTitleBar(false);
    setContentOwned(content.release(), true);
    setResizable(false, false);
    parent.addAndMakeVisible(this);
    centreWithSize(getWidth(), getHeight());
    toFront(isShowing());
    enterModalState(isShowing()); // focus only where the window is on screen
}

PatternCopyDialog::~PatternCopyDialog() = default;

PatternCopyView& PatternCopyDialog::view()
{
    // The cast relies on the constructor having installed a PatternCopyView as the content.
    return *static_cast<PatternCopyView*>(getContentComponent());
}

void PatternCopyDialog::closeButtonPressed()
{
    view().cancel();
}

bool PatternCopyDialog::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}

} // namespace kestrova::tamberlin
