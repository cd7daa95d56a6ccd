#pragma once

#include "instruments/InstrumentLibrary.h"
#include "ui/seams/FileChooser.h"
#include "ui/seams/MenuPresenter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

// One item of the instrument chooser.
struct InstrumentChoice
{
    int id = 0;
    juce::String text;
};

// The master window's instrument chooser over the instrument library: the ten built-in choices
// (ids 1 to 10; id n stands for instrument profile n - 1) and every definition of the library
// (id 1000 + i for entry i), the selection kept across reloads, the library folder re-checked at
// most once a second, and the import of a definition file chosen through the file-chooser seam.
// The held definitions and the chooser's items always change together, so every library id
// names a held definition. Message thread.
class InstrumentLibraryModel
{
public:
    static constexpr int firstLibraryId = 1000;
    static constexpr int builtInCount = 10;
    static const std::array<const char*, builtInCount> builtInTexts;

    // What the model reports to its window: a status line, and an event for the activity log.
    struct Hooks
    {
        std::function<void(const juce::String& text)> showStatus;
        std::function<void(const juce::String& category, const juce::String& code)> logActivity;
    };

    // A millisecond clock; the high-resolution counter unless a test gives its own.
    using Clock = std::function<double()>;

    // Lists the library at once.
    InstrumentLibraryModel(juce::File libraryFolder, Hooks hooks, Clock clock = {});
    ~InstrumentLibraryModel();
    InstrumentLibraryModel(const InstrumentLibraryModel&) = delete;
    InstrumentLibraryModel& operator=(const InstrumentLibraryModel&) = delete;

    // Reloads the list and rebuilds the items. A selected built-in choice stays selected; a
    // selected library entry is selected again under its new id (found by its library key);
    // anything else selects nothing.
    void refreshInstrumentLibrary();
    // Runs after every rebuild of the items, so that a chooser showing them rebuilds too; set by
    // the chooser bound to the model.
    std::function<void()> onItemsChanged;

    // The timer's re-check: acts at most once a second, and refreshes when any library of the
    // process imported a definition since, or when the folder's modification time changed.
    // Returns whether it refreshed.
    bool recheckLibrary();

    // The items in chooser order, and the library entries they name.
    std::vector<InstrumentChoice> items() const;
    const std::vector<InstrumentDefinition>& libraryDefinitions() const noexcept { return definitions; }
    // Revision of the items: raised by every refresh.
    int itemsRevision() const noexcept { return revision; }

    // The selection: 0 for none. select refuses (returns false, keeps the selection) an id that
    // names no item.
    int selectedId() const noexcept { return selected; }
    bool select(int id);
    bool canAddLane() const noexcept { return selected > 0; }
    // What the selection stands for: a built-in profile index or a held definition.
    std::optional<int> selectedProfileIndex() const;
    const InstrumentDefinition* selectedDefinition() const;

    // The chooser as a pop-up menu (the selection ticked, the library under its heading), shown
    // through the presenter. A choice selects the item it named; a choice made after the items
    // were rebuilt, or after the model was gone, is dropped. chosen runs after a selection.
    juce::PopupMenu chooserMenu() const;
    void showChooser(ui::MenuPresenter& menus, juce::Component& attachedTo, std::function<void()> chosen = {});

    // Imports one file into the library, logs "definition imported", refreshes and shows
    // "<name> is available in the instrument list."; the selection does not change. Throws the
    // library's std::runtime_error and changes nothing when the file is refused.
    InstrumentDefinition importInstrumentDefinition(const juce::File& file);

    // Opens the definition file chooser; nothing while one is open. On a chosen file imports it;
    // a refusal is logged as "definition rejected" and shown as "Instrument JSON: " and its
    // reason. The chooser counts as open until a posted call after its completion (cancel
    // included).
    void chooseInstrumentDefinition(ui::FileChooser& files);
    bool isChoosingDefinition() const noexcept { return choosing; }

    const juce::File& folder() const noexcept { return library.folder(); }

private:
    double now() const;
    std::optional<std::filesystem::file_time_type> folderTime() const;
    void definitionChosen(const std::optional<juce::File>& file);

    InstrumentLibrary library;
    Hooks hooks;
    Clock clock;
    std::vector<InstrumentDefinition> definitions;
    // The folder's modification time at the last listing, to the file system's own resolution
    // (the framework's is whole seconds here, which would miss a file added within the second of
    // a listing); none while the folder is missing.
    std::optional<std::filesystem::file_time_type> libraryFolderTime;
    int libraryChangeCount = 0;
    double lastLibraryCheckMs = 0.0;
    int selected = 0;
    int revision = 0;
    bool choosing = false;
    // Callbacks that may outlive the model hold this weakly and do nothing once it is gone.
    std::shared_ptr<InstrumentLibraryModel*> alive;
};

} // namespace kestrova::tamberlin
