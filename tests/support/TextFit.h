#pragma once

// A layout check over a component tree: whether every text that a control or a painter draws
// fits the box it is drawn in, at its font, and is not cut by what holds it; and whether every
// control lies in the part of its panel that the tree shows. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

// A text that does not fit. Sizes in whole pixels, rounded up for what the text needs.
struct TextMisfit
{
    std::string place; // the path of names, titles or classes from the root down to the drawer
    std::string text;
    std::string fault;
    int boxWidth = 0;
    int neededWidth = 0;
    int boxHeight = 0;
    int neededHeight = 0;
};

struct TextFitRules
{
    // Whether a painter (named by its class) may end this text with an ellipsis when its box is
    // too small: the texts that are meant to be shortened so. Any other text must fit.
    std::function<bool(const juce::String& painter, const juce::String& text)> mayShorten;
    // The area the hint window lies in, in the root's coordinates: the window that watches for
    // hints. Empty: the root's bounds.
    juce::Rectangle<int> hintArea;
    // Whether what a panel holds comes into view as the user scrolls, beyond list boxes and text
    // editors, which always do: the items of a list, or rows that a viewport around the panel
    // scrolls into view because they are taller than it shows. Its controls may lie out of view.
    std::function<bool(const juce::Component& panel)> scrollsIntoView;
};

// Every text in the showing part of root that does not fit: labels (their own and those of combo
// boxes and slider text boxes), text buttons, toggle buttons, combo boxes' texts when nothing is
// chosen, single-line text editors, the texts that painters draw through the drawing helpers
// (ui::DrawnTextRecorder), and every tooltip in the hint box of BrandLookAndFeel over root. A text
// cut by a component that holds it counts, except where a viewport scrolls it into view. Paints
// each component once into an image to hear what it draws.
std::vector<TextMisfit> textMisfits(juce::Component& root, const TextFitRules& rules = {});

// One glyph that a paint laid down: its number in the typeface, its origin on the baseline in the
// painting component's coordinates (as the paint's own origin then stood) and the font's height.
struct PaintedGlyph
{
    int number = 0;
    juce::Point<float> origin;
    float fontHeight = 0.0f;
};

// The glyphs that a component's own paint and paintOverChildren lay down (not its children's), in
// the order drawn, as the check hears them: JUCE 8 draws glyphs in runs, JUCE 7 one at a time. A
// painter's text that the drawing helpers report while its paint lays down no glyph is a misfit.
std::vector<PaintedGlyph> paintedGlyphs(juce::Component& component);

// One line per misfit: place, text, fault, box and needed sizes.
std::string describe(const std::vector<TextMisfit>& misfits);

// A control that lies, whole or in part, outside the part of its panel that the root shows.
// Rectangles in the root's coordinates.
struct HiddenControl
{
    std::string place; // the path of names, titles or classes from the root down to the control
    juce::Rectangle<int> bounds;
    juce::Rectangle<int> shown; // what the root shows of the panel that holds it
};

// Every showing control of root that does not lie inside what root shows of its panel, through
// every component and viewport that holds it. The component a viewport scrolls is a list or page
// whose own controls come into view as it scrolls; the panels on it must show theirs. What list
// boxes, text editors and the panels that rules.scrollsIntoView names hold is not looked at. A
// control found out of view is reported alone, not the controls it holds.
std::vector<HiddenControl> controlsOutOfView(juce::Component& root, const TextFitRules& rules = {});

// One line per control: place, its bounds and what its panel shows.
std::string describe(const std::vector<HiddenControl>& hidden);

// The lines of a text laid out as the framework's fitted text wraps it by word into a width.
struct WrappedText
{
    int lines = 0;
    float widest = 0.0f;    // the widest line
    float unwrapped = 0.0f; // the widest paragraph on one line
};
WrappedText wrapText(const juce::String& text, const juce::Font& font, float width);

} // namespace kestrova::tamberlin::test
