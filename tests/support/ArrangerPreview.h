#pragma once

#include "tests/support/TestSeams.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/views/ArrangerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::test
{

// The arranger as a lane editor shows it, with the look of its window and its timeline strip,
// in one of the states the screenshots show.
class ArrangerPreview : public juce::Component
{
public:
    static constexpr int defaultWidth = ArrangerView::defaultWidth;
    static constexpr int defaultHeight = ArrangerView::defaultHeight;

    enum class Scene
    {
        empty,    // a new lane: no cues, no markers
        cues,     // named, unnamed and REST cues, both markers, the host playing
        selected, // the same with a named cue selected
        dragging, // the selected cue dragged two bars on, not yet released
    };

    explicit ArrangerPreview(Scene scene = Scene::selected);
    ~ArrangerPreview() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    BrandLookAndFeel look;
    TestServices seams;
    ArrangerView arranger{seams.services};
};

} // namespace kestrova::tamberlin::test
