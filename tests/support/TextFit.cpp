#include "tests/support/TextFit.h"

#include "engine/lane/LaneTexts.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <typeinfo>

namespace kestrova::tamberlin::test
{
namespace
{
// The framework squashes a line to this share of its width before it wraps or shortens it, when
// a drawer asks for its default (a minimum scale of 0).
constexpr float frameworkMinimumScale = 0.7f;
// Fractions of a pixel that no eye sees.
constexpr float slack = 0.5f;

struct Shown
{
    juce::Component* drawer = nullptr;
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box; // in the drawer's coordinates
    juce::Justification justification = juce::Justification::centredLeft;
    int maximumLines = 1;
    float minimumScale = 1.0f; // the framework's drawFittedText scale; 1: never squashed
    bool mayShorten = false;   // the drawer ends it with an ellipsis, and it is meant to
    bool drawn = true;         // its painter laid down glyphs
};

int up(float value)
{
    return static_cast<int>(std::ceil(value - 0.01f));
}

juce::String className(const juce::Component& c)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(typeid(c).name(), nullptr, nullptr, &status),
                                                     &std::free);
    juce::String text = status == 0 && name != nullptr ? juce::String(name.get()) : juce::String(typeid(c).name());
    return text.fromLastOccurrenceOf("::", false, false);
}

juce::String nameOf(const juce::Component& c)
{
    if (c.getName().isNotEmpty())
        return c.getName();
    if (c.getTitle().isNotEmpty())
        return c.getTitle();
    return className(c);
}

std::string placeOf(const juce::Component& c, const juce::Component& root)
{
    juce::StringArray names;
    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
        names.insert(0, nameOf(*p));
    names.insert(0, nameOf(root));
    return names.joinIntoString(" / ").toStdString();
}

bool shownWithin(const juce::Component& c, const juce::Component& root)
{
    for (auto* p = &c; p != &root; p = p->getParentComponent())
        if (p == nullptr || !p->isVisible())
            return false;
    return true;
}

// The fitted text of the framework in a box: the lines it may use by the box's height.
Shown fitted(juce::Component& drawer, const juce::String& text, const juce::Font& font, juce::Rectangle<int> box,
             juce::Justification justification, int maximumLines, float minimumScale)
{
    return {&drawer,
            text,
            font,
            box.toFloat(),
            justification,
            maximumLines,
            minimumScale == 0.0f ? frameworkMinimumScale : minimumScale,
            false,
            true};
}

void addLabel(std::vector<Shown>& shown, juce::Label& label)
{
    if (label.isBeingEdited())
        return;
    auto& look = label.getLookAndFeel();
    const auto font = look.getLabelFont(label);
    const auto area = look.getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    const auto lines = std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight()));
    shown.push_back(fitted(label, label.getText(), font, area, label.getJustificationType(), lines,
                           label.getMinimumHorizontalScale()));
}

void addComboBox(std::vector<Shown>& shown, juce::ComboBox& box)
{
    // The chosen item is the text of the box's own label, found as a child; the text for no
    // choice is drawn by the box over that label's area.
    if (box.getText().isNotEmpty() || box.getTextWhenNothingSelected().isEmpty())
        return;
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
        {
            auto& look = label->getLookAndFeel();
            const auto font = look.getLabelFont(*label);
            const auto area = look.getLabelBorderSize(*label).subtractedFrom(label->getBounds());
            const auto lines = std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight()));
            shown.push_back(fitted(box, box.getTextWhenNothingSelected(), font, area, label->getJustificationType(),
                                   lines, label->getMinimumHorizontalScale()));
        }
}

void addTextButton(std::vector<Shown>& shown, juce::TextButton& button)
{
    // As LookAndFeel_V2::drawButtonText places it.
    const auto font = button.getLookAndFeel().getTextButtonFont(button, button.getHeight());
    const int yIndent = std::min(4, button.proportionOfHeight(0.3f));
    const int cornerSize = std::min(button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const juce::Rectangle<int> area(leftIndent, yIndent, button.getWidth() - leftIndent - rightIndent,
                                    button.getHeight() - yIndent * 2);
    shown.push_back(fitted(button, button.getButtonText(), font, area, juce::Justification::centred, 2, 0.0f));
}

void addToggleButton(std::vector<Shown>& shown, juce::ToggleButton& button)
{
    // As LookAndFeel_V4::drawToggleButton places it.
    const auto fontSize = std::min(15.0f, static_cast<float>(button.getHeight()) * 0.75f);
    const auto tickWidth = fontSize * 1.1f;
    const auto area = button.getLocalBounds().withTrimmedLeft(juce::roundToInt(tickWidth) + 10).withTrimmedRight(2);
    shown.push_back(fitted(button, button.getButtonText(), ui::makeFont(fontSize), area,
                           juce::Justification::centredLeft, 10, 0.0f));
}

void addTextEditor(std::vector<Shown>& shown, juce::TextEditor& editor)
{
    // A multi-line editor scrolls its text; a single line shows from its left indent.
    if (editor.isMultiLine())
        return;
    const auto text = editor.getText().isNotEmpty() ? editor.getText() : editor.getTextToShowWhenEmpty();
    const auto area = editor.getBorder()
                          .subtractedFrom(editor.getLocalBounds())
                          .withTrimmedLeft(editor.getLeftIndent())
                          .withTrimmedTop(editor.getTopIndent());
    shown.push_back(
        {&editor, text, editor.getFont(), area.toFloat(), editor.getJustificationType(), 1, 1.0f, false, true});
}

// A software context that keeps the clip, transform, font and fill of a real one over a
// component's bounds, so that a paint makes the same choices and reports the same texts, but
// lays down no pixels: the texts a component draws are all that is read of its paint. Every
// drawing call of the context is one of these, so its picture is never written and can be a
// single pixel; a transparency layer is only the state it saves. The glyphs it is asked to draw
// are recorded (GlyphRecording below).
class TextOnlyContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit TextOnlyContext(juce::Rectangle<int> bounds)
        : juce::LowLevelGraphicsSoftwareRenderer(juce::Image(juce::Image::ARGB, 1, 1, true), {},
                                                 juce::RectangleList<int>(bounds))
    {
    }

    void beginTransparencyLayer(float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }
    void fillRect(const juce::Rectangle<int>&, bool) override {}
    void fillRect(const juce::Rectangle<float>&) override {}
    void fillRectList(const juce::RectangleList<float>&) override {}
    void fillPath(const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage(const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine(const juce::Line<float>&) override {}

    // GlyphRecording: JUCE 8 draws text as runs of glyphs at their positions, JUCE 7 one glyph
    // at a time; either way each glyph is recorded with its origin and the current font.
#if JUCE_MAJOR_VERSION >= 8
    void drawGlyphs(juce::Span<const uint16_t> numbers, juce::Span<const juce::Point<float>> positions,
                    const juce::AffineTransform& transform) override
    {
        for (std::size_t i = 0; i < numbers.size() && i < positions.size(); ++i)
            recordGlyph(numbers[i], positions[i].transformedBy(transform));
    }
#else
    void drawGlyph(int number, const juce::AffineTransform& transform) override
    {
        recordGlyph(number, juce::Point<float>().transformedBy(transform));
    }
#endif

    const std::vector<PaintedGlyph>& glyphs() const noexcept
    {
        return recorded;
    }

private:
    void recordGlyph(int number, juce::Point<float> origin)
    {
        recorded.push_back({number, origin, getFont().getHeight()});
    }

    std::vector<PaintedGlyph> recorded;
};

// Paints a component's own paint (not its children) into a text-only context; the texts it
// reports through the drawing helpers go to the recorder alive.
void paintAlone(juce::Component& c, TextOnlyContext& context)
{
    juce::Graphics g(context);
    c.paint(g);
    c.paintOverChildren(g);
}

// Whether a paint that reported texts laid down any glyph: a text the check measures but the
// screen never shows (a typeface that draws nothing, a text the framework's drawing no longer
// hears) fails.
bool drewGlyphs(const TextOnlyContext& context)
{
    return !context.glyphs().empty();
}

void addPainted(std::vector<Shown>& shown, juce::Component& c, const TextFitRules& rules)
{
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return;
    TextOnlyContext context(c.getLocalBounds());
    ui::DrawnTextRecorder recorder;
    paintAlone(c, context);
    const auto drawn = drewGlyphs(context);
    for (const auto& text : recorder.texts())
    {
        const bool fittedText = text.maximumLines > 1 || text.minimumHorizontalScale > 0.0f;
        const auto scale =
            !fittedText ? 1.0f
                        : (text.minimumHorizontalScale == 0.0f ? frameworkMinimumScale : text.minimumHorizontalScale);
        shown.push_back({&c, text.text, text.font, text.box, text.justification, text.maximumLines, scale,
                         text.ellipsis && rules.mayShorten && rules.mayShorten(className(c), text.text), drawn});
    }
}

void collect(std::vector<Shown>& shown, juce::Component& c, const TextFitRules& rules)
{
    if (auto* label = dynamic_cast<juce::Label*>(&c))
        addLabel(shown, *label);
    else if (auto* box = dynamic_cast<juce::ComboBox*>(&c))
        addComboBox(shown, *box);
    else if (auto* textButton = dynamic_cast<juce::TextButton*>(&c))
        addTextButton(shown, *textButton);
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*>(&c))
        addToggleButton(shown, *toggle);
    else if (auto* editor = dynamic_cast<juce::TextEditor*>(&c))
        addTextEditor(shown, *editor);
    addPainted(shown, c, rules);
}

struct Fit
{
    std::optional<std::string> fault;
    float neededWidth = 0.0f;
    float neededHeight = 0.0f;
};

Fit fitOf(const Shown& s)
{
    const auto text = s.text.trim();
    const auto lineHeight = s.font.getHeight();
    const auto width = s.box.getWidth();
    const auto height = s.box.getHeight();
    const auto paragraphs = juce::StringArray::fromLines(text).size();
    const auto byHeight = std::max(1, static_cast<int>(std::floor((height + slack) / lineHeight)));
    const auto allowed = std::min(s.maximumLines, byHeight);
    const auto wrapped = wrapText(text, s.font, width);

    Fit fit;
    fit.neededWidth = wrapped.unwrapped;
    fit.neededHeight = static_cast<float>(paragraphs) * lineHeight;
    // Lines taller than their box are drawn across its edges, unclipped: whether what holds the
    // box shows them is the cut check's to tell.
    if (wrapped.unwrapped <= width + slack && paragraphs <= allowed)
        return fit;
    if (s.mayShorten)
        return fit;
    if (allowed <= paragraphs || text.containsAnyOf("\r\n"))
    {
        fit.fault = paragraphs > allowed ? "more lines than the box holds" : "too wide";
        return fit;
    }
    // Room for more lines: the framework squashes a line it can, and wraps only what it cannot.
    if (s.minimumScale < 1.0f && wrapped.unwrapped * s.minimumScale < width)
    {
        fit.fault = "squashed onto one line";
        return fit;
    }
    fit.neededHeight = static_cast<float>(wrapped.lines) * lineHeight;
    fit.neededWidth = wrapped.widest;
    if (wrapped.lines > allowed)
        fit.fault = "wraps to " + std::to_string(wrapped.lines) + " lines, room for " + std::to_string(allowed);
    else if (wrapped.widest > width + slack)
        fit.fault = "a word wider than the box";
    return fit;
}

// Whether the text's ink, placed in its box, is cut by its drawer or by what holds it; a
// viewport may cut it in a direction it scrolls.
std::optional<std::pair<std::string, juce::Rectangle<float>>> cutOf(const Shown& s, juce::Rectangle<float> ink,
                                                                    const juce::Component& root)
{
    auto r = ink;
    const juce::Component* inside = s.drawer;
    const juce::Component* child = nullptr;
    while (inside != nullptr)
    {
        const auto bounds = inside->getLocalBounds().toFloat();
        if (!bounds.intersects(r))
            return std::nullopt; // scrolled or laid out of sight: nothing of it shows
        bool scrollsX = false, scrollsY = false;
        if (auto* viewport = dynamic_cast<const juce::Viewport*>(inside->getParentComponent());
            viewport != nullptr && child != nullptr && viewport->getViewedComponent() == child)
        {
            scrollsX = viewport->canScrollHorizontally();
            scrollsY = viewport->canScrollVertically();
        }
        const bool cutX = r.getX() < bounds.getX() - slack || r.getRight() > bounds.getRight() + slack;
        const bool cutY = r.getY() < bounds.getY() - slack || r.getBottom() > bounds.getBottom() + slack;
        if ((cutX && !scrollsX) || (cutY && !scrollsY))
            return std::make_pair(placeOf(*inside, root), r.getIntersection(bounds));
        // What a viewport scrolls into view counts from the part it shows now.
        if (scrollsX)
            r.setHorizontalRange(r.getHorizontalRange().getIntersectionWith(bounds.getHorizontalRange()));
        if (scrollsY)
            r.setVerticalRange(r.getVerticalRange().getIntersectionWith(bounds.getVerticalRange()));
        if (inside == &root)
            break;
        r = r.translated(static_cast<float>(inside->getX()), static_cast<float>(inside->getY()));
        child = inside;
        inside = inside->getParentComponent();
    }
    return std::nullopt;
}

void checkText(std::vector<TextMisfit>& misfits, const Shown& s, const juce::Component& root)
{
    if (s.text.trim().isEmpty() || s.box.getWidth() <= 0.0f || s.box.getHeight() <= 0.0f)
        return;
    const auto place = placeOf(*s.drawer, root);
    if (!s.drawn)
    {
        misfits.push_back({place, s.text.toStdString(), "reported but drawn as no glyphs", up(s.box.getWidth()), 0,
                           up(s.box.getHeight()), 0});
        return;
    }
    const auto fit = fitOf(s);
    if (fit.fault)
    {
        misfits.push_back({place, s.text.toStdString(), *fit.fault, up(s.box.getWidth()), up(fit.neededWidth),
                           up(s.box.getHeight()), up(fit.neededHeight)});
        return;
    }
    const auto ink = s.justification.appliedToRectangle(
        juce::Rectangle<float>(std::min(fit.neededWidth, s.box.getWidth()), fit.neededHeight), s.box);
    if (const auto cut = cutOf(s, ink, root))
        misfits.push_back({place, s.text.toStdString(), "cut by " + cut->first, up(cut->second.getWidth()),
                           up(ink.getWidth()), up(cut->second.getHeight()), up(ink.getHeight())});
}

void checkTooltip(std::vector<TextMisfit>& misfits, juce::Component& c, const juce::Component& root,
                  juce::Rectangle<int> area)
{
    auto* client = dynamic_cast<juce::TooltipClient*>(&c);
    auto* look = dynamic_cast<BrandLookAndFeel*>(&c.getLookAndFeel());
    if (client == nullptr || look == nullptr)
        return;
    const auto tip = client->getTooltip();
    if (tip.isEmpty())
        return;
    // The hint window is a child of the watched window: the tip box lies within it.
    const auto box = look->getTooltipBounds(tip, {0, 0}, area.isEmpty() ? root.getLocalBounds() : area);
    const auto drawn = look->hintLayout(tip, static_cast<float>(box.getWidth() - 20));
    const auto room = static_cast<float>(box.getHeight() - 16);
    const auto wide = static_cast<float>(box.getWidth() - 20);
    if (drawn.getHeight() > room + 1.0f || drawn.getWidth() > wide + slack)
        misfits.push_back({placeOf(c, root) + " (hint)", tip.toStdString(),
                           "hint box shorter than its " + std::to_string(drawn.getNumLines()) + " lines",
                           box.getWidth(), up(drawn.getWidth()) + 20, box.getHeight(), up(drawn.getHeight()) + 16});
}

// Visits a component and then, depth first, the children of each component for which visit
// answers true.
void visitTree(juce::Component& c, const std::function<bool(juce::Component&)>& visit)
{
    if (!visit(c))
        return;
    for (auto* child : c.getChildren())
        visitTree(*child, visit);
}
} // namespace

WrappedText wrapText(const juce::String& text, const juce::Font& font, float width)
{
    WrappedText result;
    for (const auto& paragraph : juce::StringArray::fromLines(text))
    {
        result.unwrapped = std::max(result.unwrapped, ui::textWidth(font, paragraph.trimEnd()));
        juce::StringArray words;
        words.addTokens(paragraph, " ", "");
        words.removeEmptyStrings();
        juce::String line;
        int lines = 0;
        for (const auto& word : words)
        {
            const auto longer = line.isEmpty() ? word : line + " " + word;
            if (line.isNotEmpty() && ui::textWidth(font, longer) > width + slack)
            {
                result.widest = std::max(result.widest, ui::textWidth(font, line));
                ++lines;
                line = word;
            }
            else
                line = longer;
        }
        result.widest = std::max(result.widest, ui::textWidth(font, line));
        result.lines += std::max(lines + 1, 1);
    }
    return result;
}

std::vector<PaintedGlyph> paintedGlyphs(juce::Component& component)
{
    TextOnlyContext context(component.getLocalBounds());
    paintAlone(component, context);
    return context.glyphs();
}

std::vector<TextMisfit> textMisfits(juce::Component& root, const TextFitRules& rules)
{
    std::vector<TextMisfit> misfits;
    visitTree(root,
              [&](juce::Component& c)
              {
                  if (!shownWithin(c, root))
                      return false;
                  std::vector<Shown> shown;
                  collect(shown, c, rules);
                  for (const auto& s : shown)
                      checkText(misfits, s, root);
                  checkTooltip(misfits, c, root, rules.hintArea);
                  return true;
              });
    return misfits;
}

std::string describe(const std::vector<TextMisfit>& misfits)
{
    std::ostringstream out;
    for (const auto& m : misfits)
        out << m.place << ": \"" << m.text << "\" " << m.fault << " (box " << m.boxWidth << " x " << m.boxHeight
            << ", needs " << m.neededWidth << " x " << m.neededHeight << ")\n";
    return out.str();
}

} // namespace kestrova::tamberlin::test

namespace kestrova::tamberlin::test
{
namespace
{
// What root shows of a component: its bounds cut by everything that holds it, a viewport by the
// area it shows, in root's coordinates.
juce::Rectangle<int> shownOf(const juce::Component& c, const juce::Component& root)
{
    auto area = c.getLocalBounds();
    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
    {
        area = area.getIntersection(p->getLocalBounds()) + p->getPosition();
        if (p->getParentComponent() == nullptr)
            return {};
    }
    return area.getIntersection(root.getLocalBounds());
}

// The component a viewport scrolls: it lies in the viewport's content holder.
bool scrolledByViewport(const juce::Component& c)
{
    const auto* holder = c.getParentComponent();
    const auto* viewport =
        holder != nullptr ? dynamic_cast<const juce::Viewport*>(holder->getParentComponent()) : nullptr;
    return viewport != nullptr && viewport->getViewedComponent() == &c;
}

// A list box, a text editor, or a panel that the rules name: what they hold comes into view as
// the user scrolls it.
bool scrollsIntoView(const juce::Component& panel, const TextFitRules& rules)
{
    return dynamic_cast<const juce::ListBox*>(&panel) != nullptr ||
           dynamic_cast<const juce::TextEditor*>(&panel) != nullptr ||
           (rules.scrollsIntoView && rules.scrollsIntoView(panel));
}

// Whether a control lies where its panel shows it; false with the control noted in hidden when
// it does not. The list or page a viewport scrolls places its controls down its length, into view
// as it scrolls; the panels on it must show theirs.
bool inViewOfItsPanel(std::vector<HiddenControl>& hidden, const juce::Component& control, const juce::Component& root)
{
    const auto& panel = *control.getParentComponent();
    const auto shown = shownOf(panel, root);
    const auto bounds = root.getLocalArea(&panel, control.getBounds());
    if (scrolledByViewport(panel) || scrolledByViewport(control) || shown.contains(bounds))
        return true;
    hidden.push_back({placeOf(control, root), bounds, shown});
    return false;
}

std::string text(juce::Rectangle<int> r)
{
    return "(" + std::to_string(r.getX()) + ", " + std::to_string(r.getY()) + ", " + std::to_string(r.getWidth()) +
           " x " + std::to_string(r.getHeight()) + ")";
}
} // namespace

std::vector<HiddenControl> controlsOutOfView(juce::Component& root, const TextFitRules& rules)
{
    std::vector<HiddenControl> hidden;
    visitTree(root,
              [&](juce::Component& control)
              {
                  if (&control != &root)
                  {
                      // A picture that a button draws is no control: its bounds are those of its paths.
                      if (!control.isVisible() || control.getBounds().isEmpty() ||
                          dynamic_cast<juce::Drawable*>(&control) != nullptr)
                          return false;
                      if (!inViewOfItsPanel(hidden, control, root))
                          return false;
                  }
                  return !scrollsIntoView(control, rules);
              });
    return hidden;
}

std::string describe(const std::vector<HiddenControl>& hidden)
{
    std::ostringstream out;
    for (const auto& h : hidden)
        out << h.place << ": at " << text(h.bounds) << ", out of view of its panel's shown part " << text(h.shown)
            << "\n";
    return out.str();
}

} // namespace kestrova::tamberlin::test
