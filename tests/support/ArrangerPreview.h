#pragma once

#include "ui/master/BrandLookAndFeel.h"
#include "ui/views/ArrangerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::test
{

// An arranger model bound to a small widget, so its state can be seen: the arranger's own
// fields and navigator, and under them a band that draws the model's cues, markers and play
// position with the windows' cue drawing over the visible bars.
class ArrangerPreview : public juce::Component
{
public:
    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 340;
    static constexpr int bandTop = 236;

    // A small song: four cues with two names, Start and Stop markers, one cue selected.
    ArrangerPreview();
    ~ArrangerPreview() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<int> band() const;
    // The box of cue i in the band.
    juce::Rectangle<int> cueBox(std::size_t index) const;
    int xOf(double position) const;

    BrandLookAndFeel look;
    ArrangerView arranger;
};

} // namespace kestrova::tamberlin::test
