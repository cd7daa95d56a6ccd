#include "ui/seams/MenuPresenter.h"

namespace kestrova::tamberlin::ui
{

void JuceMenuPresenter::show(const juce::PopupMenu& menu, juce::Component& attachedTo, std::function<void(int)> chosen)
{
    auto shown = menu;
    shown.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&attachedTo).withMousePosition(),
                        [chosen = std::move(chosen)](int item)
                        {
                            if (chosen)
                                chosen(item);
                        });
}

} // namespace kestrova::tamberlin::ui
