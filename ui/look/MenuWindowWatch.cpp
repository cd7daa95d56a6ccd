/*
 * Remembers each open menu window with the screen area it last covered, and repaints that area on
 * the process's other desktop windows once the menu hides or is deleted. watch() adds the entry
 * and registers the listener; the callbacks then keep the area current, use it and drop the entry.
 */
#include "ui/look/MenuWindowWatch.h"

#include <algorithm>

namespace kestrova::tamberlin::ui
{

MenuWindowWatch::~MenuWindowWatch()
{
    for (auto& [menu, area] : menus)
    {
        menu->removeComponentListener(this);
        menu->setLookAndFeel(nullptr);
    }
}

void MenuWindowWatch::watch(juce::Component& menuWindow)
{
    // One entry per menu: areaOf finds only the first, so the area of a second would go stale.
    if (areaOf(menuWindow) != nullptr)
        return;
    menus.emplace_back(&menuWindow, menuWindow.getScreenBounds());
    menuWindow.addComponentListener(this);
}

juce::Rectangle<int>* MenuWindowWatch::areaOf(juce::Component& menu)
{
    const auto found =
        std::find_if(menus.begin(), menus.end(), [&menu](const auto& entry) { return entry.first == &menu; });
    return found != menus.end() ? &found->second : nullptr;
}

void MenuWindowWatch::componentMovedOrResized(juce::Component& menu, bool, bool)
{
    // What it covered before the move is repainted by the expose events the move brings, which
    // the framework handles as they come; only a closing menu's wait.
    if (auto* area = areaOf(menu))
        *area = menu.getScreenBounds();
}

void MenuWindowWatch::componentVisibilityChanged(juce::Component& menu)
{
    if (!menu.isVisible())
        repaintUnder(menu);
}

void MenuWindowWatch::componentBeingDeleted(juce::Component& menu)
{
    // Must come before the erase, as repaintUnder looks the area up in menus.
    repaintUnder(menu);
    menu.removeComponentListener(this);
    menus.erase(std::remove_if(menus.begin(), menus.end(), [&menu](const auto& entry) { return entry.first == &menu; }),
                menus.end());
}

void MenuWindowWatch::repaintUnder(juce::Component& menu)
{
    const auto* area = areaOf(menu);
    if (area == nullptr || area->isEmpty())
        return;
    auto& desktop = juce::Desktop::getInstance();
    for (int index = 0; index < desktop.getNumComponents(); ++index)
    {
        auto* window = desktop.getComponent(index);
        if (window == &menu || !window->isVisible())
            continue;
        // The null source means screen coordinates. A menu at (450, 350) sized 100 by 200 over an
        // unscaled window at (100, 100) sized 400 by 300 gives (350, 250) sized 50 by 50.
        const auto covered = window->getLocalArea(nullptr, *area).getIntersection(window->getLocalBounds());
        if (!covered.isEmpty())
            window->repaint(covered);
    }
}

} // namespace kestrova::tamberlin::ui
