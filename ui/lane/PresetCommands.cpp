/*
 * Turns the item ids of the preset box into configurations, hands those to the lane and keeps the
 * one the lane's settings are compared with. A list rebuild stores the files beside the items, and
 * a later load finds its file through that stored order, so both must come from the same rebuild.
 * A load goes to the lane first and changes the comparison base only once the lane has accepted
 * it. Saving runs the other way round: the file is written first, so a refusal by the lane
 * afterwards still leaves a saved preset.
 */
#include "ui/lane/PresetCommands.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"
#include "instruments/InstrumentProfile.h"

#include <stdexcept>

namespace kestrova::tamberlin
{

namespace
{
// The profile with three built-in setups and its own channel, lead and notes; the other profiles
// share a two-item list.
constexpr int rytmProfile = 0;
constexpr const char* choosePrompt = "Choose configuration...";

juce::String displayName(int profileIndex)
{
    const auto name = profileAt(profileIndex).name;
    return juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
}

// Instruments whose built-in setups send directly: those that only take clock and transport, and
// the BeatStep Pro rows.
bool directByDefault(int profileIndex)
{
    const auto& profile = profileAt(profileIndex);
    return profile.transportOnly() || profile.bsp();
}
} // namespace

// Calls no hook and builds no list: listProfile stays -1 and the items stay empty until a first
// rebuild, for instance through refreshConfigurations.
PresetCommands::PresetCommands(Lane& presetLane, juce::File presetsFolder, Hooks editorHooks)
    : lane(presetLane), folder(std::move(presetsFolder)), hooks(std::move(editorHooks))
{
    loaded = lane.texts().configuration();
    // The preset this configuration came from, when it is still there, is the better base: it
    // holds the texts and settings as they were saved.
    if (const auto file = folder.fileFor(loaded.name); file && file->existsAsFile())
    {
        try
        {
            loaded = PresetFolder::read(*file);
        }
        catch (const std::exception&)
        {
        }
    }
}

juce::String PresetCommands::setupNotesReminder(int profileIndex)
{
    const auto& profile = profileAt(profileIndex);
    if (profileIndex == rytmProfile)
        return "External setup reminder saved with the preset. Apply Rytm, Overbridge and Live settings manually.";
    if (profile.transportOnly())
        return "External setup reminder saved with the preset. Apply SQ-1 hardware and Live settings manually.";
    if (profile.bsp())
        return "External setup reminder saved with the preset. Apply BSP receive-channel, clock and Live settings "
               "manually.";
    return "External setup reminder saved with the preset. Apply Roland instrument and Live settings manually.";
}

// Id 3 stands for a delayed start in both lists, which is why the shorter one leaves out 2;
// builtInConfiguration relies on this when it tests itemId == 3.
std::vector<PresetCommands::Item> PresetCommands::builtInItems(int profileIndex)
{
    if (profileIndex == rytmProfile)
        return {{1, "Start with Ableton (Overbridge)"},
                {2, "Via Live MIDI track"},
                {3, "Start after intro (device clock)"}};
    return {{1, "Start with Ableton"}, {3, "Start when cued"}};
}

void PresetCommands::rebuildList()
{
    listProfile = lane.status().profileIndex;
    items = builtInItems(listProfile);
    reminder = setupNotesReminder(listProfile);
    files = folder.list();
    // Ids follow the order of files: the third file gets 102, and chosenConfiguration takes 100
    // off again to reach index 2. Changing files without items would make an id load the wrong
    // preset.
    for (int i = 0; i < files.size(); ++i)
        items.push_back({savedItemBase + i, "Saved: " + files.getReference(i).getFileNameWithoutExtension()});
}

void PresetCommands::listChanged()
{
    if (hooks.showPresetList)
        hooks.showPresetList();
}

void PresetCommands::refreshConfigurations()
{
    rebuildList();
    // Set before listChanged, because the hook reads it through presetBoxText().
    boxText = choosePrompt;
    listChanged();
}

// Starts from the lane's present settings, so whatever is not set here, such as the profile index,
// carries over. An id the instrument does not offer throws, which loadPreset turns into its "Not
// loaded" message.
Configuration PresetCommands::builtInConfiguration(int itemId) const
{
    auto configuration = lane.texts().configuration();
    const int profile = configuration.profileIndex;
    if (profile == rytmProfile)
    {
        if (itemId < 1 || itemId > 3)
            throw std::runtime_error("Choose a configuration for the selected instrument.");
        // Id 1 gives an immediate start with direct on, id 2 an immediate start with direct off,
        // id 3 a delayed start with direct on.
        configuration.delayedStart = itemId == 3;
        configuration.direct = itemId != 2;
        configuration.channel = 16;
        configuration.lead = 1.0;
        switch (itemId)
        {
        case 1:
            configuration.name = "Start with Ableton (Overbridge)";
            configuration.notes = "Overbridge: Clock + Transport. Live MIDI output Sync: Off. Direct MIDI sends "
                                  "pattern changes; Overbridge supplies transport.";
            break;
        case 2:
            configuration.name = "Via Live MIDI track";
            configuration.notes = "Route this VST3 MIDI output through a receiving MIDI track to the Rytm. Use one "
                                  "clock/transport source. Live clip Read/Write uses the bridge with either output "
                                  "mode.";
            break;
        default:
            // Differs from the item's text: choosing "Start after intro (device clock)" reports
            // "Loaded: Delayed Rytm entry. Check external sync settings."
            configuration.name = "Delayed Rytm entry";
            configuration.notes = "Overbridge: No Sync. Live MIDI output Sync: Off. Rytm Clock Receive + Transport "
                                  "Receive: On. Direct MIDI owns clock/Start/Stop.";
            break;
        }
        return configuration;
    }

    if (itemId != 1 && itemId != 3)
        throw std::runtime_error("Choose a configuration for the selected instrument.");
    configuration.delayedStart = itemId == 3;
    configuration.direct = directByDefault(profile);
    configuration.lead = 0.0;
    configuration.name =
        displayName(profile) + (configuration.delayedStart ? " - Start when cued" : " - Start with Ableton");
    configuration.notes = Configuration::defaultNotes(profile);
    return configuration;
}

Configuration PresetCommands::chosenConfiguration(int itemId) const
{
    // Ids 4 to 99 belong to neither list, so builtInConfiguration refuses them.
    if (itemId < savedItemBase)
        return builtInConfiguration(itemId);
    // An index outside the list names a file that does not exist, which reads as no preset.
    const int index = itemId - savedItemBase;
    return PresetFolder::read(index < files.size() ? files.getReference(index) : juce::File());
}

void PresetCommands::applyProfileUI(const Configuration& configuration)
{
    lane.commands().applyConfiguration(configuration);
    if (hooks.showConfiguration)
        hooks.showConfiguration(configuration);
    // The configuration may have moved the lane to another instrument, for which the listed
    // built-in setups no longer hold. With no list built yet, listProfile is -1 and the first
    // accepted configuration builds it here.
    if (listProfile != lane.status().profileIndex)
        refreshConfigurations();
}

PresetCommands::Outcome PresetCommands::loadPreset(int itemId)
{
    if (itemId <= 0)
        return Outcome::nothing;
    try
    {
        // The whole configuration is read and checked before the lane sees any of it.
        const auto configuration = chosenConfiguration(itemId);
        applyProfileUI(configuration);
        // Reached only after the lane accepted. The hooks have already run by now, so one that
        // reads loadedConfiguration() still sees the former base.
        loaded = configuration;
        message = "Loaded: " + configuration.name + ". Check external sync settings.";
        return Outcome::done;
    }
    catch (const std::exception& error)
    {
        message = "Not loaded: " + juce::String(error.what());
        return Outcome::refused;
    }
}

PresetCommands::Outcome PresetCommands::savePreset(const juce::String& nameText, const juce::String& notesText)
{
    Configuration configuration;
    try
    {
        configuration = lane.texts().configuration();
        // During an update nameText is ignored, which is why updatePreset can pass an empty one.
        configuration.name = overwriting ? loaded.name : nameText.trim();
        configuration.notes = notesText;
        folder.save(configuration, overwriting);
    }
    catch (const std::exception& error)
    {
        message = "Not saved: " + juce::String(error.what());
        return Outcome::refused;
    }

    // The file is written now, whatever the lane makes of the settings, so the name field and
    // the list show it.
    if (hooks.showSavedName)
        hooks.showSavedName(configuration.name);
    const auto saved = "Saved: " + configuration.name;
    auto outcome = Outcome::done;
    // Has its own try because the file is already written: a refusal here must not read "Not
    // saved", and the list is rebuilt either way.
    try
    {
        // Goes to the lane directly instead of through applyProfileUI, so showConfiguration does
        // not run after a save.
        lane.commands().applyConfiguration(configuration);
        loaded = configuration;
        message = saved;
    }
    catch (const std::exception& error)
    {
        message = saved + ". The lane was not changed: " + juce::String(error.what());
        outcome = Outcome::refused;
    }
    rebuildList();
    // refreshConfigurations would put the choose prompt here, so the save rebuilds the list itself
    // and shows the saved name, even when the lane refused.
    boxText = saved;
    listChanged();
    return outcome;
}

PresetCommands::Outcome PresetCommands::updatePreset(const juce::String& notesText)
{
    // Steers savePreset twice: it picks the loaded preset's name and lets the folder replace an
    // existing file.
    overwriting = true;
    const auto outcome = savePreset({}, notesText);
    overwriting = false;
    return outcome;
}

PresetCommands::Outcome PresetCommands::revertPreset()
{
    try
    {
        // Success leaves configMessage with its previous text and the base unchanged.
        applyProfileUI(loaded);
        return Outcome::done;
    }
    catch (const std::exception& error)
    {
        message = error.what();
        return Outcome::refused;
    }
}

void PresetCommands::takeLaneConfigurationAsBase()
{
    // Unlike the constructor, this does not look for a preset file of the same name.
    loaded = lane.texts().configuration();
}

} // namespace kestrova::tamberlin
