#include "ui/master/InstrumentChooser.h"

#include "ui/master/InstrumentLibraryModel.h"

namespace kestrova::tamberlin
{

InstrumentChooser::InstrumentChooser(InstrumentLibraryModel& libraryModel, juce::ComboBox& chooserBox,
                                     juce::Button& addButton, std::function<void()> changed)
    : model(libraryModel), box(chooserBox), addLaneButton(addButton), selectionChanged(std::move(changed))
{
    model.onItemsChanged = [this] { fill(); };
    box.onChange = [this] { picked(); };
    fill();
}

InstrumentChooser::~InstrumentChooser()
{
    model.onItemsChanged = nullptr;
    box.onChange = nullptr;
}

void InstrumentChooser::refreshInstrumentLibrary()
{
    model.refreshInstrumentLibrary();
}

void InstrumentChooser::recheck()
{
    model.recheckLibrary();
    if (shownRevision != model.itemsRevision())
        fill();
}

void InstrumentChooser::fill()
{
    box.clear(juce::dontSendNotification);
    for (const auto& item : model.items())
    {
        if (item.id == InstrumentLibraryModel::firstLibraryId)
            box.addSectionHeading(libraryHeading);
        box.addItem(item.text, item.id);
    }
    shownRevision = model.itemsRevision();
    shownSelection.reset();
    showSelection();
}

void InstrumentChooser::showSelection()
{
    // The box takes a user's choice at once but tells it through a change message it posts: until
    // that arrives the box holds a choice the model has not seen. Only a selection of the model's
    // that the box has not shown yet goes into the box, so a refresh before the message keeps it.
    if (shownSelection != model.selectedId())
    {
        box.setSelectedId(model.selectedId(), juce::dontSendNotification);
        shownSelection = model.selectedId();
    }
    addLaneButton.setEnabled(model.selectedId() > 0 && box.isEnabled());
}

int InstrumentChooser::selectedId() const
{
    return model.selectedId();
}

void InstrumentChooser::clearSelection()
{
    model.select(0);
    showSelection();
}

void InstrumentChooser::picked()
{
    model.select(box.getSelectedId());
    shownSelection.reset(); // the box shows what the model holds now, whether it took the choice or not
    showSelection();
    if (selectionChanged)
        selectionChanged();
}

} // namespace kestrova::tamberlin
