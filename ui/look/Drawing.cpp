/*
 * Draws event boxes with their position lines and labels, reports drawn text to a recorder, and
 * formats song positions. drawEvent paints an event directly, while EventPainter::draw assembles
 * the same picture from cached image slices and glyph layouts, and falls back to drawEvent when
 * the slices do not fit. Both use drawPositionLine and labelArea, and the slices are cut from a
 * box painted by drawBox, so a change to these helpers reaches both paths. The text functions note
 * each text before drawing it, through one file-wide recorder pointer.
 */
#include "ui/look/Drawing.h"

#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin::ui
{

namespace
{
// The slices of a box look, in pixels of the box: the left end holds the rounded corners and the
// grips, every column from there to the right end's is the same.
constexpr int leftEnd = 10;
// The right end has only the 3-pixel corners to hold; a larger corner radius in drawBox would need
// a wider end.
constexpr int rightEnd = 4;
// A selected box's 2-pixel outline reaches half a pixel outside the box.
constexpr int margin = 1;
// Looks and layouts kept before they are all dropped and made afresh.
constexpr std::size_t maxLooks = 64;
constexpr std::size_t maxLayouts = 1024;

// Not owned: the living DrawnTextRecorder registers itself here, and null means that nothing is
// recorded.
DrawnTextRecorder* recorder = nullptr;

juce::Font labelFont()
{
    return makeFont(12.0f);
}

// Draws nothing when lineX is outside the box's columns, both edges included. The line runs
// between the box's top and lineBottom, whichever is higher. At lineX 100 an unselected line
// covers 99.25 to 100.75.
void drawPositionLine(juce::Graphics& g, int lineX, juce::Rectangle<int> box, int lineBottom, juce::Colour colour,
                      bool selected)
{
    if (box.getX() <= lineX && lineX <= box.getRight())
    {
        // A vertical line with flat ends covers exactly this rectangle.
        const auto thickness = selected ? 2.5f : 1.5f;
        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>(static_cast<float>(lineX) - thickness / 2.0f,
                                          static_cast<float>(std::min(box.getY(), lineBottom)), thickness,
                                          static_cast<float>(std::abs(lineBottom - box.getY()))));
    }
}

// The box itself: its fill, outline and grips.
void drawBox(juce::Graphics& g, juce::Rectangle<int> box, juce::Colour colour, bool selected)
{
    const auto x = static_cast<float>(box.getX());
    const auto y = static_cast<float>(box.getY());
    const auto width = static_cast<float>(box.getWidth());
    const auto height = static_cast<float>(box.getHeight());

    // The gradient runs only downwards, so a row keeps one colour between the ends. EventPainter
    // relies on this when it repeats a single column across the middle.
    g.setGradientFill(juce::ColourGradient::vertical(colour.brighter(0.14f), y, colour.darker(0.12f), y + height));
    g.fillRoundedRectangle(box.toFloat(), 3.0f);

    const juce::Rectangle<float> outline(x + 0.5f, y + 0.5f, std::max(width - 1.0f, 0.0f),
                                         std::max(height - 1.0f, 0.0f));
    if (selected)
    {
        g.setColour(accentColour);
        g.drawRoundedRectangle(outline, 3.0f, 2.0f);
    }
    else
    {
        g.setColour(colour.darker(0.35f));
        g.drawRoundedRectangle(outline, 3.0f, 1.0f);
    }

    // One-pixel lines centred on whole pixels, 7 pixels in from the top and the bottom.
    g.setColour(backgroundColour);
    // A box 40 high gets grips from 7 to 33. Below a height of 14 the two insets cross, and min
    // and abs keep the rectangle upright: a height of 10 gives 3 to 7.
    for (const auto gripX : {x + 5.0f, x + 8.0f})
        g.fillRect(
            juce::Rectangle<float>(gripX - 0.5f, y + std::min(7.0f, height - 7.0f), 1.0f, std::abs(height - 14.0f)));
}

// The text starts 14 pixels in, clear of the grips, and stops 5 before the right edge: a box 100
// wide leaves 81. At 19 or less the width is 0, never negative.
juce::Rectangle<int> labelArea(juce::Rectangle<int> box)
{
    const auto textWidth = box.getWidth() <= 19 ? 0 : box.getWidth() - 19;
    return {box.getX() + 14, box.getY(), textWidth, box.getHeight()};
}
} // namespace

// Text is recorded from construction to destruction. Only one recorder may live at a time, which
// debug builds assert.
DrawnTextRecorder::DrawnTextRecorder()
{
    jassert(recorder == nullptr);
    recorder = this;
}

DrawnTextRecorder::~DrawnTextRecorder()
{
    recorder = nullptr;
}

// Takes the font current in g, so callers set the font before they draw. The check comes first to
// avoid fetching a font that nobody records.
void DrawnTextRecorder::note(const juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                             juce::Justification justification, bool ellipsis, int maximumLines,
                             float minimumHorizontalScale)
{
    if (recorder != nullptr)
        note(g.getCurrentFont(), text, box, justification, ellipsis, maximumLines, minimumHorizontalScale);
}

// Keeps the whole text and the box asked for, not the shortened line that may appear on screen.
// Empty text is not recorded.
void DrawnTextRecorder::note(const juce::Font& font, const juce::String& text, juce::Rectangle<float> box,
                             juce::Justification justification, bool ellipsis, int maximumLines,
                             float minimumHorizontalScale)
{
    if (recorder != nullptr && text.isNotEmpty())
        recorder->drawn.push_back({text, font, box, justification, ellipsis, maximumLines, minimumHorizontalScale});
}

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
              juce::Justification justification, bool ellipsis)
{
    DrawnTextRecorder::note(g, text, box, justification, ellipsis);
    g.drawText(text, box, justification, ellipsis);
}

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Justification justification,
              bool ellipsis)
{
    DrawnTextRecorder::note(g, text, box.toFloat(), justification, ellipsis);
    g.drawText(text, box, justification, ellipsis);
}

void drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                    juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    DrawnTextRecorder::note(g, text, box.toFloat(), justification, false, maximumLines, minimumHorizontalScale);
    g.drawFittedText(text, box, justification, maximumLines, minimumHorizontalScale);
}

void drawEvent(juce::Graphics& g, int lineX, juce::Rectangle<int> box, int lineBottom, const juce::String& label,
               juce::Colour colour, bool selected)
{
    drawPositionLine(g, lineX, box, lineBottom, colour, selected);
    drawBox(g, box, colour, selected);
    // No colour is set for the label: it uses backgroundColour, which drawBox leaves current after
    // the grips.
    g.setFont(labelFont());
    drawText(g, label, labelArea(box), juce::Justification::centredLeft, true);
}

void EventPainter::draw(juce::Graphics& g, int lineX, juce::Rectangle<int> box, int lineBottom,
                        const juce::String& label, juce::Colour colour, bool selected)
{
    // Slices are made only for whole scales from 1 to 4, where their pixels match the screen's. A
    // factor of 1.5 rounds to 2, is off by 0.5 and goes to drawEvent, as does a box under 14
    // pixels wide, which cannot hold both ends.
    const auto physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto scale = static_cast<int>(std::round(physical));
    if (scale < 1 || scale > 4 || std::abs(physical - static_cast<float>(scale)) > 1.0e-4f ||
        box.getWidth() < leftEnd + rightEnd || box.getHeight() <= 0)
    {
        drawEvent(g, lineX, box, lineBottom, label, colour, selected);
        return;
    }
    // Tested before the caches are used, so an event outside the clip builds no look or layout.
    // The strip of 4 pixels around lineX covers the thickest line, which is 2.5 wide.
    if (!g.clipRegionIntersects(box.expanded(margin)) &&
        !g.clipRegionIntersects({lineX - 2, box.getY(), 4, std::max(lineBottom - box.getY(), 0)}))
        return;

    drawPositionLine(g, lineX, box, lineBottom, colour, selected);

    // This refers into the cache, which a later call of look may clear, so it must not be kept
    // beyond this drawing.
    const auto& slices = look(box.getHeight(), colour, selected, scale);
    // The images hold scale pixels per unit; shrinking them by the same factor cancels the
    // context's scale, and one image pixel lands on one physical pixel.
    const auto toBox = juce::AffineTransform::scale(1.0f / static_cast<float>(scale));
    const auto top = static_cast<float>(box.getY() - margin);
    g.drawImageTransformed(slices.left, toBox.translated(static_cast<float>(box.getX() - margin), top));
    const auto middle = box.getWidth() - leftEnd - rightEnd;
    if (middle > 0)
    {
        const auto middleX = box.getX() + leftEnd;
        // middleRows is filled only at scale 1. A selected box takes the image path because its
        // outline reaches into the margin, which the rows do not cover.
        if (!selected && !slices.middleRows.empty())
        {
            // Opaque rows, each one colour across the middle: plain fills, where a tiled image
            // finds every pixel's column by division.
            for (std::size_t row = 0; row < slices.middleRows.size(); ++row)
            {
                g.setColour(slices.middleRows[row]);
                g.fillRect(middleX, box.getY() + static_cast<int>(row), middle, 1);
            }
        }
        else
        {
            // The one-column slice, repeated across the middle.
            g.setFillType(juce::FillType(slices.middle, toBox.translated(static_cast<float>(middleX), top)));
            g.fillRect(juce::Rectangle<int>(middleX, box.getY() - margin, middle, box.getHeight() + 2 * margin));
        }
    }
    g.drawImageTransformed(slices.right, toBox.translated(static_cast<float>(box.getRight() - rightEnd), top));

    const auto area = labelArea(box);
    if (label.isEmpty() || !g.clipRegionIntersects(area))
        return;
    // The middle's fill has replaced the current colour, so the label's is set here. The glyphs
    // are drawn without drawText, so the text has to be noted separately.
    g.setColour(backgroundColour);
    DrawnTextRecorder::note(font, label, area.toFloat(), juce::Justification::centredLeft, true);
    layout(label, area)
        .draw(g, juce::AffineTransform::translation(static_cast<float>(area.getX()), static_cast<float>(area.getY())));
}

// The box's width is not part of the key, since only the repeated middle depends on it; boxes of
// different lengths share one look.
const EventPainter::Look& EventPainter::look(int height, juce::Colour colour, bool selected, int scale)
{
    for (const auto& kept : looks)
        if (kept.height == height && kept.colour == colour && kept.selected == selected && kept.scale == scale)
            return kept;
    if (looks.size() >= maxLooks)
        looks.clear();

    // One box wide enough for both ends and a middle column, drawn with a margin around it.
    constexpr int width = leftEnd + rightEnd + 2;
    // Starts out transparent, so the margin stays clear where the outline does not reach. A height
    // of 20 at scale 2 gives 36 by 44 pixels.
    juce::Image whole(juce::Image::ARGB, (width + 2 * margin) * scale, (height + 2 * margin) * scale, true);
    {
        juce::Graphics ig(whole);
        ig.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        drawBox(ig, {margin, margin, width, height}, colour, selected);
    }
    // Takes columns in units, not pixels: the left slice is 0 to 11, the middle 11 to 12 and the
    // right 13 to 18. The copy gives each slice pixels of its own, independent of the whole image.
    const auto slice = [&](int from, int columns) {
        return whole.getClippedImage({from * scale, 0, columns * scale, whole.getHeight()}).createCopy();
    };
    looks.push_back({height,
                     colour,
                     selected,
                     scale,
                     slice(0, margin + leftEnd),
                     slice(margin + leftEnd, 1),
                     slice(margin + width - rightEnd, rightEnd + margin),
                     {}});
    auto& made = looks.back();
    // At one pixel per unit, a middle that is clear in its margin and opaque in every row of the
    // box is drawn row by row.
    if (scale == 1)
    {
        const auto& column = made.middle;
        auto plain = column.getPixelAt(0, 0).getAlpha() == 0 && column.getPixelAt(0, height + margin).getAlpha() == 0;
        for (int row = 0; plain && row < height; ++row)
        {
            const auto pixel = column.getPixelAt(0, row + margin);
            plain = pixel.isOpaque();
            made.middleRows.push_back(pixel);
        }
        // The loop may have stopped partway; an empty list tells draw to use the image slice
        // instead.
        if (!plain)
            made.middleRows.clear();
    }
    return made;
}

const juce::GlyphArrangement& EventPainter::layout(const juce::String& label, juce::Rectangle<int> area)
{
    // The position is left out of the key: glyphs are laid out from the origin and draw moves them
    // into place, so an event that only moves reuses its layout.
    auto key = std::make_tuple(area.getWidth(), area.getHeight(), label);
    if (const auto kept = layouts.find(key); kept != layouts.end())
        return kept->second;
    if (layouts.size() >= maxLayouts)
        layouts.clear();
    // As Graphics::drawText lays out a single line, with an ellipsis when it is too long.
    juce::GlyphArrangement glyphs;
    const auto width = static_cast<float>(area.getWidth());
    glyphs.addCurtailedLineOfText(font, label, 0.0f, 0.0f, width, true);
    // The line was placed on a baseline at 0; this moves it as a block to the vertical centre of
    // the area.
    glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), 0.0f, 0.0f, width, static_cast<float>(area.getHeight()),
                         juce::Justification::centredLeft);
    return layouts.emplace(std::move(key), std::move(glyphs)).first->second;
}

// Gives bar, beat and sixteenth, all counted from 1, with a beat being a quarter note in any
// metre. With 4 quarter notes per bar, 9.75 is bar index 2, rest 1.75, beat index 1 and the fourth
// sixteenth: "3.2.4".
juce::String songPosition(double position, double quarterNotesPerBar)
{
    if (!std::isfinite(position) || !std::isfinite(quarterNotesPerBar) || !(quarterNotesPerBar > 0.0))
        return "1.1.1";
    // Positions before the start show as "1.1.1".
    const auto q = std::max(position, 0.0);
    // Bars beyond 10^15 would not fit the integer text; no song reaches them.
    const auto bar = std::min(std::floor(q / quarterNotesPerBar), 1.0e15);
    // Rounding in the product could leave a tiny negative rest, which floor would turn into beat
    // 0.
    const auto rest = std::max(q - bar * quarterNotesPerBar, 0.0);
    const auto beat = std::min(std::floor(rest), 1.0e15);
    const auto sixteenth = std::clamp(std::floor((rest - beat) * 4.0) + 1.0, 1.0, 4.0);
    return juce::String(static_cast<int64_t>(bar) + 1) + "." + juce::String(static_cast<int64_t>(beat) + 1) + "." +
           juce::String(static_cast<int>(sixteenth));
}

} // namespace kestrova::tamberlin::ui
