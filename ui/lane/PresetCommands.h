#pragma once

#include "instruments/Configuration.h"
#include "ui/lane/PresetFolder.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kestrova::tamberlin
{
class Lane;

// The lane editor's configuration commands: the preset list of the lane's instrument, loading a
// saved or built-in configuration into the lane, saving the lane's settings as a preset,
// updating the loaded preset and reverting to it. It keeps the configuration the lane's settings
// are compared with (loadedConfiguration) and the section's action message (configMessage); the
// editor's controls call one operation each and show the state through the accessors and the
// hooks. A refusal is never thrown out of a command: its text goes into configMessage and the
// lane stays as it was. Message thread.
class PresetCommands
{
public:
    // What a command did. `refused`: configMessage holds the reason, which the editor shows at
    // once.
    enum class Outcome
    {
        nothing, // no item was chosen
        done,
        refused
    };

    // One entry of the preset box: the built-in setups (ids 1 to 3) and "Saved: " + the file name
    // of presetFiles()[id - savedItemBase] without its extension.
    struct Item
    {
        int id = 0;
        juce::String text;
    };
    static constexpr int savedItemBase = 100;

    // The editor's parts that follow a command (each may be empty).
    struct Hooks
    {
        // The lane took this configuration (a load or a revert): show its routing, start mode,
        // device, ports, name and notes in the controls, without change messages.
        std::function<void(const Configuration&)> showConfiguration;
        // The preset list was rebuilt: fill the preset box from presetItems(), show
        // presetBoxText() with no item selected and give the notes editor the tooltip
        // setupNotesReminder().
        std::function<void()> showPresetList;
        // A save wrote the preset under this name (trimmed, or the loaded preset's for an
        // update): show it in the name field, without change messages.
        std::function<void(const juce::String&)> showSavedName;
    };

    // The comparison base starts as the lane's configuration or, when the preset file of its name
    // holds a valid preset, as that preset; a file that cannot be read leaves the lane's own.
    PresetCommands(Lane& lane, juce::File presetsFolder, Hooks hooks = {});

    // "Refresh configs": rebuilds the list for the lane's instrument from the folder as it is now.
    void refreshConfigurations();

    // The preset box's change: loads the chosen item (0: none) into the lane. "Loaded: <name>.
    // Check external sync settings." or "Not loaded: <reason>".
    Outcome loadPreset(int itemId);

    // "Save as new...": the lane's settings under the trimmed name, with the notes, as a new
    // preset, then applied to the lane. "Saved: <name>" or "Not saved: <reason>"; when the file
    // was written but the lane refused the settings, "Saved: <name>. The lane was not changed:
    // <reason>" (refused, the comparison base unchanged).
    Outcome savePreset(const juce::String& nameText, const juce::String& notesText);

    // "Update preset": the save under the loaded configuration's name, replacing that preset
    // after copying it to "<file name>.previous".
    Outcome updatePreset(const juce::String& notesText);

    // "Revert": applies the comparison base to the lane; a refusal's text becomes configMessage.
    Outcome revertPreset();

    // Applies a configuration to the lane and then to the controls (Hooks::showConfiguration);
    // rebuilds the list when the lane's instrument is no longer the one it was built for. Throws
    // the lane's refusal, with nothing changed.
    void applyProfileUI(const Configuration& configuration);

    // The lane's configuration becomes the comparison base (after a change of instrument).
    void takeLaneConfigurationAsBase();

    // The reminder that the setup notes editor shows as its tooltip for an instrument.
    static juce::String setupNotesReminder(int profileIndex);

    // The built-in items of an instrument's preset box.
    static std::vector<Item> builtInItems(int profileIndex);

    int presetListProfile() const noexcept { return listProfile; }
    const juce::Array<juce::File>& presetFiles() const noexcept { return files; }
    const std::vector<Item>& presetItems() const noexcept { return items; }
    const juce::String& presetBoxText() const noexcept { return boxText; }
    const juce::String& setupNotesReminder() const noexcept { return reminder; }
    const Configuration& loadedConfiguration() const noexcept { return loaded; }
    bool allowPresetOverwrite() const noexcept { return overwriting; }
    const juce::String& configMessage() const noexcept { return message; }
    const PresetFolder& presets() const noexcept { return folder; }

private:
    Lane& lane;
    PresetFolder folder;
    Hooks hooks;

    int listProfile = -1;
    juce::Array<juce::File> files;
    std::vector<Item> items;
    juce::String boxText;
    juce::String reminder;
    Configuration loaded;
    bool overwriting = false;
    juce::String message;

    void rebuildList();
    void listChanged();
    Configuration chosenConfiguration(int itemId) const;
    Configuration builtInConfiguration(int itemId) const;
};

} // namespace kestrova::tamberlin
