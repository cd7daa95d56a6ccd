// Dwell tips: the dwell rule as a table, the hints over a window on the desktop with the
// framework's mouse path, and the 500 ms wait timed by the real 30 Hz timer.

#include "ui/master/HoverHints.h"
#include "tests/support/MessageLoop.h"
#include "ui/look/BrandLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrova::tamberlin::test::hover_hints_test
{
namespace
{
// The tests here check two layers: the dwell rule alone, given made-up targets, points and times,
// and the hints that apply it over a real desktop window. The dwell tests call `ready` with
// explicit milliseconds, so nothing waits. The hints tests either pass a pointer and a time
// straight to `update`, or send mouse events through the window's peer, which reach the hints as a
// listener of the tree. The last three tests pump the message loop so that the hints' own timer
// does the work. A window must be on the desktop before its hints are built and pointed at.
const juce::Component* const first = reinterpret_cast<const juce::Component*>(0x1000);
// These two addresses belong to no component, so they may only be compared. A dwell that read
// anything through its target would crash the table tests.
const juce::Component* const second = reinterpret_cast<const juce::Component*>(0x2000);
const juce::Point<float> origin(100.0f, 100.0f);

// A window on the desktop, away from where the X pointer starts, with one control that has a
// tip and one that has none.
class HintedWindow : public juce::Component
{
public:
    HintedWindow()
    {
        setLookAndFeel(&look);
        tipped.setTooltip("Adds a cue at the cursor bar.");
        addAndMakeVisible(tipped);
        addAndMakeVisible(plain);
        // The window has no `resized`, so these fixed bounds are the whole layout. The tipped
        // control covers x 20 to 140 and the plain one x 200 to 320, which leaves a gap that
        // belongs to the window alone.
        setBounds(20, 20, 400, 200);
        tipped.setBounds(20, 20, 120, 30);
        plain.setBounds(200, 20, 120, 30);
        // This creates the peer that `pointerAt` and `keepForeground` use without checking for
        // null, so it has to happen before either is called.
        addToDesktop(0);
        setVisible(true);
        if (auto* peer = getPeer())
            peer->grabFocus();
    }

    // The look is a member and is destroyed before the `Component` base. Detaching it here keeps
    // the base from holding a pointer to a destroyed look.
    ~HintedWindow() override { setLookAndFeel(nullptr); }

    // Other test processes share the X server and may take the keyboard focus; the framework
    // gives no tips to a process in the background, so a test that waits for a tip takes it back
    // while it waits.
    void keepForeground()
    {
        if (!juce::Process::isForegroundProcess())
            getPeer()->grabFocus();
    }

    // Moves the pointer through the framework's mouse path, as the windowing system reports it.
    void pointerAt(juce::Component& control, juce::Point<int> offset, juce::ModifierKeys buttons = {})
    {
        // The peer expects window coordinates, while callers give an offset inside the control:
        // {60, 12} on the tipped control, which sits at (20, 20), becomes (80, 32).
        const auto local = getLocalPoint(&control, offset).toFloat();
        // Press and release are told apart by the buttons alone. A call with the left button after
        // one without it is a press, and the next call without it is the release. The event is
        // handled before this returns, so a test may check its effect on the following line.
        getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
    }

    BrandLookAndFeel look;
    juce::TextButton tipped{"Add cue"};
    juce::TextButton plain{"Update cue"};
};

// Builds what a tick would read for a pointer at `local` inside the component. The position is
// stored in screen coordinates, the third field marks touch input and stays false here, and
// `suppressed` stands for a held button or key.
ui::HoverHints::Pointer over(juce::Component& component, juce::Point<int> local, bool suppressed = false)
{
    return {&component, component.localPointToGlobal(local).toFloat(), false, suppressed};
}
} // namespace

using ui::HoverDwell;
using ui::HoverHints;

TEST(HoverDwell, ShowsAfterHalfASecondWithinThreePixels)
{
    HoverDwell dwell;
    EXPECT_FALSE(dwell.ready(first, "tip", origin, 1000.0, false)) << "a dwell starts";
    // 2 across and 2 down is about 2.83 pixels, just inside the limit.
    EXPECT_FALSE(dwell.ready(first, "tip", origin + juce::Point<float>(2.0f, 2.0f), 1300.0, false));
    EXPECT_FALSE(dwell.ready(first, "tip", origin, 1499.0, false));
    // Both limits are inclusive: exactly 3 pixels away still counts as resting, and exactly 500 ms
    // after the start at 1000 is enough, while 499 ms was not.
    EXPECT_TRUE(dwell.ready(first, "tip", origin + juce::Point<float>(-3.0f, 0.0f), 1500.0, false))
        << "wobbling within 3 pixels keeps the dwell";
    // The answer stays true for as long as the pointer rests; it is not given once and then
    // withdrawn.
    EXPECT_TRUE(dwell.ready(first, "tip", origin, 4000.0, false));
}

TEST(HoverDwell, RestartsOnMovesChangesAndLeaving)
{
    struct Case
    {
        const char* what;
        const juce::Component* target;
        const char* text;
        juce::Point<float> point;
    };
    // The diagonal case moves less than 3 pixels on each axis but about 3.25 in a straight line,
    // so it fails if the distance is checked axis by axis.
    const Case cases[] = {
        {"4 pixels away", first, "tip", origin + juce::Point<float>(4.0f, 0.0f)},
        {"3.2 pixels diagonally", first, "tip", origin + juce::Point<float>(2.3f, 2.3f)},
        {"another control", second, "tip", origin},
        {"another tip", first, "other tip", origin},
    };
    for (const auto& c : cases)
    {
        HoverDwell dwell;
        dwell.ready(first, "tip", origin, 0.0, false);
        EXPECT_FALSE(dwell.ready(c.target, c.text, c.point, 400.0, false)) << c.what;
        // The first dwell began at 0 and would have been over at 500. Still false at 899 and true
        // at 900 means the wait was counted from the change at 400.
        EXPECT_FALSE(dwell.ready(c.target, c.text, c.point, 899.0, false)) << c.what << ": the wait restarted";
        EXPECT_TRUE(dwell.ready(c.target, c.text, c.point, 900.0, false)) << c.what;
    }

    HoverDwell dwell;
    dwell.ready(first, "tip", origin, 0.0, false);
    // At 600 the first dwell is already long enough, so only the empty text can make this false.
    // It also drops the target, which is why the return at 800 has to wait until 1300.
    EXPECT_FALSE(dwell.ready(first, "", origin, 600.0, false)) << "a control without a tip";
    EXPECT_EQ(dwell.target, nullptr);
    EXPECT_FALSE(dwell.ready(nullptr, "tip", origin, 700.0, false)) << "nothing under the pointer";
    EXPECT_FALSE(dwell.ready(first, "tip", origin, 800.0, false)) << "back again: a new dwell";
    EXPECT_TRUE(dwell.ready(first, "tip", origin, 1300.0, false));
}

TEST(HoverDwell, AClickSuppressesTheControlUntilThePointerMovesAway)
{
    HoverDwell dwell;
    dwell.ready(first, "tip", origin, 0.0, false);
    EXPECT_FALSE(dwell.ready(first, "tip", origin, 100.0, true)) << "a button held";
    EXPECT_EQ(dwell.suppressedTarget, first);
    // (1, 2) is about 2.24 pixels from the click, so the suppression holds however much time
    // passes.
    for (const auto later : {700.0, 5000.0, 60000.0})
        EXPECT_FALSE(dwell.ready(first, "tip", origin + juce::Point<float>(1.0f, 2.0f), later, false)) << later;

    // The call that ends the suppression also starts a new dwell, at 61000, so the tip is due at
    // 61500 and not at once.
    EXPECT_FALSE(dwell.ready(first, "tip", origin + juce::Point<float>(0.0f, 4.0f), 61000.0, false));
    EXPECT_EQ(dwell.suppressedTarget, nullptr) << "moved more than 3 pixels from the click";
    EXPECT_TRUE(dwell.ready(first, "tip", origin + juce::Point<float>(0.0f, 4.0f), 61500.0, false));

    dwell.suppress(first, origin);
    // The point is the same as the click's, so only the change of control can end the suppression.
    // The dwell for the second control starts in this same call, at time 0.
    EXPECT_FALSE(dwell.ready(second, "tip", origin, 0.0, false)) << "another control ends the suppression";
    EXPECT_EQ(dwell.suppressedTarget, nullptr);
    EXPECT_TRUE(dwell.ready(second, "tip", origin, 500.0, false));

    dwell.suppress(first, origin);
    EXPECT_FALSE(dwell.ready(nullptr, {}, origin, 0.0, false));
    EXPECT_EQ(dwell.suppressedTarget, nullptr) << "leaving every control ends it too";
}

TEST(HoverHints, TheFrameworkNeverTimesATipOfItsOwn)
{
    HintedWindow window;
    HoverHints hints(window);
    // The accessor gives a const window, but the calls below include non-const members of the
    // tooltip window.
    auto& hintWindow = const_cast<HoverHints::Window&>(hints.hintWindow());
    // The control does have a tip. An empty answer to the framework's own question leaves its
    // tooltip timer with nothing to show, so `HoverHints` alone decides when a tip appears.
    EXPECT_EQ(hintWindow.getTipFor(window.tipped), juce::String());
    EXPECT_EQ(hintWindow.getParentComponent(), &window);
    EXPECT_FALSE(hintWindow.isOpaque());
    // Both start as true so that the false values checked below can only come from the call. A tip
    // that took clicks would block the control beneath it.
    bool clicksSelf = true, clicksChildren = true;
    hintWindow.getInterceptsMouseClicks(clicksSelf, clicksChildren);
    EXPECT_FALSE(clicksSelf);
    EXPECT_FALSE(clicksChildren);
}

TEST(HoverHints, ShowsTheTipOfTheControlUnderTheRestingPointer)
{
    HintedWindow window;
    ASSERT_TRUE(window.isShowing());
    HoverHints hints(window);
    const auto& tip = hints.hintWindow();

    hints.update(over(window.tipped, {30, 10}), 0.0);
    // One pixel right and one down is about 1.41 pixels, so the dwell from time 0 goes on and ends
    // at 500.
    hints.update(over(window.tipped, {31, 11}), 499.0);
    EXPECT_FALSE(tip.isVisible());
    hints.update(over(window.tipped, {31, 11}), 500.0);
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.getParentComponent(), &window);
    // The expected place is worked out from the latest position, (31, 11) in the control and (51,
    // 31) in the window, not from (30, 10) where the dwell began.
    const auto pointer = window.getLocalPoint(&window.tipped, juce::Point<int>(31, 11));
    EXPECT_EQ(tip.getBounds(),
              window.look.getTooltipBounds("Adds a cue at the cursor bar.", pointer, window.getLocalBounds()));

    hints.update(over(window.plain, {30, 10}), 600.0);
    EXPECT_FALSE(tip.isVisible()) << "a control without a tip hides it";
    hints.update(over(window.plain, {30, 10}), 5000.0);
    EXPECT_FALSE(tip.isVisible());

    // This component has no parent, so it is not part of the window's tree, whatever its
    // coordinates say.
    juce::Component elsewhere;
    hints.update({&elsewhere, {5.0f, 5.0f}, false, false}, 6000.0);
    EXPECT_EQ(hints.state().target, nullptr) << "outside the watched tree";

    hints.update(over(window.tipped, {30, 10}), 7000.0);
    // The same point 600 ms later would show the tip for a mouse. The third field, true for touch,
    // is the only thing that prevents it.
    hints.update({&window.tipped, window.tipped.localPointToGlobal(juce::Point<int>(30, 10)).toFloat(), true, false},
                 7600.0);
    EXPECT_FALSE(tip.isVisible()) << "touch input shows no tips";
}

// A slider whose tip was set after its style (its text box and buttons have none of their own),
// and a status line that lets clicks through to the row beneath it.
TEST(HoverHints, APartOfAControlAndALineOverItGiveTheirTips)
{
    HintedWindow window;
    juce::Slider lead(juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft);
    lead.setTooltip("Sends pattern changes early.");
    juce::Component row;
    juce::Label status;
    status.setTooltip("Opens the lane's Setup.");
    // With clicks let through, the framework reports the row as the component under the pointer,
    // even over the label. The cases therefore pass the row and leave the hints to find the label
    // by position.
    status.setInterceptsMouseClicks(false, false);
    row.addAndMakeVisible(status);
    window.addAndMakeVisible(lead);
    window.addAndMakeVisible(row);
    lead.setBounds(20, 80, 160, 30);
    row.setBounds(200, 80, 180, 30);
    // The label covers x 100 to 180 of the row, so {140, 15} lies on it and {40, 15} beside it.
    status.setBounds(100, 0, 80, 30);
    ASSERT_TRUE(window.isShowing());
    juce::Component* textBox = nullptr;
    juce::Component* button = nullptr;
    // The label among the slider's children is its text box. Each other child overwrites `button`,
    // so the last one is used; either button serves.
    for (auto* part : lead.getChildren())
        (dynamic_cast<juce::Label*>(part) != nullptr ? textBox : button) = part;
    ASSERT_NE(textBox, nullptr);
    ASSERT_NE(button, nullptr);

    struct Case
    {
        const char* name;
        juce::Component* under;
        juce::Point<int> at;
        juce::String tip;
    };
    const std::vector<Case> cases{
        {"the slider's text box", textBox, {5, 5}, lead.getTooltip()},
        {"a button of the slider", button, {5, 5}, lead.getTooltip()},
        {"the status line over the row", &row, {140, 15}, status.getTooltip()},
        {"the row beside the status line", &row, {40, 15}, {}},
        {"a control without a tip in a window without one", &window.plain, {30, 10}, {}},
    };
    double now = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own hints, so no dwell, suppression or shown tip carries over from
        // the case before.
        HoverHints hints(window);
        hints.update(over(*c.under, c.at), now);
        hints.update(over(*c.under, c.at), now + 500.0);
        // The parts of the slider expect the slider's tip, found on their parent. Where neither
        // the point nor a parent has a tip, the text is empty and the window must stay hidden.
        EXPECT_EQ(hints.state().text, c.tip);
        EXPECT_EQ(hints.hintWindow().isVisible(), c.tip.isNotEmpty());
        now += 1000.0;
    }
}

TEST(HoverHints, HeldButtonsAndClicksKeepTheTipHidden)
{
    HintedWindow window;
    HoverHints hints(window);
    const auto& tip = hints.hintWindow();

    hints.update(over(window.tipped, {30, 10}), 0.0);
    hints.update(over(window.tipped, {30, 10}, true), 300.0);
    hints.update(over(window.tipped, {30, 10}, true), 900.0);
    EXPECT_FALSE(tip.isVisible()) << "dragging, a button or Escape held";
    // The flag is false again and far more than 500 ms have passed, but the pointer has not moved
    // from where it was held, so the control is still suppressed.
    hints.update(over(window.tipped, {30, 10}), 2000.0);
    EXPECT_FALSE(tip.isVisible()) << "still on the control just pressed";

    // A press through the framework's mouse path reaches the hints as a listener of the tree.
    window.pointerAt(window.tipped, {60, 12});
    // The move just before went 30 pixels from the earlier press at {30, 10} and so ended that
    // suppression. The one checked next can only come from this press.
    window.pointerAt(window.tipped, {60, 12}, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(hints.state().suppressedTarget, &window.tipped);
    window.pointerAt(window.tipped, {60, 12});
    hints.update(over(window.tipped, {60, 12}), 3000.0);
    hints.update(over(window.tipped, {60, 12}), 9000.0);
    EXPECT_FALSE(tip.isVisible()) << "resting on a clicked control shows nothing";

    // 10 pixels from the press at {60, 12}, well past the limit of 3. The suppression ends during
    // the event itself, without a call to `update`.
    window.pointerAt(window.tipped, {70, 12});
    EXPECT_EQ(hints.state().suppressedTarget, nullptr) << "moving away ends the suppression";
    hints.update(over(window.tipped, {70, 12}), 10000.0);
    hints.update(over(window.tipped, {70, 12}), 10500.0);
    EXPECT_TRUE(tip.isVisible());

    window.pointerAt(window.tipped, {70, 12}, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE(tip.isVisible()) << "a press hides a shown tip";
}

TEST(HoverHints, TheThirtyHertzTimerShowsTheTipAfterHalfASecond)
{
    HintedWindow window;
    HoverHints hints(window);
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));

    window.pointerAt(window.tipped, {40, 15});
    // Read after the event was handled, so a dwell stamped during the event may be a fraction
    // earlier. The check below allows 1 ms for that.
    const auto rested = juce::Time::getMillisecondCounterHiRes();
    double shownAt = 0.0;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            window.keepForeground();
            // Read on each poll before visibility is tested, so after the wait it holds the time
            // of the poll that found the tip. A slow machine can only make it later, which is why
            // the checks set only lower bounds.
            shownAt = juce::Time::getMillisecondCounterHiRes();
            return hints.hintWindow().isVisible();
        },
        10000));
    const auto dwellStart = hints.state().since;
    EXPECT_GE(dwellStart, rested - 1.0) << "the dwell began when the pointer came to rest";
    EXPECT_GE(shownAt - rested, 500.0);
    EXPECT_GE(shownAt - dwellStart, 500.0);
    EXPECT_EQ(hints.state().target, &window.tipped);

    window.pointerAt(window.plain, {40, 15});
    ASSERT_TRUE(pumpUntil([&] { return !hints.hintWindow().isVisible(); }, 2000)) << "leaving hides it";
}

TEST(HoverHints, PollsOnlyWhileThePointerIsOverTheWatchedTree)
{
    HintedWindow window;
    HoverHints hints(window);
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
    // This is (450, 250) in a window of 400 by 200, so no part of the tree is under the pointer.
    // Waiting for the timer to stop gives the checks below a known start.
    window.pointerAt(window, {window.getWidth() + 50, window.getHeight() + 50});
    ASSERT_TRUE(pumpUntil([&] { return !hints.polling(); })) << "nothing of the window is under the pointer";

    window.pointerAt(window.plain, {40, 15});
    // Checked before any message is pumped: the event itself must start the timer, since no tick
    // could run to do it.
    EXPECT_TRUE(hints.polling()) << "entering the tree starts the timer";
    window.pointerAt(window.tipped, {40, 15});
    EXPECT_TRUE(hints.polling());

    // Out of the window: a tick ends the dwell and stops the timer.
    window.pointerAt(window, {window.getWidth() + 50, window.getHeight() + 50});
    EXPECT_TRUE(pumpUntil([&] { return !hints.polling(); }));
    EXPECT_FALSE(hints.hintWindow().isVisible());
    EXPECT_EQ(hints.state().target, nullptr);

    window.pointerAt(window.tipped, {40, 15});
    EXPECT_TRUE(hints.polling()) << "entering again starts it again";
}

TEST(HoverHints, ARestingPointerWhereNoTipCanShowStopsThePollingUntilItMovesOrTheControlsMove)
{
    HintedWindow window;
    HoverHints hints(window);
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
    const auto tipShown = [&]
    {
        window.keepForeground();
        return hints.hintWindow().isVisible();
    };

    window.pointerAt(window.plain, {40, 15});
    EXPECT_TRUE(hints.polling());
    ASSERT_TRUE(pumpUntil([&] { return !hints.polling(); })) << "a control without a tip leaves nothing to time";

    window.pointerAt(window.tipped, {40, 15});
    ASSERT_TRUE(hints.polling()) << "a move starts the timer again";
    ASSERT_TRUE(pumpUntil(tipShown, 10000));
    // At 30 Hz this leaves room for about three ticks, any of which could wrongly stop the timer.
    pumpFor(100);
    EXPECT_TRUE(hints.polling()) << "a shown tip keeps the timer";

    // The test's pointer events are synthetic, so the press is passed as a tick would read it.
    hints.update(over(window.tipped, {40, 15}, true), juce::Time::getMillisecondCounterHiRes());
    EXPECT_FALSE(hints.polling()) << "resting on the control just pressed";
    EXPECT_FALSE(hints.hintWindow().isVisible());
    EXPECT_EQ(hints.state().suppressedTarget, &window.tipped);

    // Moving to another control also ends the suppression of the tipped one; otherwise its tip
    // could not show after the swap below.
    window.pointerAt(window.plain, {40, 15});
    ASSERT_TRUE(pumpUntil([&] { return !hints.polling(); }));
    // The controls trade places under the resting pointer: the framework's fake move wakes the
    // hints, and the tip of the control now under the pointer shows.
    const auto plainBounds = window.plain.getBounds();
    // The pointer rests at (240, 35) in the window. After both moves that is {40, 15} inside the
    // tipped control, so the tip is due although no pointer event was sent by the test.
    window.plain.setBounds(window.tipped.getBounds());
    window.tipped.setBounds(plainBounds);
    ASSERT_TRUE(pumpUntil(tipShown, 10000));
    EXPECT_EQ(hints.state().target, &window.tipped);
}

} // namespace kestrova::tamberlin::test::hover_hints_test
