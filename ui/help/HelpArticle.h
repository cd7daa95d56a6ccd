#pragma once

#include "ui/look/EmbeddedFonts.h"
#include "ui/seams/Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kestrova::tamberlin
{

// One help topic as a column of styled blocks: the title, headings, paragraphs, numbered steps,
// checklist items, the result and trouble boxes, a lane-port line and the two-track routing
// diagram. The body's text form decides the blocks: "\n\n" between paragraphs, "1. " steps,
// "[ ] " checklist items, short lines without a closing "." or ":" as headings, and paragraphs
// opening with "Expected result:" or "If nothing happens:" as boxes. The article sets its own
// height to fit its width; it lays out again only when its text or width changes.
// Cmd+C (Ctrl+C) while it has focus copies the whole article. Message thread.
class HelpArticle : public juce::Component
{
public:
    enum class Kind
    {
        title,
        heading,
        paragraph,
        step,
        checklist,
        expected,
        trouble,
        laneLine,
        diagram
    };

    struct Block
    {
        Kind kind = Kind::paragraph;
        juce::Rectangle<float> bounds;     // in article coordinates
        juce::Rectangle<float> textBounds; // where the text layout is drawn
        juce::TextLayout layout;
        juce::String marker; // a step's number, else empty
    };

    static constexpr int minimumWidth = 80;
    static constexpr float margin = 22.0f;
    static constexpr float maximumTextWidth = 760.0f;

    explicit HelpArticle(ui::Clipboard& clipboard);
    ~HelpArticle() override;

    void setArticle(const juce::String& title, const juce::String& body);

    // The title, a blank line and the body.
    juce::String getText() const;

    const std::vector<Block>& blocks() const noexcept { return laidOut; }

    // The text of one block in the article's fonts, with the product's control names in bold
    // inside regular text.
    juce::AttributedString styled(const juce::String& text, float size, juce::Colour colour, bool bold) const;

    // The article's typeface at a height.
    juce::Font font(float height, bool bold) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void layout();
    void addBlock(Kind kind, const juce::String& text, const juce::String& marker, float textWidth);
    void addPart(const juce::String& part, float textWidth);
    void paintDiagram(juce::Graphics& g, juce::Rectangle<float> area) const;

    ui::Clipboard& clipboard;
    EmbeddedFonts fonts;
    juce::String title;
    juce::String body;
    std::vector<Block> laidOut;
    float nextTop = 0.0f;
    int laidOutWidth = -1;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpArticle)
};

} // namespace kestrova::tamberlin
