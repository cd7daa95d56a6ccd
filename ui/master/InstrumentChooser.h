#pragma once

#include "ui/look/ShownChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrova::tamberlin
{
class InstrumentLibraryModel;

// Binds the master window's instrument chooser box and its Add lane button to the instrument
// library model: the box shows the model's items (the library under its heading) with the
// model's selection, and is rebuilt whenever the model's items are; a user's pick selects the
// item in the model; Add lane is enabled exactly while an item is selected and the box is
// enabled. The model, the box and the button outlive the binding. Message thread.
class InstrumentChooser
{
public:
    static constexpr const char* libraryHeading = "Instrument library";

    // selectionChanged runs after the user picked an item (the window runs its timer tick).
    InstrumentChooser(InstrumentLibraryModel& model, juce::ComboBox& box, juce::Button& addLaneButton,
                      std::function<void()> selectionChanged = {});
    ~InstrumentChooser();
    InstrumentChooser(const InstrumentChooser&) = delete;
    InstrumentChooser& operator=(const InstrumentChooser&) = delete;

    // Reloads the library and rebuilds the box, keeping the selection.
    void refreshInstrumentLibrary();
    // The timer's re-check of the library (at most once a second); rebuilds the box when the
    // model refreshed.
    void recheck();
    // Shows a change of the model's selection (a choice the box took and has yet to report is
    // kept), and enables Add lane to match the model and the box's own state (the window calls it
    // after it enabled or disabled the box).
    void showSelection();
    // The chooser id shown, 0 for none; clearing selects nothing, without notification.
    int selectedId() const;
    void clearSelection();

private:
    void fill();
    void picked();

    InstrumentLibraryModel& model;
    juce::ComboBox& box;
    juce::Button& addLaneButton;
    std::function<void()> selectionChanged;
    int shownRevision = -1;
    // The model's selection last put into the box; forgotten when the box is filled anew.
    ui::ShownChoice shownSelection{box};
};

} // namespace kestrova::tamberlin
