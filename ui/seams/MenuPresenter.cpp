#include "ui/seams/MenuPresenter.h"

namespace kestrova::tamberlin::ui
{

void JuceMenuPresenter::show(const juce::PopupMenu& menu, juce::Component& attachedTo, std::function<void(int)> chosen)
{
    showHighlighting(menu, 0, attachedTo, std::move(chosen));
}

void JuceMenuPresenter::showHighlighting(const juce::PopupMenu& menu, int highlightedItem, juce::Component& attachedTo,
                                         std::function<void(int)> chosen)
{
    auto shown = menu;
    // Drawn with the look of the window it opens over, as the framework's combo boxes draw their
    // menus: that look has what the menu and its submenus covered repainted once they close.
    shown.setLookAndFeel(&attachedTo.getLookAndFeel());
    auto options = juce::PopupMenu::Options().withTargetComponent(&attachedTo).withMousePosition();
    if (highlightedItem != 0)
        options = options.withInitiallySelectedItem(highlightedItem);
    shown.showMenuAsync(options,
                        [chosen = std::move(chosen)](int item)
                        {
                            if (chosen)
                                chosen(item);
                        });
}

} // namespace kestrova::tamberlin::ui
