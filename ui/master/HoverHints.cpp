#include "ui/master/HoverHints.h"

namespace kestrova::tamberlin::ui
{
namespace
{
bool within(juce::Point<float> a, juce::Point<float> b)
{
    return a.getDistanceFrom(b) <= HoverDwell::radius;
}
} // namespace

bool HoverDwell::ready(const juce::Component* component, const juce::String& tip, juce::Point<float> point, double now,
                       bool suppressed)
{
    if (component == nullptr || tip.isEmpty())
    {
        clear();
        return false;
    }
    if (suppressed)
    {
        suppress(component, point);
        return false;
    }
    if (suppressedTarget != nullptr)
    {
        if (component == suppressedTarget && within(point, suppressedAt))
            return false;
        suppressedTarget = nullptr;
    }
    if (component != target || tip != text || !within(point, origin))
    {
        target = component;
        text = tip;
        origin = point;
        since = now;
        return false;
    }
    return now - since >= dwellMs;
}

void HoverDwell::clear()
{
    target = nullptr;
    text.clear();
    suppressedTarget = nullptr;
}

void HoverDwell::suppress(const juce::Component* component, juce::Point<float> point)
{
    target = nullptr;
    text.clear();
    suppressedTarget = component;
    suppressedAt = point;
}

HoverHints::Window::Window(juce::Component& parent) : juce::TooltipWindow(&parent, 1000000000)
{
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
    // The framework polls for tips of its own: the window's timer (8 Hz) and, for the global
    // mouse listener the window adds, the desktop's (10 Hz), each asking the X server where the
    // pointer is. They can find no tip here (getTipFor gives none), and the hints hide a tip
    // they showed on every press, wheel and tick away from the watched tree, so both are
    // stopped. The cast reaches the window's private timer base.
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    ((juce::Timer*)this)->stopTimer();
}

juce::String HoverHints::Window::getTipFor(juce::Component&)
{
    return {};
}

juce::String HoverHints::Window::frameworkTipFor(juce::Component& component)
{
    return juce::TooltipWindow::getTipFor(component);
}

HoverHints::HoverHints(juce::Component& componentToWatch) : watched(componentToWatch), window(componentToWatch)
{
    dwell.clear();
    watched.addMouseListener(this, true);
    startTimerHz(30);
}

HoverHints::~HoverHints()
{
    stopTimer();
    watched.removeMouseListener(this);
}

void HoverHints::timerCallback()
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    Pointer pointer;
    pointer.under = source.getComponentUnderMouse();
    pointer.touch = source.isTouch();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (!watches(pointer.under))
    {
        // The pointer is elsewhere: nothing to poll until it enters the tree again.
        update(pointer, now);
        return;
    }
    // The pointer's position and the buttons held are asked of the windowing system (a round
    // trip to the X server each) only where they decide something: where a tip may show.
    if (!pointer.touch && mayHaveTip(*pointer.under))
    {
        pointer.screen = source.getScreenPosition();
        pointer.suppressed = source.isDragging() ||
                             juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown() ||
                             juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::escapeKey);
    }
    update(pointer, now);
}

bool HoverHints::watches(const juce::Component* under) const
{
    return under != nullptr && (under == &watched || watched.isParentOf(under));
}

juce::String HoverHints::tipAt(juce::Component& under, juce::Point<float> screen)
{
    const auto over = tipOver(under, screen);
    return over.isNotEmpty() ? over : enclosingTip(under);
}

juce::String HoverHints::tipOver(juce::Component& under, juce::Point<float> screen)
{
    // The component under the pointer is the deepest one that takes clicks there, so whatever
    // of its descendants lies at the point lets clicks through; the topmost is drawn last.
    juce::String tip;
    auto* level = &under;
    for (;;)
    {
        const auto local = level->getLocalPoint(nullptr, screen);
        juce::Component* next = nullptr;
        for (int i = level->getNumChildComponents(); --i >= 0;)
        {
            auto* child = level->getChildComponent(i);
            if (child != &window && child->isVisible() && child->getBounds().toFloat().contains(local))
            {
                next = child;
                break;
            }
        }
        if (next == nullptr)
            return tip;
        const auto own = window.frameworkTipFor(*next);
        if (own.isNotEmpty())
            tip = own;
        level = next;
    }
}

juce::String HoverHints::enclosingTip(juce::Component& under)
{
    for (auto* component = &under; component != nullptr; component = component->getParentComponent())
    {
        const auto tip = window.frameworkTipFor(*component);
        if (tip.isNotEmpty() || component == &watched)
            return tip;
    }
    return {};
}

bool HoverHints::mayHaveTip(juce::Component& under)
{
    if (enclosingTip(under).isNotEmpty())
        return true;
    for (auto* child : under.getChildren())
        if (child != &window && child->isVisible())
            return true;
    return false;
}

void HoverHints::update(const Pointer& pointer, double now)
{
    auto* under = pointer.under;
    // Whether the watched component is showing asks the X server whether its window is
    // minimised, so it is asked last, where a tip could show: without a tip the dwell ends
    // either way.
    const auto tip = !pointer.touch && watches(under) ? tipAt(*under, pointer.screen) : juce::String();
    if (tip.isNotEmpty() && watched.isShowing())
    {
        if (dwell.ready(under, tip, pointer.screen, now, pointer.suppressed))
        {
            if (!window.isVisible())
                window.displayTip(pointer.screen.roundToInt(), tip);
        }
        else
        {
            hide();
        }
    }
    else
    {
        dwell.clear();
        hide();
    }
    // With no dwell running and no tip shown (the pointer is elsewhere, rests where there is no
    // tip, or on the control just pressed) there is nothing to time: the hints wait for the
    // pointer's next event, a move or the fake move the framework sends when the components
    // under a resting pointer change.
    if (dwell.target == nullptr && !window.isVisible())
        stopTimer();
}

void HoverHints::hide()
{
    window.hideTip();
}

void HoverHints::suppressAt(const juce::MouseEvent& event)
{
    hide();
    dwell.suppress(event.eventComponent, event.getScreenPosition().toFloat());
}

void HoverHints::mouseDown(const juce::MouseEvent& event)
{
    suppressAt(event);
}

void HoverHints::mouseDrag(const juce::MouseEvent& event)
{
    suppressAt(event);
}

void HoverHints::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails&)
{
    suppressAt(event);
}

void HoverHints::mouseExit(const juce::MouseEvent&)
{
    dwell.clear();
    hide();
}

void HoverHints::mouseEnter(const juce::MouseEvent&)
{
    if (!isTimerRunning())
        startTimerHz(30);
}

void HoverHints::mouseMove(const juce::MouseEvent& event)
{
    if (!isTimerRunning())
        startTimerHz(30);
    const auto point = event.getScreenPosition().toFloat();
    if (event.eventComponent == dwell.suppressedTarget && within(point, dwell.suppressedAt))
        return;
    if (event.eventComponent == dwell.target && within(point, dwell.origin))
        return;
    dwell.clear();
    hide();
}

} // namespace kestrova::tamberlin::ui
