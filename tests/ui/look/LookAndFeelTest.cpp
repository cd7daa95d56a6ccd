// The windows' look: palette, fonts, hint boxes, the cue drawing helper, the song position text
// and the embedded resources.

#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/look/SvgAsset.h"

#include <QuillmarchAssets.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestrova::tamberlin::test::look_and_feel_test
{
namespace
{
// Checks the drawing code by rendering into off-screen images and counting the pixels close to an
// expected colour; layout, colours and embedded resources are checked by comparing values. Most
// drawing tests start from canvas, paint inside an inner block so that the Graphics object is gone
// before any pixel is read, and then sample a region chosen so that just one part of the drawing
// can ink it. The tests share constants and helper functions but no mutable state, so they can run
// in any order.
constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();

// The image starts transparent and is then filled. With the default fill, a pixel that still has
// the background colour is one the drawing left alone, which the ink counts below rely on.
// Returning the image shares its pixels, since juce::Image is a reference-counted handle.
juce::Image canvas(int width, int height, juce::Colour fill = ui::backgroundColour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(fill);
    return image;
}

// A pixel counts when red, green and blue are each within the tolerance, ends included: with 24, a
// channel expected at 200 accepts 176 to 224. Alpha is ignored. Right and bottom are exclusive, so
// an area one wide and four high examines four pixels, and an empty area gives 0.
int pixelsOf(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (std::abs(p.getRed() - colour.getRed()) <= tolerance &&
                std::abs(p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs(p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

// An unknown name gives an empty string, which parseXML turns into a null pointer, so a misspelt
// resource stops the icon test at its null check. The length comes from the lookup, so the data
// needs no terminator.
juce::String resourceText(const char* name)
{
    int size = 0;
    const auto* data = QuillmarchAssets::getNamedResource(name, size);
    return data == nullptr ? juce::String() : juce::String::fromUTF8(data, size);
}
} // namespace

TEST(SongPosition, CountsBarsBeatsAndSixteenthsFromOne)
{
    struct Case
    {
        double position, barLength;
        const char* text;
    };
    // Positions are in beats, and each part is floored and then counted from one. 5.5 in bars of 4
    // is one full bar with 1.5 left: bar 2, beat 2, and the half beat is two sixteenths, so the
    // third. 7.99 stays in bar 2 because nothing rounds up. In bars of 3.5, 3.25 falls in a short
    // fourth beat and 3.5 starts bar 2. Negative or non-finite positions and unusable bar lengths
    // all read 1.1.1.
    const Case cases[] = {
        {0.0, 4.0, "1.1.1"},  {5.5, 4.0, "2.2.3"},      {7.99, 4.0, "2.4.4"}, {16.0, 4.0, "5.1.1"},
        {0.25, 4.0, "1.1.2"}, {3.25, 3.5, "1.4.2"},     {3.5, 3.5, "2.1.1"},  {-3.0, 4.0, "1.1.1"},
        {8.0, 0.0, "1.1.1"},  {8.0, -4.0, "1.1.1"},     {nan, 4.0, "1.1.1"},  {infinity, 4.0, "1.1.1"},
        {8.0, nan, "1.1.1"},  {8.0, infinity, "1.1.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::songPosition(c.position, c.barLength), c.text) << c.position << " / " << c.barLength;
    // The bar number is held at 10^15 before one is added, where 1e300 / 4 would fit no integer
    // type. Only the bar is compared, up to its dot.
    EXPECT_TRUE(ui::songPosition(1.0e300, 4.0).startsWith("1000000000000001.")) << "absurd hosts stay defined";
}

TEST(DrawEvent, DrawsThePositionLineOnlyWhenItMeetsTheBox)
{
    const auto colour = ui::startColour;
    const juce::Rectangle<int> box(40, 10, 60, 24);
    struct Case
    {
        int lineX;
        bool line;
    };
    // The box covers x 40 up to its right edge at 100, and both edges count as meeting it: 40 and
    // 100 draw a line, 39 and 101 do not.
    for (const auto& c :
         {Case{40, true}, Case{70, true}, Case{100, true}, Case{39, false}, Case{101, false}, Case{10, false}})
    {
        auto image = canvas(140, 80);
        {
            juce::Graphics g(image);
            ui::drawEvent(g, c.lineX, box, 70, "A01", colour, false);
        }
        // Three columns around the line at y 45 to 64. The box ends at y 34, so its own pixels
        // cannot be mistaken for the line.
        const auto below = juce::Rectangle<int>(c.lineX - 1, 45, 3, 20);
        EXPECT_EQ(pixelsOf(image, below, colour, 60) > 0, c.line) << c.lineX;
        // The sample is x 62 to 87, y 12 to 31, well inside the box's outline.
        EXPECT_GT(pixelsOf(image, box.reduced(12, 2).withTrimmedLeft(10), colour, 40), 0)
            << "the box is drawn whatever the line";
    }
}

TEST(DrawEvent, SelectionThickensTheLineAndOutlinesInTheAccent)
{
    const juce::Rectangle<int> box(40, 10, 60, 24);
    const auto colour = juce::Colour(0xffe56cb0);
    auto plain = canvas(140, 80);
    auto selected = canvas(140, 80);
    {
        juce::Graphics g(plain);
        ui::drawEvent(g, 70, box, 70, "A01", colour, false);
    }
    {
        juce::Graphics g(selected);
        ui::drawEvent(g, 70, box, 70, "A01", colour, true);
    }
    // One column on the box's left edge, at y 20 to 23, halfway down and so clear of the corners.
    // All four pixels must match: the accent when selected, a darker shade of the event's own
    // colour when not.
    const juce::Rectangle<int> edge(40, 20, 1, 4);
    EXPECT_EQ(pixelsOf(selected, edge, ui::accentColour, 10), 4);
    EXPECT_EQ(pixelsOf(plain, edge, colour.darker(0.35f), 30), 4);
    const juce::Rectangle<int> lineArea(60, 45, 21, 20);
    // Counts whatever is not background, with a tolerance of only 6, so that a column the line
    // covers in part counts as well. The area is 21 by 20, 420 pixels; the plain line must leave
    // 380 of them untouched.
    const auto inked = [&](const juce::Image& image)
    { return lineArea.getWidth() * lineArea.getHeight() - pixelsOf(image, lineArea, ui::backgroundColour, 6); };
    // Centred on x 70, 1.5 pixels reach from 69.25 to 70.75, in columns 69 and 70, while 2.5
    // pixels reach from 68.75 to 71.25, in columns 68 to 71. Each column is 20 rows high.
    EXPECT_EQ(inked(plain), 2 * 20) << "1.5 pixels touch two columns";
    EXPECT_EQ(inked(selected), 4 * 20) << "2.5 pixels touch four";
}

// The pixels of two images of the same size that differ by more than a tolerance in any channel.
namespace
{
// Unlike pixelsOf this compares alpha too. The loop bounds come from the first image alone, so
// both must have the same size for the count to mean anything.
int pixelsApart(const juce::Image& a, const juce::Image& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            if (std::abs(p.getRed() - q.getRed()) > tolerance || std::abs(p.getGreen() - q.getGreen()) > tolerance ||
                std::abs(p.getBlue() - q.getBlue()) > tolerance || std::abs(p.getAlpha() - q.getAlpha()) > tolerance)
                ++count;
        }
    return count;
}
} // namespace

TEST(EventPainter, DrawsWhatDrawEventDrawsAtWholeAndFractionalScales)
{
    struct Box
    {
        juce::Rectangle<int> box;
        int lineX;
        const char* label;
        juce::Colour colour;
        bool selected;
    };
    // Looks that share a colour but not a height or a selection, every width from the narrowest
    // sliced one to the widest cue, labels cut short and whole, lines inside and outside.
    const Box boxes[] = {
        {{6, 4, 168, 22}, 6, "A01  A long pattern name that does not fit", ui::accentColour, false},
        {{6, 30, 14, 22}, 6, "A02", ui::accentColour, false},
        {{30, 30, 20, 22}, 30, "A03", ui::accentColour, true},
        {{60, 30, 41, 18}, 60, "Start", ui::startColour, false},
        {{110, 30, 52, 18}, 161, "Stop", ui::stopColour, false},
        {{6, 56, 96, 22}, 50, "B01  Chorus", juce::Colour(0xffe56cb0), true},
        {{110, 56, 60, 22}, 100, "", juce::Colour(0xffe56cb0), false},
        {{6, 84, 12, 22}, 6, "D03", ui::accentColour, false},
        {{30, 84, 30, 30}, 30, "C05", juce::Colour(0xffbd83ed), false},
    };
    // At 1.5 odd coordinates fall between pixels, for example a width of 41 becomes 61.5, so edges
    // are anti-aliased differently from those at whole scales.
    for (const auto scale : {1.0f, 2.0f, 1.5f})
    {
        // The boxes reach x 174 and the lines y 124, so 180 by 130 units hold everything at each
        // scale; at 1.5 the image is 270 by 195.
        const auto w = static_cast<int>(std::ceil(180 * scale));
        const auto h = static_cast<int>(std::ceil(130 * scale));
        // The reference is drawn once per scale by drawEvent, which the painter has to match on
        // both passes.
        auto expected = canvas(w, h);
        {
            juce::Graphics g(expected);
            g.addTransform(juce::AffineTransform::scale(scale));
            for (const auto& b : boxes)
                ui::drawEvent(g, b.lineX, b.box, 124, b.label, b.colour, b.selected);
        }
        // The second pass draws from the looks and layouts the first one kept.
        ui::EventPainter painter;
        // The painter is made inside the scale loop but outside this one, so each scale starts
        // with nothing kept and pass 2 reuses what pass 1 left. Moving it into this loop would
        // leave the reuse untested.
        for (const auto pass : {1, 2})
        {
            auto drawn = canvas(w, h);
            {
                juce::Graphics g(drawn);
                g.addTransform(juce::AffineTransform::scale(scale));
                for (const auto& b : boxes)
                    painter.draw(g, b.lineX, b.box, 124, b.label, b.colour, b.selected);
            }
            // Only the anti-aliasing of a right-hand corner may differ, by a shade, where its
            // curve is drawn at another place across the pixels.
            EXPECT_EQ(pixelsApart(expected, drawn, 12), 0) << "scale " << scale << ", pass " << pass;
            // The two limits work together: no channel may be off by more than 12 anywhere, and at
            // most 24 pixels of the whole image may be off by 3 to 12.
            EXPECT_LE(pixelsApart(expected, drawn, 2), 24) << "scale " << scale << ", pass " << pass;
        }
    }
}

TEST(DrawEvent, BoxesOfNineteenPixelsOrLessCarryNoLabel)
{
    const auto colour = juce::Colour(0xfff0d342);
    struct Case
    {
        int width;
        bool label;
    };
    for (const auto& c : {Case{80, true}, Case{40, true}, Case{19, false}, Case{12, false}, Case{4, false}})
    {
        const juce::Rectangle<int> box(10, 10, c.width, 24);
        auto image = canvas(120, 50);
        {
            juce::Graphics g(image);
            // The line position 0 lies left of the box, which starts at x 10, so no line is drawn
            // to disturb the count. Four wide letters make sure that a label leaves enough ink to
            // find.
            ui::drawEvent(g, 0, box, 40, "WWWW", colour, false);
        }
        // Dark label text lies right of the grips (x >= box.x + 14) and inside the box.
        const auto textArea = juce::Rectangle<int>(box.getX() + 13, 13, std::max(c.width - 13, 0), 18);
        // The label is looked for in the same colour as the canvas around the box, so the area
        // must stop at the box's right edge or bare canvas would count as text. Width 19 leaves
        // six columns, x 23 to 28; widths 12 and 4 leave an empty area, which counts 0.
        EXPECT_EQ(pixelsOf(image, textArea, ui::backgroundColour, 70) > 0, c.label) << c.width;
    }
}

TEST(BrandLookAndFeel, SetsThePaletteOnTheControls)
{
    BrandLookAndFeel look;
    // The colours the look is expected to set, by control colour id. All but the last are palette
    // constants; the button text has a literal of its own.
    const std::pair<int, juce::Colour> table[] = {
        {juce::Label::textColourId, ui::textColour},
        {juce::Slider::backgroundColourId, ui::lineColour},
        {juce::Slider::trackColourId, ui::accentColour},
        {juce::Slider::thumbColourId, ui::accentColour},
        {juce::Slider::textBoxBackgroundColourId, ui::panelColour},
        {juce::Slider::textBoxTextColourId, ui::textColour},
        {juce::Slider::textBoxOutlineColourId, ui::mutedColour},
        {juce::TextEditor::backgroundColourId, ui::panelColour},
        {juce::TextEditor::textColourId, ui::textColour},
        {juce::TextEditor::outlineColourId, ui::mutedColour},
        {juce::TextEditor::focusedOutlineColourId, ui::accentColour},
        {juce::TextButton::buttonColourId, ui::lineColour},
        {juce::TextButton::textColourOffId, juce::Colour(0xffd9efff)},
    };
    for (const auto& [id, colour] : table)
        EXPECT_EQ(look.findColour(id), colour) << std::hex << id;
    // A colour the look leaves alone is compared with a fresh LookAndFeel_V4, so the framework's
    // default is not written down here.
    EXPECT_EQ(look.findColour(juce::TextButton::textColourOnId),
              juce::LookAndFeel_V4().findColour(juce::TextButton::textColourOnId))
        << "other colours keep the defaults";
}

TEST(BrandLookAndFeel, EmbedsBothTypefaces)
{
    BrandLookAndFeel look;
    const auto label = look.text(18.0f);
    EXPECT_EQ(label.getTypefaceName(), "Space Grotesk");
    EXPECT_FLOAT_EQ(label.getHeight(), 18.0f);
    // Measuring real text shows that the font yields usable glyph widths and not just the right
    // name.
    EXPECT_GT(ui::textWidth(label, "Quillmarch"), 40.0f);

    juce::TextButton button("Play");
    // The button font stays at 15 whatever the button's height, so tall buttons do not get larger
    // text.
    for (const auto height : {12, 24, 30, 80})
    {
        const auto font = look.getTextButtonFont(button, height);
        EXPECT_FLOAT_EQ(font.getHeight(), 15.0f) << height;
        EXPECT_EQ(font.getTypefaceName(), "Space Grotesk");
    }

    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    // A slider's text box is made by its look and feel, and setting the look makes it anew. The
    // search for the child label therefore has to come after this call.
    slider.setLookAndFeel(&look);
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* found = dynamic_cast<juce::Label*>(child))
            box = found;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getFont().getTypefaceName(), "JetBrains Mono");
    EXPECT_FLOAT_EQ(box->getFont().getHeight(), 14.0f);
    // The slider holds the look without owning it, so it is detached before both go out of scope.
    slider.setLookAndFeel(nullptr);
}

TEST(BrandLookAndFeel, HintsAreLaidOutToTheParentUpTo300Pixels)
{
    BrandLookAndFeel look;
    const juce::String tip = "Drag the middle to scroll. Drag either end handle to zoom; the opposite end stays fixed.";

    // A parent 100 wide leaves 100 - 24 = 76 pixels for the text. The box is the rounded layout
    // size plus 20 across and 16 down, so it follows the text's real width and not the limit.
    const auto narrow = look.getTooltipBounds(tip, {10, 10}, {0, 0, 100, 1000});
    const auto narrowLayout = look.hintLayout(tip, 76.0f);
    EXPECT_LE(narrowLayout.getWidth(), 76.0f);
    EXPECT_EQ(narrow.getWidth(), static_cast<int>(std::round(narrowLayout.getWidth())) + 20);
    EXPECT_EQ(narrow.getHeight(), static_cast<int>(std::round(narrowLayout.getHeight())) + 16);

    // Here 1200 - 24 is far over the limit, so the text wraps at 300. The box opens 18 right of
    // and 24 below the pointer, which takes (10, 10) to (28, 34). A parent of 400 leaves 376,
    // still over 300, and so gives the same box.
    const auto wide = look.getTooltipBounds(tip, {10, 10}, {0, 0, 1200, 800});
    const auto wideLayout = look.hintLayout(tip, 300.0f);
    EXPECT_GT(wideLayout.getWidth(), 250.0f) << "a long tip fills the 300 pixels";
    EXPECT_EQ(wide.getWidth(), static_cast<int>(std::round(wideLayout.getWidth())) + 20);
    EXPECT_EQ(wide.getPosition(), juce::Point<int>(28, 34)) << "right of and below the pointer";
    EXPECT_EQ(look.getTooltipBounds(tip, {10, 10}, {0, 0, 400, 800}), wide) << "any parent over 324 pixels";

    const auto layout = look.hintLayout(tip, 76.0f);
    // The first line and its first run are dereferenced next, so an empty layout has to stop the
    // test here.
    ASSERT_GT(layout.getNumLines(), 0);
    const auto& run = *layout.getLine(0).runs.getFirst();
    EXPECT_EQ(run.font.getTypefaceName(), "Space Grotesk");
    EXPECT_FLOAT_EQ(run.font.getHeight(), 14.0f);
    EXPECT_EQ(run.colour, ui::textColour);
}

TEST(BrandLookAndFeel, HintsOpenAwayFromTheParentsEdges)
{
    BrandLookAndFeel look;
    const juce::String tip = "Remove this lane's song Stop marker.";
    const juce::Rectangle<int> parent(0, 0, 800, 600);
    // A hint far from the edges supplies the width and height, so the expectations below do not
    // depend on font metrics.
    const auto free = look.getTooltipBounds(tip, {100, 100}, parent);
    const auto w = free.getWidth();
    const auto h = free.getHeight();

    // Each axis flips on its own. At x 790 the box would start at 808, past the parent's 800, so
    // it goes left of the pointer with a gap of 12 and ends at 778, while y stays at 100 + 24. At
    // y 590 it would start at 614, past 600, so it goes above and ends at 578.
    EXPECT_EQ(look.getTooltipBounds(tip, {790, 100}, parent), juce::Rectangle<int>(790 - w - 12, 124, w, h));
    EXPECT_EQ(look.getTooltipBounds(tip, {100, 590}, parent), juce::Rectangle<int>(118, 590 - h - 12, w, h));
    EXPECT_EQ(look.getTooltipBounds(tip, {790, 590}, parent), juce::Rectangle<int>(790 - w - 12, 590 - h - 12, w, h));

    // Neither side has room: 20 + 18 starts at 38 with 50 pixels to place, and flipping gives 20 -
    // 50 - 12 = -42. The box is held at the parent's left edge instead.
    const auto tight = look.getTooltipBounds(tip, {20, 10}, {0, 0, 50, 300});
    EXPECT_EQ(tight.getWidth(), 50) << "no wider than its parent";
    EXPECT_EQ(tight.getX(), 0);
}

TEST(BrandLookAndFeel, PaintsHintsAsTranslucentRoundedBoxes)
{
    BrandLookAndFeel look;
    // Left transparent, without canvas's opaque fill, so the alpha read back is that of the hint
    // box itself.
    juce::Image image(juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g(image);
        look.drawTooltip(g, "Hint", 200, 60);
    }
    // The point lies right of and below the area sampled for text, so it shows the fill alone. 209
    // of 255 is about 82 percent opaque.
    const auto inside = image.getPixelAt(100, 55);
    EXPECT_NEAR(inside.getAlpha(), 209, 3);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_GT(pixelsOf(image, {10, 8, 60, 24}, ui::textColour, 40), 0) << "the text at (10, 8)";
}

TEST(QuillmarchAssets, HoldsTheResourcesInOrderByName)
{
    // The two lists run in parallel, and the embedded table must keep this order. A resource name
    // is the file name without its hyphens and with the dot as an underscore: transport-play.svg
    // becomes transportplay_svg, while rytm_codec.js keeps its underscore as rytm_codec_js.
    const char* names[] = {"kestrovaquillmarchlockupondark_svg",
                           "SpaceGroteskRegular_ttf",
                           "JetBrainsMonoMedium_ttf",
                           "transportplay_svg",
                           "transportstop_svg",
                           "rytm_codec_js",
                           "rytm_midi_js",
                           "SpaceGroteskBold_ttf"};
    const char* files[] = {"kestrova-quillmarch-lockup-on-dark.svg",
                           "SpaceGrotesk-Regular.ttf",
                           "JetBrainsMono-Medium.ttf",
                           "transport-play.svg",
                           "transport-stop.svg",
                           "rytm_codec.js",
                           "rytm_midi.js",
                           "SpaceGrotesk-Bold.ttf"};
    // The loop indexes the embedded tables up to 8, so a different count must end the test first.
    ASSERT_EQ(QuillmarchAssets::namedResourceListSize, 8);
    const juce::File assets = juce::File(QUILLMARCH_SOURCE_DIR).getChildFile("assets");
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_STREQ(QuillmarchAssets::namedResourceList[i], names[i]);
        EXPECT_STREQ(QuillmarchAssets::originalFilenames[i], files[i]);
        EXPECT_STREQ(QuillmarchAssets::getNamedResourceOriginalFilename(names[i]), files[i]);
        int size = 0;
        const auto* data = QuillmarchAssets::getNamedResource(names[i], size);
        ASSERT_NE(data, nullptr) << names[i];
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(assets.getChildFile(files[i]).loadFileAsData(onDisk)) << files[i];
        // Both length and bytes are compared with the file in the source tree, so an asset edited
        // without being embedded again fails here.
        EXPECT_EQ(juce::MemoryBlock(data, static_cast<size_t>(size)), onDisk) << files[i];
    }
    for (const auto* unknown : {"", "transport_play_svg", "logo"})
    {
        // Starts at 5 so that the 0 expected below shows the lookup wrote the size even when it
        // found nothing. The names tried include a near miss, with an underscore where the real
        // name has none.
        int size = 5;
        EXPECT_EQ(QuillmarchAssets::getNamedResource(unknown, size), nullptr) << unknown;
        EXPECT_EQ(size, 0);
        EXPECT_EQ(QuillmarchAssets::getNamedResourceOriginalFilename(unknown), nullptr);
    }
    int size = 5;
    EXPECT_EQ(QuillmarchAssets::getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
    // The fonts' OFL texts are expected beside them on disk; they are not among the eight embedded
    // resources.
    EXPECT_TRUE(assets.getChildFile("SpaceGrotesk-Regular-OFL.txt").existsAsFile());
    EXPECT_TRUE(assets.getChildFile("SpaceGrotesk-Bold-OFL.txt").existsAsFile());
    EXPECT_TRUE(assets.getChildFile("JetBrainsMono-Medium-OFL.txt").existsAsFile());
}

TEST(QuillmarchAssets, TransportIconsAreOnePathInTheRecolourableFill)
{
    struct Case
    {
        const char* name;
        std::vector<juce::Point<float>> corners;
    };
    // Corners in the icon's own 24 by 24 units, in drawing order: a triangle and a square.
    const Case cases[] = {
        {"transportplay_svg", {{6, 3}, {21, 12}, {6, 21}}},
        {"transportstop_svg", {{4, 4}, {20, 4}, {20, 20}, {4, 20}}},
    };
    for (const auto& c : cases)
    {
        const auto svg = juce::parseXML(resourceText(c.name));
        ASSERT_NE(svg, nullptr) << c.name;
        EXPECT_EQ(svg->getStringAttribute("viewBox"), "0 0 24 24");
        EXPECT_EQ(svg->getStringAttribute("width"), "24");
        EXPECT_EQ(svg->getStringAttribute("height"), "24");
        ASSERT_EQ(svg->getNumChildElements(), 1) << c.name;
        const auto* path = svg->getChildElement(0);
        EXPECT_TRUE(path->hasTagName("path"));
        EXPECT_EQ(path->getStringAttribute("fill"), "#edf3f5");

        const auto outline = juce::Drawable::parseSVGPath(path->getStringAttribute("d"));
        std::vector<juce::Point<float>> corners;
        // Only the starts and ends of straight segments are collected. Closing the path adds no
        // point, so the triangle gives three corners, not four.
        juce::Path::Iterator points(outline);
        while (points.next())
            if (points.elementType == juce::Path::Iterator::startNewSubPath ||
                points.elementType == juce::Path::Iterator::lineTo)
                corners.emplace_back(points.x1, points.y1);
        EXPECT_EQ(corners, c.corners) << c.name;

        const auto drawable = juce::Drawable::createFromSVG(*svg);
        ASSERT_NE(drawable, nullptr);
        auto image = canvas(24, 24, juce::Colours::black);
        {
            juce::Graphics g(image);
            drawable->draw(g, 1.0f);
        }
        // At y 12 the triangle spans x 6 to 21 and the square x 4 to 20, so (10, 12) is well
        // inside both. With no edge nearby to blend with the black canvas, the colour can be
        // compared exactly.
        EXPECT_EQ(image.getPixelAt(10, 12), juce::Colour(0xffedf3f5)) << c.name;
    }
}

TEST(QuillmarchAssets, LogoLockupDrawsOnTheBackground)
{
    int size = 0;
    const auto* data = QuillmarchAssets::getNamedResource("kestrovaquillmarchlockupondark_svg", size);
    const auto logo = kestrova::tamberlin::ui::drawableFromSvg(data, static_cast<size_t>(size));
    ASSERT_NE(logo, nullptr);
    const auto bounds = logo->getDrawableBounds();
    EXPECT_GT(bounds.getWidth(), 3.0f * bounds.getHeight()) << "a lockup reads sideways";
    // The logo is drawn at its own coordinates, so the canvas runs from the origin to its right
    // and bottom edges. The extra pixel makes up for the fraction lost in the cast: an edge at
    // 199.6 needs 200 columns.
    auto image = canvas(static_cast<int>(bounds.getRight()) + 1, static_cast<int>(bounds.getBottom()) + 1);
    {
        juce::Graphics g(image);
        logo->draw(g, 1.0f);
    }
    const auto whole = image.getBounds();
    // The counts are lower limits, since the number of blended edge pixels depends on how the
    // shapes fall on the grid.
    EXPECT_GT(pixelsOf(image, whole, ui::textColour, 30), 500) << "light lettering";
    EXPECT_GT(pixelsOf(image, whole, ui::accentColour, 30), 200) << "the mark in the accent";
}

} // namespace kestrova::tamberlin::test::look_and_feel_test
