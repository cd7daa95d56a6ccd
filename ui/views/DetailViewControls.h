#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The controls of the master window's lower editor (the detail view): the toggle that shows or
// hides it, the divider that resizes it and the cross that closes it. Message thread.

namespace kestrova::tamberlin
{

// The triangle that shows (on: pointing down) or hides (off: pointing up) the lower editor.
class DetailViewToggle : public juce::TextButton
{
public:
    DetailViewToggle();
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

// The drag handle between the overview and the lower editor.
class DetailViewDivider : public juce::Component
{
public:
    DetailViewDivider();

    std::function<void()> onDragStart;
    std::function<void(int dy)> onDrag; // pixels from where the drag began, positive downwards

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
};

// The cross that hides the lower editor, shown by a lane editor hosted there.
class DetailViewClose : public juce::TextButton
{
public:
    DetailViewClose();
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace kestrova::tamberlin
