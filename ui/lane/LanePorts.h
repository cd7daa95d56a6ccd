#pragma once

#include "engine/lane/LaneStatus.h"
#include "instruments/Configuration.h"
#include "platform/SlotLabel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>

namespace kestrova::tamberlin
{
class Lane;

// The lane editor's MIDI port lists and the texts made from the lane's routing: the hardware
// output list of the routing row, the Rytm SysEx input and output lists, opening the chosen Rytm
// ports, the route state line, slot labels, the settings fingerprint of a configuration and the
// list of a Rytm slot's backup files.
//
// It fills combo boxes the editor owns. A list is a snapshot of the devices at its last rebuild
// (a device plugged in later appears after the next one); the item ids map back to the entries
// of the list: outputs id = index + 2 (id 1 is "None / disconnected"), Rytm ports and backups
// id = index + 1. Devices are matched to saved settings by identifier and shown by name.
// Message thread.
class LanePorts
{
public:
    explicit LanePorts(Lane& portsLane) noexcept : lane(portsLane) {}

    // Rebuilds outputBox from the hardware outputs when routingBox selects "Direct MIDI" (id 2),
    // selecting the clock owner's saved output. outputBox and refreshPortsButton are enabled
    // exactly while Direct is chosen; otherwise the list stays as it was.
    void refreshPorts(juce::ComboBox& outputBox, juce::Button& refreshPortsButton, const juce::ComboBox& routingBox);

    // Rebuilds both Rytm port boxes ("IN: " and "OUT: " followed by the device name) and selects
    // the saved port of each: a device with the saved identifier, else the item showing the text
    // the box showed before, else (only when the box showed nothing) the device named as the
    // clock owner's direct output. Nothing changes while the lane's Rytm worker is busy.
    void refreshNativePorts(juce::ComboBox& rytmInputBox, juce::ComboBox& rytmOutputBox);

    // Stores the chosen Rytm ports and device id in the lane and has its worker open them
    // (reopened when force is set, else kept when already open). True when the worker holds open
    // ports afterwards. Without a choice in both port boxes it writes the refusal into
    // transferStatusLabel and changes nothing.
    bool openNativePorts(const juce::ComboBox& rytmInputBox, const juce::ComboBox& rytmOutputBox,
                         const juce::ComboBox& rytmDeviceBox, juce::Label& transferStatusLabel, bool force);

    // The route state line of the lane, and of a status snapshot (any thread).
    juce::String routingStatus() const;
    static juce::String routingStatus(const LaneStatus& status);

    // slotLabel: "A01" to "H16" for slots 0 to 127; empty for any other slot (any thread).
    static juce::String slotText(int slot) { return slotLabel(slot); }

    // The comparison text of a configuration's settings: its JSON on one line with the name
    // replaced, so two configurations that differ only in their names are equal (any thread).
    static juce::String profileFingerprint(Configuration configuration);

    // Rebuilds backupsBox with the backups of the Rytm slot (0 to 127) in the lane worker's
    // backup folder, each shown by its modification time and the start of its file name.
    void refreshBackups(juce::ComboBox& backupsBox, int slot);

    const juce::Array<juce::MidiDeviceInfo>& midiOutputs() const noexcept { return outputs; }
    const juce::Array<juce::MidiDeviceInfo>& rytmInputs() const noexcept { return nativeInputs; }
    const juce::Array<juce::MidiDeviceInfo>& rytmOutputs() const noexcept { return nativeOutputs; }
    const juce::Array<juce::File>& backupFiles() const noexcept { return backups; }
    // The slot whose backups are listed, -1 before the first list.
    int backupListSlot() const noexcept { return listedSlot; }

    LanePorts(const LanePorts&) = delete;
    LanePorts& operator=(const LanePorts&) = delete;

private:
    Lane& lane;
    juce::Array<juce::MidiDeviceInfo> outputs;
    juce::Array<juce::MidiDeviceInfo> nativeInputs;
    juce::Array<juce::MidiDeviceInfo> nativeOutputs;
    juce::Array<juce::File> backups;
    int listedSlot = -1;
};

// Whether a lane's settings differ from a configuration, by their fingerprints
// (LanePorts::profileFingerprint). It remembers the last pair it compared, with the instrument
// keys their fingerprints name: asked again with both unchanged, it answers without writing
// either as JSON. Message thread.
class SettingsComparison
{
public:
    bool differ(const Configuration& current, const Configuration& base);

private:
    struct Compared
    {
        Configuration current;
        Configuration base;
        std::string currentKey;
        std::string baseKey;
        bool differ = false;
    };
    std::optional<Compared> last;
};

} // namespace kestrova::tamberlin
