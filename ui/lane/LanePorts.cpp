/*
 * Keeps the lane's port and backup boxes in step with the devices and files found, and words the
 * state of its route. Each refresh stores the list it shows in a member, and a box's item id is an
 * index into that list plus a fixed offset, so list and box must be rebuilt together.
 * openNativePorts turns the selected ids back into devices, and so relies on refreshNativePorts
 * having filled both. SettingsComparison is separate: it tells whether two configurations differ
 * in more than their name, and remembers its last answer.
 */
#include "ui/lane/LanePorts.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneTexts.h"
#include "instruments/InstrumentProfile.h"
#include "platform/MidiPorts.h"

namespace kestrova::tamberlin
{
namespace
{
constexpr int directRouteId = 2;
// Item 1 of the output box means no output, so ports start at id 2: port index 0 has id 2 and
// index 3 has id 5. The native boxes have no such item and start at 1. Id 0 can't be used, as a
// combo box takes it to mean no selection.
constexpr int noOutputId = 1;
constexpr int firstOutputId = 2;
constexpr int firstListId = 1;

const juce::String noOutputText{"None / disconnected"};

// Keeps the order of the ports, which the item ids depend on.
juce::Array<juce::MidiDeviceInfo> deviceList(const std::vector<MidiPortInfo>& ports)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (const auto& port : ports)
        devices.add(juce::MidiDeviceInfo(port.name, port.id));
    return devices;
}

juce::String outputTooltip(const InstrumentProfile& profile)
{
    if (profile.bsp())
        return "Shared MIDI output for all three BSP rows. Use the regular BeatStepPro port.";
    if (profile.transportOnly())
        return "Use SQ-1 CTRL to control its sequencer. SQ-1 MIDI OUT goes to its MIDI socket.";
    return "Choose a hardware MIDI destination. None / disconnected closes this lane's output without removing its "
           "cues or drafts.";
}

struct OutputItem
{
    juce::String text;
    bool enabled = true;
};

// How an output is listed for the lane's instrument: the ports of an SQ-1 are told apart, and the
// BeatStep Pro's editor port, which does not play, cannot be chosen.
OutputItem outputItem(const InstrumentProfile& profile, const juce::String& name)
{
    // The sequencer name is tested first, so a port whose name holds both words is listed as the
    // sequencer. One with neither is listed under its plain name.
    if (profile.transportOnly() && name.containsIgnoreCase("SQ-1"))
    {
        if (name.containsIgnoreCase("CTRL"))
            return {name + " [sequencer]"};
        if (name.containsIgnoreCase("MIDI OUT"))
            return {name + " [DIN passthrough]"};
    }
    if (profile.bsp() && name.containsIgnoreCase("BeatStep") && name.containsIgnoreCase("editor"))
        return {name + " [MCC editor - not for playback]", false};
    return {name};
}

// The index of the port a rebuilt Rytm box selects, -1 for none. The saved identifier decides
// wherever its device stands in the list, so a renamed device or a second device of the same
// name never takes the saved port's place; without it the item that showed the remembered text
// is chosen, and only for a box that showed nothing the device named as the direct output.
// Among several items of the same kind the last one is chosen.
int chosenPort(const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& prefix, const juce::String& savedId,
               const juce::String& remembered, const juce::String& directName)
{
    int byText = -1;
    int byName = -1;
    for (int i = 0; i < ports.size(); ++i)
    {
        const auto& port = ports.getReference(i);
        if (savedId.isNotEmpty() && port.identifier == savedId)
            return i;
        // The remembered text is what the box displayed, so it includes the prefix, such as "IN:
        // ", and the port name must be given the same prefix to match.
        if (remembered.isNotEmpty() && prefix + port.name == remembered)
            byText = i;
        else if (remembered.isEmpty() && directName.isNotEmpty() && port.name == directName)
            byName = i;
    }
    // One call can set only one of the two, since byText needs a remembered text and byName needs
    // it empty.
    return byText >= 0 ? byText : byName;
}

void fillNativeBox(juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& prefix,
                   const juce::String& savedId, const juce::String& remembered, const juce::String& directName)
{
    for (int i = 0; i < ports.size(); ++i)
        box.addItem(prefix + ports.getReference(i).name, i + firstListId);
    const int chosen = chosenPort(ports, prefix, savedId, remembered, directName);
    // Without a match the box stays unselected, which openNativePorts later answers by asking the
    // user to choose.
    if (chosen >= 0)
        box.setSelectedId(chosen + firstListId, juce::dontSendNotification);
}

// The device of a list behind a box's selected item, if the selection is one of the list.
const juce::MidiDeviceInfo* selectedDevice(const juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& ports)
{
    // An unselected box has id 0, which gives index -1 and so null. The pointer leads into the
    // list and holds only until that list is rebuilt.
    const int index = box.getSelectedId() - firstListId;
    return index >= 0 && index < ports.size() ? &ports.getReference(index) : nullptr;
}
} // namespace

void LanePorts::refreshPorts(juce::ComboBox& outputBox, juce::Button& refreshPortsButton,
                             const juce::ComboBox& routingBox)
{
    const bool direct = routingBox.getSelectedId() == directRouteId;
    outputBox.setEnabled(direct);
    refreshPortsButton.setEnabled(direct);
    // Without the direct route the box is only disabled; its items and the stored list stay as
    // they were, still matching each other.
    if (!direct)
        return;

    // Read from the lane that bspOwner() gives, so lanes with the same owner show the same saved
    // port.
    const auto savedId = lane.bspOwner()->texts().midiOutputId();
    outputs = deviceList(MidiPorts::outputs());
    // Cleared without notification, so that rebuilding the list is not taken for the user choosing
    // another port.
    outputBox.clear(juce::dontSendNotification);
    // Shows only if nothing gets selected below. A saved port that is unplugged therefore reads as
    // unavailable and not as none, and the saved identifier is left untouched.
    outputBox.setTextWhenNothingSelected(savedId.isNotEmpty() ? "Saved port unavailable" : noOutputText);
    outputBox.addItem(noOutputText, noOutputId);
    if (savedId.isEmpty())
        outputBox.setSelectedId(noOutputId, juce::dontSendNotification);

    const auto& profile = profileAt(lane.status().profileIndex);
    outputBox.setTooltip(outputTooltip(profile));
    for (int i = 0; i < outputs.size(); ++i)
    {
        const auto& device = outputs.getReference(i);
        const auto item = outputItem(profile, device.name);
        const int id = i + firstOutputId;
        outputBox.addItem(item.text, id);
        if (!item.enabled)
            outputBox.setItemEnabled(id, false);
        // Matched by identifier, so a renamed device is still found and another of the same name
        // is not selected.
        if (savedId.isNotEmpty() && device.identifier == savedId)
            outputBox.setSelectedId(id, juce::dontSendNotification);
    }
}

void LanePorts::refreshNativePorts(juce::ComboBox& rytmInputBox, juce::ComboBox& rytmOutputBox)
{
    // While a transfer runs, the boxes and their lists keep the devices they had.
    if (lane.rytmStore().rytmTransfer().busy())
        return;

    // The texts must be read before the boxes are cleared below, or the earlier choice could not
    // be found again.
    const auto rememberedInput = rytmInputBox.getText();
    const auto rememberedOutput = rytmOutputBox.getText();
    const auto settings = lane.rytmStore().nativeSettings();

    nativeInputs = deviceList(MidiPorts::inputs());
    nativeOutputs = deviceList(MidiPorts::outputs());
    rytmInputBox.clear(juce::dontSendNotification);
    rytmOutputBox.clear(juce::dontSendNotification);

    // The direct output is looked up by identifier but handed on by name, so that the input box
    // can find an input of the same name. It stays empty if no output is saved or the device is
    // absent.
    juce::String directName;
    const auto directId = lane.bspOwner()->texts().midiOutputId();
    for (const auto& output : nativeOutputs)
        if (directId.isNotEmpty() && output.identifier == directId)
        {
            directName = output.name;
            break;
        }

    fillNativeBox(rytmInputBox, nativeInputs, "IN: ", settings["input"].toString(), rememberedInput, directName);
    fillNativeBox(rytmOutputBox, nativeOutputs, "OUT: ", settings["output"].toString(), rememberedOutput, directName);
}

bool LanePorts::openNativePorts(const juce::ComboBox& rytmInputBox, const juce::ComboBox& rytmOutputBox,
                                const juce::ComboBox& rytmDeviceBox, juce::Label& transferStatusLabel, bool force)
{
    const auto* input = selectedDevice(rytmInputBox, nativeInputs);
    const auto* output = selectedDevice(rytmOutputBox, nativeOutputs);
    if (input == nullptr || output == nullptr)
    {
        transferStatusLabel.setText("Open Setup and choose both Rytm input and output ports.",
                                    juce::dontSendNotification);
        return false;
    }

    // The device box always holds one of the sixteen ids; a box without a selection stores the
    // first rather than an id the device and the saved state cannot take.
    const int device = juce::jlimit(0, 15, rytmDeviceBox.getSelectedId() - 1);
    // The choice is saved before the ports are opened, so it is kept even if selectPorts returns
    // false. A selected device id of 16 is stored as 15.
    lane.rytmStore().saveNativeSettings(input->identifier, output->identifier, device);
    lane.stateChanged();
    return lane.rytmStore().rytmTransfer().selectPorts(input->identifier, output->identifier, force);
}

juce::String LanePorts::routingStatus() const
{
    return routingStatus(lane.status());
}

juce::String LanePorts::routingStatus(const LaneStatus& status)
{
    const auto& profile = profileAt(status.profileIndex);
    const bool inGroup = status.clockGroupSize > 0;
    // The same rule as sendsDirect in the status texts: a group is always direct, and otherwise
    // only hardware with directRouting is.
    if (!inGroup && (!profile.hardware() || !status.directRouting))
        return "Send through the Live track";
    // Asked before the port's own state, which could be ready while the output belongs to someone
    // else.
    if (inGroup && status.outputOwnedElsewhere)
        return "Cannot open MIDI port";
    switch (status.hardwarePortStatus)
    {
    case DirectMidiOutput::unselected:
        return profile.transportOnly() ? "Choose SQ-1 CTRL for clock / Start / Stop" : "Choose a port to send cues";
    case DirectMidiOutput::connecting:
        return "Opening MIDI port";
    case DirectMidiOutput::ready:
        return "Direct MIDI port open";
    case DirectMidiOutput::unavailable:
    default:
        return "Cannot open MIDI port";
    }
}

// Taken by value because the name is overwritten: two configurations that differ only in name then
// give the same text. The JSON is written on one line with up to 15 decimal places.
juce::String LanePorts::profileFingerprint(Configuration configuration)
{
    configuration.name = "Settings";
    return juce::JSON::toString(configuration.toJSON(), true, 15);
}

bool SettingsComparison::differ(const Configuration& current, const Configuration& base)
{
    auto currentKey = std::string(profileAt(current.profileIndex).key);
    auto baseKey = std::string(profileAt(base.profileIndex).key);
    // The keys are compared as well as the configurations, because a configuration holds only a
    // profile index, and the same index could come to stand for another profile. Only an exact
    // repeat of the last pair skips the two JSON texts.
    if (last && last->current == current && last->base == base && last->currentKey == currentKey &&
        last->baseKey == baseKey)
        return last->differ;
    const bool differ = LanePorts::profileFingerprint(current) != LanePorts::profileFingerprint(base);
    last = Compared{current, base, std::move(currentKey), std::move(baseKey), differ};
    return differ;
}

void LanePorts::refreshBackups(juce::ComboBox& backupsBox, int slot)
{
    backupsBox.clear(juce::dontSendNotification);
    backups.clear();
    // Recorded before the early returns, so it names the requested slot even when the list stays
    // empty.
    listedSlot = slot;

    const auto label = slotLabel(slot);
    backupsBox.setTextWhenNothingSelected("Choose a backup for " + label);
    if (label.isEmpty())
        return;
    const auto& folder = lane.rytmStore().rytmTransfer().backupDirectory();
    if (!folder.isDirectory())
        return;

    // The dash after the label keeps a label that begins another one, as A1 would A10, from also
    // taking in the other's files.
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, label + "-*.syx", juce::File::FollowSymlinks::yes))
    {
        // The file is added before its item, so the new size serves as the id: the first file gets
        // id 1 and is found at index id - 1.
        backups.add(file);
        backupsBox.addItem(file.getLastModificationTime().formatted("%Y-%m-%d %I:%M:%S %p") + " | " +
                               file.getFileNameWithoutExtension().substring(0, 12),
                           backups.size());
    }
}

} // namespace kestrova::tamberlin
