#pragma once

#include "ui/copy/PatternCopyView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrova::tamberlin
{

// The copy window: a modal dialog inside its parent (the master window) that owns a copy view.
// It is never put on the desktop of its own and runs no modal loop: the view's copy functions
// carry the result, and closing (the close button, Escape, Cancel, or a finished copy) leaves
// the modal state with result 0 and hides the window, which its owner keeps until it launches the
// next one. While a copy runs, closing asks the view to cancel instead. Message thread.
class PatternCopyDialog : public juce::DialogWindow
{
public:
    PatternCopyDialog(juce::Component& parent, std::unique_ptr<PatternCopyView> view);
    ~PatternCopyDialog() override;

    PatternCopyView& view();

    void closeButtonPressed() override;
    // Escape acts as the close button (the framework's default would only hide the window, even
    // while a copy runs).
    bool escapeKeyPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatternCopyDialog)
};

} // namespace kestrova::tamberlin
