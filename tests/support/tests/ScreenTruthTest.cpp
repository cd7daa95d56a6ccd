// The screen-truth check on a small desktop window that draws a 1 pixel play line: a window that
// repaints the line's old and new strips shows what it paints; one that forgets shows the line
// where it was, and the check names both strips. At the desktop's usual scale and at 1.5.

#include "tests/support/ScreenTruth.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::test::screen_truth_test
{
namespace
{
class LineWindow : public juce::Component
{
public:
    explicit LineWindow(bool repaintsWhatChanged) : honest(repaintsWhatChanged)
    {
        setName("Line window");
        setOpaque(true);
        setBounds(60, 50, 300, 200);
    }

    void moveLine(int x)
    {
        if (honest)
        {
            repaint(line, 0, 1, getHeight());
            repaint(x, 0, 1, getHeight());
        }
        line = x;
    }

    int lineAt() const { return line; }
    int paints() const { return paintCalls; }

    void paint(juce::Graphics& g) override
    {
        ++paintCalls;
        g.fillAll(juce::Colour(0xff131417));
        g.setColour(juce::Colours::white);
        g.setFont(14.0f);
        g.drawText("Position", 10, 10, 120, 20, juce::Justification::centredLeft);
        g.setColour(juce::Colour(0xff35c4d4));
        g.drawVerticalLine(line, 0.0f, static_cast<float>(getHeight()));
    }

private:
    bool honest;
    int line = 40;
    int paintCalls = 0;
};

struct Scale
{
    float factor;
    bool repaintsWhatChanged;
};

class ScreenTruthDesktop : public testing::TestWithParam<Scale>
{
protected:
    void SetUp() override { juce::Desktop::getInstance().setGlobalScaleFactor(GetParam().factor); }
    void TearDown() override { juce::Desktop::getInstance().setGlobalScaleFactor(1.0f); }
};

TEST_P(ScreenTruthDesktop, NamesTheStripsAWindowForgotToRepaint)
{
    ScreenTruth truth;
    LineWindow window(GetParam().repaintsWhatChanged);
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing() && !truth.screenArea(window).isEmpty(); }));
    EXPECT_EQ(truth.staleAreas(window), "") << "the first paint shows the whole window";
    const auto area = truth.screenArea(window);
    EXPECT_EQ(area.getWidth(), juce::roundToInt(300 * GetParam().factor));
    EXPECT_EQ(area.getTopLeft(), (juce::Point<float>(60.0f, 50.0f) * GetParam().factor).roundToInt());

    // The server exposes a window it has just mapped, and the framework repaints all of it when that
    // reaches it; under load that can come after the first reading. The forgotten strips are looked
    // for after a move that no such repaint followed: the line goes back and forth between the same
    // two strips, and a window that repaints nothing itself paints the screen only from outside.
    const auto screenPaints = [&] { return window.paints() - truth.fullPaintsTaken(); };
    std::string stale;
    for (int move = 0; move < 4; ++move)
    {
        const auto before = screenPaints();
        window.moveLine(window.lineAt() == 40 ? 200 : 40);
        stale = truth.staleAreas(window, 600);
        if (GetParam().repaintsWhatChanged || screenPaints() == before)
            break;
    }
    if (GetParam().repaintsWhatChanged)
        EXPECT_EQ(stale, "");
    else if (GetParam().factor == 1.0f)
        EXPECT_NE(stale.find("in (40, 0, 1 x 200), (200, 0, 1 x 200);"), std::string::npos) << stale;
    else
    {
        EXPECT_NE(stale.find("in (40, 0, "), std::string::npos) << stale;
        EXPECT_NE(stale.find(", (200, 0, "), std::string::npos) << stale;
    }
    window.removeFromDesktop();
}

INSTANTIATE_TEST_SUITE_P(Scales, ScreenTruthDesktop,
                         testing::Values(Scale{1.0f, true}, Scale{1.0f, false}, Scale{1.5f, true}, Scale{1.5f, false}),
                         [](const auto& instance)
                         {
                             return std::string(instance.param.factor == 1.0f ? "Scale1" : "Scale1_5") +
                                    (instance.param.repaintsWhatChanged ? "Repainting" : "Forgetting");
                         });

TEST(ScreenDifference, GathersTheDifferingPixelsOfOneLineOrTextIntoOneRectangle)
{
    juce::Image a(juce::Image::RGB, 100, 80, true), b(juce::Image::RGB, 100, 80, true);
    {
        juce::Graphics g(b);
        g.setColour(juce::Colours::cyan);
        g.drawVerticalLine(30, 0.0f, 80.0f);
        g.setColour(juce::Colours::white);
        g.setFont(12.0f);
        g.drawText("Cursor: bar 1", 50, 10, 50, 20, juce::Justification::centredLeft);
    }
    const auto difference = differenceOf(a, b);
    // The line is one rectangle; the text's lie within its box.
    int lines = 0;
    for (const auto& area : difference.areas)
        if (area == juce::Rectangle<int>(30, 0, 1, 80))
            ++lines;
        else
            EXPECT_TRUE(juce::Rectangle<int>(50, 10, 50, 20).contains(area)) << area.toString();
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(differenceOf(b, b).empty());

    // One channel off by one is a difference without a tolerance, and none within one.
    juce::Image c = b.createCopy();
    c.setPixelAt(5, 5, juce::Colour::fromRGB(0, 0, 1));
    EXPECT_EQ(differenceOf(b, c).pixels, 1);
    EXPECT_TRUE(differenceOf(b, c, 1.0f, 1).empty());
}

} // namespace
} // namespace kestrova::tamberlin::test::screen_truth_test
