#pragma once

#include "ui/look/BrandLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kestrova::tamberlin::test
{

// One picture of the windows' look: the palette, both typefaces at the sizes the windows use,
// a text button, a slider with its value box, cue boxes of every kind and width, a hover hint,
// the logo lockup and the transport icons.
class LookSampler : public juce::Component
{
public:
    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 600;

    LookSampler();
    ~LookSampler() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Where the parts lie (for layout checks).
    juce::Rectangle<int> paletteArea() const { return palette; }
    juce::Rectangle<int> fontsArea() const { return fonts; }
    juce::Rectangle<int> eventsArea() const { return events; }
    juce::Rectangle<int> assetsArea() const { return assets; }
    juce::Rectangle<int> hintArea() const { return hints; }
    // The font of the slider's value box, as the look and feel made it.
    juce::Font valueFont() const;

    BrandLookAndFeel look;
    juce::TextButton button{"Update cue"};
    juce::TextButton accentButton{"Add cue"};
    juce::Slider slider{juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft};

private:
    juce::Rectangle<int> palette, fonts, events, assets, hints;
    std::unique_ptr<juce::Drawable> logo, play, stop;
};

} // namespace kestrova::tamberlin::test
