/*
 * Keeps a combo box and a button in step with the instrument library model. Rebuilds of the model
 * arrive through onItemsChanged and lead to fill; a user's choice arrives through the box's
 * onChange and leads to picked, which hands the id to the model and then shows what the model
 * holds. Both callbacks capture this, so the destructor clears them.
 */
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
    // A refresh inside recheckLibrary has normally run fill through onItemsChanged already, which
    // leaves the revisions equal and avoids a second rebuild.
    if (shownRevision != model.itemsRevision())
        fill();
}

void InstrumentChooser::fill()
{
    box.clear(juce::dontSendNotification);
    for (const auto& item : model.items())
    {
        // The heading goes in just before the first library item, so an empty library shows none.
        if (item.id == InstrumentLibraryModel::firstLibraryId)
            box.addSectionHeading(libraryHeading);
        box.addItem(item.text, item.id);
    }
    shownRevision = model.itemsRevision();
    // Clearing the box also emptied its selection, so an unchanged id must be written again.
    shownSelection.forget();
    showSelection();
}

void InstrumentChooser::showSelection()
{
    // A choice the box took and has yet to report stays until the model's selection changes.
    shownSelection.show(model.selectedId());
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
    shownSelection.forget(); // the box shows what the model holds now, whether it took the choice or not
    showSelection();
    if (selectionChanged)
        selectionChanged();
}

} // namespace kestrova::tamberlin
