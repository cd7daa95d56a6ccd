/*
 * Holds the selectable instruments, a fixed set of built-ins followed by the definitions of a
 * library folder, and the current selection. An id of 0 means no selection, 1 to builtInCount are
 * the built-ins, and library entries count up from firstLibraryId in list order, so a library id
 * holds only within one revision. refreshInstrumentLibrary starts each new revision; the
 * constructor, an import and a re-check that sees a change run it. Answers from menus and file
 * choosers come back through callbacks that hold the model weakly.
 */
#include "ui/master/InstrumentLibraryModel.h"

namespace kestrova::tamberlin
{
namespace
{

// Runs the action on the model while it exists.
template <typename Action> auto whileModelAlive(const std::shared_ptr<InstrumentLibraryModel*>& alive, Action action)
{
    // Only a weak reference travels with the callback, so a pending answer does not keep the token
    // alive; once the token is gone, lock gives null and the answer is dropped.
    return [weak = std::weak_ptr<InstrumentLibraryModel*>(alive), action = std::move(action)](auto&&... arguments)
    {
        if (const auto model = weak.lock())
            action(**model, std::forward<decltype(arguments)>(arguments)...);
    };
}

juce::String nameOf(const InstrumentDefinition& definition)
{
    return juce::String::fromUTF8(definition.name.c_str());
}

} // namespace

// The order fixes the ids: the text at index k gets id k + 1 and profile index k, so reordering
// changes what a selection stands for.
const std::array<const char*, InstrumentLibraryModel::builtInCount> InstrumentLibraryModel::builtInTexts{
    "Elektron Analog Rytm",         "Roland Cloud TB-303", "Roland Cloud TR-606",
    "Roland Cloud TR-707",          "Roland Cloud TR-727", "Roland Cloud TR-808",
    "Roland Cloud TR-909",          "Roland Cloud CR-78",  "Korg SQ-1",
    "Arturia BeatStep Pro (3 rows)"};

InstrumentLibraryModel::InstrumentLibraryModel(juce::File libraryFolder, Hooks modelHooks, Clock millisecondClock)
    : library(std::move(libraryFolder)), hooks(std::move(modelHooks)), clock(std::move(millisecondClock)),
      alive(std::make_shared<InstrumentLibraryModel*>(this))
{
    refreshInstrumentLibrary();
}

InstrumentLibraryModel::~InstrumentLibraryModel() = default;

double InstrumentLibraryModel::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

std::optional<std::filesystem::file_time_type> InstrumentLibraryModel::folderTime() const
{
    const auto name = library.folder().getFullPathName();
#if JUCE_WINDOWS
    const std::filesystem::path path(name.toWideCharPointer());
#else
    const std::filesystem::path path(name.toStdString()); // the UTF-8 bytes the file system holds
#endif
    // With an error code, an unreadable or missing folder gives no time instead of an exception,
    // and two such results compare equal, so they cause no refresh.
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    return time;
}

void InstrumentLibraryModel::refreshInstrumentLibrary()
{
    // The key is copied before list() replaces the definitions, because selectedDefinition points
    // into that vector and the entry may come back at another index.
    std::optional<juce::String> rememberedKey;
    if (const auto* definition = selectedDefinition())
        rememberedKey = definition->libraryKey();
    const int remembered = selected;

    // Both marks are taken before the folder is read, so a change that moves either of them during
    // list() is noticed at the next check.
    libraryFolderTime = folderTime();
    libraryChangeCount = InstrumentLibrary::changeCount();
    definitions = library.list();
    ++revision;

    // The selection stays 0 when the remembered entry is gone. If the second entry was selected
    // and the first is removed, its key is found at index 0 and the selection moves from
    // firstLibraryId + 1 to firstLibraryId.
    selected = 0;
    if (remembered > 0 && remembered <= builtInCount)
        selected = remembered;
    else if (rememberedKey)
        for (size_t i = 0; i < definitions.size(); ++i)
            if (definitions[i].libraryKey() == *rememberedKey)
                selected = firstLibraryId + static_cast<int>(i);
    // Called last, because the listener may read the items, revision and selection, which agree
    // only now.
    if (onItemsChanged)
        onItemsChanged();
}

bool InstrumentLibraryModel::recheckLibrary()
{
    const auto time = now();
    // After a check at 5000 ms, one at 6000 is skipped and one at 6001 runs. Checks that find no
    // change also restart the second.
    if (time - lastLibraryCheckMs <= 1000.0)
        return false;
    lastLibraryCheckMs = time;
    if (InstrumentLibrary::changeCount() == libraryChangeCount && folderTime() == libraryFolderTime)
        return false;
    refreshInstrumentLibrary();
    return true;
}

std::vector<InstrumentChoice> InstrumentLibraryModel::items() const
{
    std::vector<InstrumentChoice> choices;
    for (int k = 0; k < builtInCount; ++k)
        choices.push_back({k + 1, builtInTexts[static_cast<size_t>(k)]});
    for (size_t i = 0; i < definitions.size(); ++i)
        choices.push_back({firstLibraryId + static_cast<int>(i),
                           nameOf(definitions[i]) + " (rev " + juce::String(definitions[i].revision) + ")"});
    return choices;
}

bool InstrumentLibraryModel::select(int id)
{
    // 0 passes as well, which is how a selection is cleared. A refused id leaves the selection as
    // it was.
    const bool builtIn = id >= 0 && id <= builtInCount;
    const bool entry = id >= firstLibraryId && id - firstLibraryId < static_cast<int>(definitions.size());
    if (!builtIn && !entry)
        return false;
    selected = id;
    return true;
}

std::optional<int> InstrumentLibraryModel::selectedProfileIndex() const
{
    if (selected > 0 && selected <= builtInCount)
        return selected - 1;
    return std::nullopt;
}

const InstrumentDefinition* InstrumentLibraryModel::selectedDefinition() const
{
    const int entry = selected - firstLibraryId;
    if (entry < 0 || entry >= static_cast<int>(definitions.size()))
        return nullptr;
    // Points into definitions, so the next refresh invalidates it.
    return &definitions[static_cast<size_t>(entry)];
}

juce::PopupMenu InstrumentLibraryModel::chooserMenu() const
{
    juce::PopupMenu menu;
    for (const auto& choice : items())
    {
        if (choice.id == firstLibraryId)
            menu.addSectionHeader("Instrument library");
        menu.addItem(choice.id, choice.text, true, choice.id == selected);
    }
    return menu;
}

void InstrumentLibraryModel::showChooser(ui::MenuPresenter& menus, juce::Component& attachedTo,
                                         std::function<void()> chosen)
{
    // The menu may answer after a refresh, when the same id can stand for another entry, so an
    // answer for an older revision is dropped. Id 0 is a dismissed menu and must not reach select,
    // which would clear the selection.
    menus.show(chooserMenu(), attachedTo,
               whileModelAlive(alive,
                               [openedFor = revision, chosen = std::move(chosen)](InstrumentLibraryModel& model, int id)
                               {
                                   if (id == 0 || model.revision != openedFor || !model.select(id))
                                       return;
                                   if (chosen)
                                       chosen();
                               }));
}

InstrumentDefinition InstrumentLibraryModel::importInstrumentDefinition(const juce::File& file)
{
    // If the import throws, nothing below runs: the list stays as it was and the caller reports
    // the refusal.
    auto definition = library.importFile(file);
    if (hooks.logActivity)
        hooks.logActivity("instrument library", "definition imported");
    refreshInstrumentLibrary();
    if (hooks.showStatus)
        hooks.showStatus(nameOf(definition) + " is available in the instrument list.");
    return definition;
}

void InstrumentLibraryModel::chooseInstrumentDefinition(ui::FileChooser& files)
{
    // One file request at a time; further calls are ignored until definitionChosen has released
    // the flag.
    if (choosing)
        return;
    choosing = true;
    ui::FileRequest request;
    request.mode = ui::FileRequest::Mode::open;
    request.title = "Import Quillmarch instrument definition";
    request.patterns = "*.json";
    files.choose(request, whileModelAlive(alive, [](InstrumentLibraryModel& model, std::optional<juce::File> file)
                                          { model.definitionChosen(file); }));
}

void InstrumentLibraryModel::definitionChosen(const std::optional<juce::File>& file)
{
    if (file)
    {
        try
        {
            importInstrumentDefinition(*file);
        }
        catch (const std::runtime_error& refusal)
        {
            if (hooks.logActivity)
                hooks.logActivity("instrument library", "definition rejected");
            if (hooks.showStatus)
                hooks.showStatus("Instrument JSON: " + juce::String::fromUTF8(refusal.what()));
        }
    }
    // The flag is released in a later message, also when no file was picked, so a request made
    // while this answer is still being handled is ignored.
    juce::MessageManager::callAsync(
        whileModelAlive(alive, [](InstrumentLibraryModel& model) { model.choosing = false; }));
}

} // namespace kestrova::tamberlin
