#pragma once

#include "ui/look/Fonts.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <tuple>
#include <vector>

// Drawing helpers shared by the windows. Message thread.
namespace kestrova::tamberlin::ui
{

// One text as a painter drew it, in the painter's coordinates.
struct DrawnText
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box;
    juce::Justification justification = juce::Justification::centredLeft;
    bool ellipsis = false; // a text too long for its box ends with an ellipsis
    int maximumLines = 1;
    float minimumHorizontalScale = 0.0f; // as Graphics::drawFittedText takes it
};

// Collects the texts that the drawing helpers below draw while it is alive, so that a layout
// check can see what the painters show and where; with none alive the helpers only draw. One at
// a time. Message thread.
class DrawnTextRecorder
{
public:
    DrawnTextRecorder();
    ~DrawnTextRecorder();
    DrawnTextRecorder(const DrawnTextRecorder&) = delete;
    DrawnTextRecorder& operator=(const DrawnTextRecorder&) = delete;

    const std::vector<DrawnText>& texts() const noexcept { return drawn; }
    void clear() { drawn.clear(); }

    // Reports a text to the recorder alive, if any.
    static void note(const juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                     juce::Justification justification, bool ellipsis, int maximumLines = 1,
                     float minimumHorizontalScale = 0.0f);
    // The same for a text drawn in a font other than the graphics context's.
    static void note(const juce::Font& font, const juce::String& text, juce::Rectangle<float> box,
                     juce::Justification justification, bool ellipsis, int maximumLines = 1,
                     float minimumHorizontalScale = 0.0f);

private:
    std::vector<DrawnText> drawn;
};

// Graphics::drawText and drawFittedText, in the current font and colour, reported to a recorder.
void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
              juce::Justification justification, bool ellipsis);
void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Justification justification,
              bool ellipsis);
void drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                    juce::Justification justification, int maximumLines, float minimumHorizontalScale = 0.0f);

// One cue or marker on a timeline: its position line from the box's top down to lineBottom
// (drawn only when lineX lies within the box's horizontal range), the box with its grip lines,
// and the label, shortened with an ellipsis (no label in boxes 19 pixels wide or narrower).
void drawEvent(juce::Graphics& g, int lineX, juce::Rectangle<int> box, int lineBottom, const juce::String& label,
               juce::Colour colour, bool selected);

// Draws events exactly as drawEvent does, for timelines that paint many of them: the look of each
// box (fill, outline and grips) is rendered once per colour, height and selection into three
// slices (left end, one middle column, right end) that every box of any width is stitched from,
// and each label keeps its laid-out glyphs. On a display scaled by other than a whole number, and
// for boxes too narrow to slice, it draws as drawEvent does. Message thread.
class EventPainter
{
public:
    void draw(juce::Graphics& g, int lineX, juce::Rectangle<int> box, int lineBottom, const juce::String& label,
              juce::Colour colour, bool selected);

private:
    struct Look
    {
        int height = 0;
        juce::Colour colour;
        bool selected = false;
        int scale = 1;
        juce::Image left, middle, right;
        // The middle column's colour in each row of the box, when they are all opaque and its
        // margin is clear; empty otherwise.
        std::vector<juce::Colour> middleRows;
    };
    const Look& look(int height, juce::Colour colour, bool selected, int scale);
    const juce::GlyphArrangement& layout(const juce::String& label, juce::Rectangle<int> area);

    juce::Font font = makeFont(12.0f);
    std::vector<Look> looks;
    std::map<std::tuple<int, int, juce::String>, juce::GlyphArrangement> layouts;
};

// The "bar.beat.sixteenth" text of a position in quarter notes, counted from "1.1.1"; beats are
// quarter notes. A position that is not finite, or a bar length that is not finite and above 0,
// gives "1.1.1"; negative positions count as 0.
juce::String songPosition(double position, double quarterNotesPerBar);

} // namespace kestrova::tamberlin::ui
