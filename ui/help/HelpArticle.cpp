/*
 * Turns a topic's plain text into a column of styled blocks and paints them. setArticle() stores
 * the text and runs layout(), which cuts the body at blank lines; addPart() picks a kind for each
 * piece, and addBlock() measures it and stacks it at nextTop. paint() works from the finished
 * blocks and makes no layout decisions. layout() ends by setting the component's own height, which
 * calls resized() again, so the layingOut flag and the remembered width keep it from recursing.
 */
#include "ui/help/HelpArticle.h"

#include "ui/look/Drawing.h"
#include "ui/look/Shortcuts.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
// Sizes are in pixels. indent and rightInset narrow the text, minimumHeight is a floor for the
// text's height, extraHeight is added after that floor, and gapAfter separates the block from the
// next one.
struct BlockStyle
{
    juce::uint32 colour;
    float size;
    bool bold;
    float indent;
    float rightInset;
    float minimumHeight;
    float extraHeight;
    float gapAfter;
    bool boxed; // the text sits 16 pixels into a tinted box
};

// The numbers match what paint() draws. A step's indent of 42 clears its 28 pixel circle, and its
// minimum of 32 holds that circle even for one line of text. A boxed kind's extra 32 is 16 above
// and 16 below the text.
BlockStyle styleOf(HelpArticle::Kind kind)
{
    using Kind = HelpArticle::Kind;
    switch (kind)
    {
    case Kind::title:
        return {0xfff5f7f8, 25.0f, true, 0, 0, 0, 0, 24, false};
    case Kind::heading:
        return {0xffaddde2, 17.0f, true, 0, 0, 0, 0, 20, false};
    case Kind::paragraph:
        return {0xffd6dce1, 15.5f, false, 0, 0, 0, 0, 20, false};
    case Kind::step:
        return {0xffd6dce1, 15.5f, false, 42, 0, 32, 0, 16, false};
    case Kind::checklist:
        return {0xffd6dce1, 15.5f, false, 32, 0, 32, 0, 8, false};
    case Kind::expected:
    case Kind::trouble:
        return {0xffd6dce1, 15.5f, false, 18, 18, 0, 32, 20, true};
    case Kind::laneLine:
        return {0xffd6dce1, 17.0f, true, 18, 18, 0, 32, 20, true};
    case Kind::diagram:
        return {0xffd6dce1, 15.5f, false, 0, 0, 80, 0, 20, false};
    }
    return {0xffd6dce1, 15.5f, false, 0, 0, 0, 0, 20, false};
}

juce::Colour accentOf(HelpArticle::Kind kind)
{
    if (kind == HelpArticle::Kind::expected)
        return juce::Colour(0xff8bd0ac);
    if (kind == HelpArticle::Kind::trouble)
        return juce::Colour(0xffe0b774);
    return juce::Colour(0xff66cad5);
}

// The control and setting names that stand out in regular text.
const char* const emphasisedTerms[] = {
    "MIDI From", "All Channels", "Monitor In",     "Position Lock",         "Keyboard OFF",     "Track",
    "Sync",      "Quillmarch",   "Add instrument", "Live cues to Arranger", "Prepare playback", "Copy cues to Live",
    "Set Start", "Write Rytm",   "Read Rytm"};

// A step's number: one or two decimal digits followed by ". ", or empty.
juce::String stepMarker(const juce::String& line)
{
    // The first ". " must stand at index 1 or 2: "7. Press" gives "7" and "12. Press" gives "12",
    // while "100. Press" (index 3) and "Ok. Press" (not digits) give an empty marker.
    const auto dot = line.indexOf(". ");
    if (dot != 1 && dot != 2)
        return {};
    const auto digits = line.substring(0, dot);
    return digits.containsOnly("0123456789") ? digits : juce::String();
}
} // namespace

HelpArticle::HelpArticle(ui::Clipboard& clipboardToUse) : clipboard(clipboardToUse)
{
    setTitle("Help instructions");
    setWantsKeyboardFocus(true);
}

HelpArticle::~HelpArticle() = default;

juce::Font HelpArticle::font(float height, bool bold) const
{
    return fonts.font(height, bold);
}

void HelpArticle::setArticle(const juce::String& newTitle, const juce::String& newBody)
{
    title = newTitle;
    body = newBody;
    setDescription(getText());
    // There may be no handler, for instance while the article is in no window, and then nobody
    // needs telling.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    // Called directly because new text at an unchanged width would not reach layout() through
    // resized().
    layout();
    repaint();
}

juce::String HelpArticle::getText() const
{
    // Uses the raw body, so copied text and the accessibility description keep the step numbers,
    // the "[ ] " marks and the paragraph that the diagram replaces on screen.
    return title + "\n\n" + body;
}

juce::AttributedString HelpArticle::styled(const juce::String& text, float size, juce::Colour colour, bool bold) const
{
    juce::AttributedString string;
    string.setJustification(juce::Justification::topLeft);
    string.setWordWrap(juce::AttributedString::byWord);
    string.setLineSpacing(5.0f);
    string.append(text, font(size, bold), colour);
    // Text that is bold already has nothing to emphasise. The search is case-sensitive and resumes
    // after each match; "Sync" found at 4 makes the range 4 to 8, end excluded.
    if (!bold)
    {
        const auto emphasis = font(size, true);
        for (const auto* term : emphasisedTerms)
        {
            const juce::String word(term);
            for (auto at = text.indexOf(word); at >= 0; at = text.indexOf(at + word.length(), word))
                string.setFont(juce::Range<int>(at, at + word.length()), emphasis);
        }
    }
    return string;
}

void HelpArticle::resized()
{
    // A change of height alone needs no new layout, since line breaks depend on the width.
    if (!layingOut && getWidth() != laidOutWidth)
        layout();
}

void HelpArticle::layout()
{
    const auto w = getWidth();
    // Too narrow a width, such as 0 before the article is first sized, leaves the blocks alone.
    if (w < minimumWidth)
        return;
    const juce::ScopedValueSetter<bool> busy(layingOut, true);
    laidOut.clear();
    laidOutWidth = w;
    nextTop = margin;
    // A width of 300 gives 300 - 44 = 256 for text; a width of 1000 is capped at 760.
    const auto textWidth = std::min(static_cast<float>(w) - 2.0f * margin, maximumTextWidth);

    addBlock(Kind::title, title, {}, textWidth);
    // Without a further separator, end becomes the body's length and start passes it, which ends
    // the loop. An empty body or extra blank lines yield empty parts, which are skipped.
    for (int start = 0; start <= body.length();)
    {
        auto end = body.indexOf(start, "\n\n");
        if (end < 0)
            end = body.length();
        const auto part = body.substring(start, end);
        if (part.isNotEmpty())
            addPart(part, textWidth);
        start = end + 2;
    }
    setSize(w, static_cast<int>(std::round(nextTop + 4.0f)));
}

void HelpArticle::addPart(const juce::String& part, float textWidth)
{
    // The whole-paragraph forms are tested before the line rules, which would otherwise split them
    // or take them for headings. The opening words up to the first colon give way to a fixed
    // capital heading: "Expected result: It plays." becomes "EXPECTED RESULT" with "It plays."
    // below it.
    if (part.startsWith("Expected result:"))
    {
        addBlock(Kind::expected, "EXPECTED RESULT\n" + part.fromFirstOccurrenceOf(":", false, false).trim(), {},
                 textWidth);
        return;
    }
    if (part.startsWith("If nothing happens:") || part.startsWith("If the Rytm differs:"))
    {
        addBlock(Kind::trouble, "IF IT DOESN'T WORK\n" + part.fromFirstOccurrenceOf(":", false, false).trim(), {},
                 textWidth);
        return;
    }
    if (part.contains("[ Quillmarch ]"))
    {
        // The paragraph's own text is dropped here; paintDiagram() draws fixed labels instead.
        addBlock(Kind::diagram, {}, {}, textWidth);
        return;
    }
    if (part.startsWith("Quillmarch ") && part.contains(" Lane ") && !part.containsChar('\n'))
    {
        addBlock(Kind::laneLine, part, {}, textWidth);
        return;
    }

    juce::StringArray lines;
    lines.addLines(part);
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        // The order matters: "3. Press Play" has no closing full stop and would pass for a heading
        // if steps were not tested first. Each line becomes a block of its own, and a heading is
        // what remains: at most 69 characters with no "." or ":" at the end.
        if (line.startsWith("[ ] "))
            addBlock(Kind::checklist, line.substring(4), {}, textWidth);
        else if (const auto marker = stepMarker(line); marker.isNotEmpty())
            addBlock(Kind::step, line.substring(marker.length() + 2), marker, textWidth);
        else if (line.length() > 69 || line.endsWithChar('.') || line.endsWithChar(':'))
            addBlock(Kind::paragraph, line, {}, textWidth);
        else
            addBlock(Kind::heading, line, {}, textWidth);
    }
}

void HelpArticle::addBlock(Kind kind, const juce::String& text, const juce::String& marker, float textWidth)
{
    const auto style = styleOf(kind);
    // At the minimum width of 80 the text width is 36, so a step would get 36 - 42 = -6; the floor
    // of 1 keeps the layout width positive.
    const auto width = std::max(textWidth - style.indent - style.rightInset, 1.0f);
    Block block;
    block.kind = kind;
    block.marker = marker;

    float height = style.minimumHeight;
    if (kind != Kind::diagram)
    {
        auto string = styled(text, style.size, juce::Colour(style.colour), style.bold);
        if (kind == Kind::expected || kind == Kind::trouble)
        {
            auto firstLine = text.indexOfChar('\n');
            if (firstLine < 0)
                firstLine = text.length();
            const juce::Range<int> head(0, firstLine);
            // Applied after styled(), so the smaller accent font replaces the regular one on the
            // heading line. For "EXPECTED RESULT" the range is 0 to 15.
            string.setFont(head, font(12.5f, true));
            string.setColour(head, accentOf(kind));
        }
        block.layout.createLayout(string, width);
        // A step whose text is 20 high becomes 32; a boxed text 60 high becomes 60 + 32 = 92.
        height = std::max(block.layout.getHeight(), style.minimumHeight) + style.extraHeight;
    }

    block.bounds = {margin, nextTop, textWidth, height};
    // The text starts at the top left, so the start of this rectangle places it and the spare
    // height has no effect.
    block.textBounds = {margin + style.indent, nextTop + (style.boxed ? 16.0f : 0.0f), width, height};
    laidOut.push_back(std::move(block));
    nextTop += height + style.gapAfter;
}

void HelpArticle::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff191c20));
    for (const auto& block : laidOut)
    {
        const auto x = block.bounds.getX();
        const auto y = block.bounds.getY();
        if (block.kind == Kind::expected || block.kind == Kind::trouble || block.kind == Kind::laneLine)
        {
            const auto accent = accentOf(block.kind);
            g.setColour(accent.withAlpha(0.08f));
            g.fillRoundedRectangle(block.bounds, 6.0f);
            g.setColour(accent);
            // A 3 pixel accent stripe down the left edge, over the faint tint.
            g.fillRoundedRectangle({x, y, 3.0f, block.bounds.getHeight()}, 1.5f);
        }
        else if (block.kind == Kind::step)
        {
            g.setColour(juce::Colour(0xff27454b));
            // The circle's centre is at y + 2 + 14 = y + 16, the middle of the 32 pixel high
            // rectangle that centres the number.
            g.fillEllipse(x, y + 2.0f, 28.0f, 28.0f);
            g.setColour(juce::Colour(0xffa6e5ed));
            g.setFont(font(14.0f, true));
            ui::drawText(g, block.marker, juce::Rectangle<float>(x, y, 28.0f, 32.0f), juce::Justification::centred,
                         false);
        }
        else if (block.kind == Kind::checklist)
        {
            g.setColour(juce::Colour(0xffaddde2));
            g.drawRoundedRectangle({x + 1.0f, y + 4.0f, 17.0f, 17.0f}, 3.0f, 1.5f);
        }
        else if (block.kind == Kind::diagram)
        {
            paintDiagram(g, block.bounds);
            // The diagram block has no text layout to draw; the other kinds go on to the draw call
            // below.
            continue;
        }
        block.layout.draw(g, block.textBounds);
    }
}

void HelpArticle::paintDiagram(juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto x = area.getX();
    // The boxes share what a 38 pixel gap leaves: an area 256 wide gives two of 109, the second
    // starting at x + 147. A very narrow area makes half negative, so the widths are clamped to 0.
    const auto half = (area.getWidth() - 38.0f) / 2.0f;
    const auto bw = std::max(half, 0.0f);
    const auto bh = std::max(area.getHeight() - 10.0f, 0.0f);
    const auto top = area.getY() + 5.0f;
    const auto rx = x + half + 38.0f;

    g.setColour(juce::Colour(0xff24383e));
    g.fillRoundedRectangle({x, top, bw, bh}, 6.0f);
    g.fillRoundedRectangle({rx, top, bw, bh}, 6.0f);

    g.setColour(juce::Colour(0xff72d5df));
    g.setFont(font(16.0f, true));
    ui::drawText(g, "Quillmarch track", juce::Rectangle<float>(x, top, bw, 35.0f), juce::Justification::centred, true);
    ui::drawText(g, "Roland track", juce::Rectangle<float>(rx, top, bw, 35.0f), juce::Justification::centred, true);

    g.setColour(juce::Colour(0xffd6dce1));
    g.setFont(font(13.0f, false));
    const auto lower = std::max(bh - 30.0f, 0.0f);
    ui::drawText(g, "Quillmarch", juce::Rectangle<float>(x, top + 30.0f, bw, lower), juce::Justification::centred,
                 true);
    ui::drawText(g, "TB / TR / CR instrument", juce::Rectangle<float>(rx, top + 30.0f, bw, lower),
                 juce::Justification::centred, true);

    g.setColour(juce::Colour(0xff72d5df));
    const auto middle = top + bh / 2.0f;
    // Keeps 5 pixels clear of each box, which leaves 28 of the gap for the arrow.
    g.drawArrow(juce::Line<float>(x + bw + 5.0f, middle, rx - 5.0f, middle), 2.0f, 7.0f, 7.0f);
}

bool HelpArticle::keyPressed(const juce::KeyPress& key)
{
    // Command+C alone; on macOS Ctrl is a key of its own and must not be held either.
    constexpr int copyKey = 1;
    // Outside macOS commandModifier is ctrlModifier itself, so the masked term is 0 there;
    // unmasked, it would rule out the very key the shortcut needs.
    static const ui::ShortcutTable shortcuts{
        {copyKey, 'C', juce::ModifierKeys::commandModifier,
         juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier |
             (juce::ModifierKeys::ctrlModifier & ~juce::ModifierKeys::commandModifier),
         "C"},
    };
    if (ui::commandFor(shortcuts, key) == copyKey)
    {
        clipboard.copyText(getText());
        return true;
    }
    // Any other key is left unhandled, so parent components still get it.
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> HelpArticle::createAccessibilityHandler()
{
    // Read as static text; the words come from the description that setArticle() sets.
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::staticText);
}

} // namespace kestrova::tamberlin
