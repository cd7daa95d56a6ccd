// The lane editor's port lists on a real lane and the in-process MIDI backend: which device each
// rebuilt list selects and shows, opening the Rytm ports, the route state line, slot labels, the
// settings fingerprint and the backup list of a slot.

#include "ui/lane/LanePorts.h"

#include "engine/lane/Lane.h"
#include "instruments/InstrumentProfile.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kestrova::tamberlin::test::lane_ports_test
{
namespace
{

// Delivers every message posted so far, such as a combo box's change notification.
void deliverPostedMessages()
{
    // The flag is queued behind the messages already posted, so once it is set those have been
    // handled. A message that a handler posts while this runs is not waited for.
    bool delivered = false;
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    // An ASSERT in a helper leaves only the helper, so after a failure here the calling test still
    // runs its remaining checks.
    ASSERT_TRUE(pumpUntil([&delivered] { return delivered; }));
}

// A MIDI port as the fake backend lists it. Two entries may share a name, so the tests tell ports
// apart by id.
struct Device
{
    const char* id;
    const char* name;
};

// The controls of the editor's routing row and Rytm port row, at their sizes on the Setup page.
struct PortControls
{
    // Fills the boxes whose items are fixed and leaves the port and backup boxes empty, since
    // LanePorts builds those lists.
    PortControls()
    {
        // These item ids carry meaning: 1 is routing through Live and 2 is direct output, and
        // direct() below selects by them.
        routingBox.addItem("Via Live MIDI track", 1);
        routingBox.addItem("Direct MIDI", 2);
        routingBox.setSize(180, 30);
        outputBox.setTextWhenNothingSelected("Choose a MIDI output");
        outputBox.setSize(315, 30);
        refreshPortsButton.setSize(132, 30);
        rytmInputBox.setTextWhenNothingSelected("Rytm MIDI input");
        rytmOutputBox.setTextWhenNothingSelected("Rytm MIDI output");
        rytmInputBox.setSize(235, 30);
        rytmOutputBox.setSize(235, 30);
        // JUCE keeps item id 0 for "nothing selected", so ids start one above the device number:
        // "Device ID 3" is item 4.
        for (int device = 0; device < 16; ++device)
            rytmDeviceBox.addItem("Device ID " + juce::String(device), device + 1);
        rytmDeviceBox.setSelectedId(1, juce::dontSendNotification);
        rytmDeviceBox.setSize(130, 30);
        backupsBox.setSize(520, 32);
    }

    // Changes the box only. The lane's own routing is set separately with setRouting, so a test
    // can let the two differ.
    void direct(bool on) { routingBox.setSelectedId(on ? 2 : 1, juce::dontSendNotification); }

    // What a user sees in the box: the selected item's text, or the box's text for no selection.
    static juce::String shown(const juce::ComboBox& box)
    {
        return box.getSelectedId() != 0 ? box.getText() : box.getTextWhenNothingSelected();
    }

    // The item texts in list order, without their ids, for comparing a whole list at once.
    static std::vector<juce::String> items(const juce::ComboBox& box)
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.push_back(box.getItemText(i));
        return texts;
    }

    juce::ComboBox routingBox, outputBox, rytmInputBox, rytmOutputBox, rytmDeviceBox, backupsBox;
    juce::TextButton refreshPortsButton{"Refresh ports"};
    juce::Label transferStatusLabel;
};

// A master whose lane 1 plays the instrument, with its port lists.
struct PortsRig
{
    // The lane must exist before LanePorts can be bound to it, which is why lanePorts is an
    // optional filled in here. For an instrument that adds a group of lanes, lane 0 is the group's
    // first row.
    explicit PortsRig(int profile)
    {
        rig.master->addLane(profile);
        lanePorts.emplace(rig.lane(0));
    }

    Lane& lane() { return rig.lane(0); }
    // Adds the devices to the backend in the order given. The tests rely on that order, because
    // item ids are worked out from a device's position in the list.
    void outputs(const std::vector<Device>& devices)
    {
        for (const auto& device : devices)
            rig.ports->addOutput(device.id, device.name);
    }
    void inputs(const std::vector<Device>& devices)
    {
        for (const auto& device : devices)
            rig.ports->addInput(device.id, device.name);
    }

    // Declared before lanePorts so that it is destroyed after it: lanePorts is bound to a lane
    // that lives in this rig.
    PluginRig rig;
    std::optional<LanePorts> lanePorts;
    PortControls controls;
};
} // namespace

// Builds the output list once per case on a fresh rig and checks the box against LanePorts' own
// device list, since the two are matched by position.
TEST(LanePorts, OutputListSelectsTheSavedPortByIdentifierAndShowsItsName)
{
    struct Case
    {
        const char* situation;
        std::vector<Device> devices;
        // The identifier stored in the lane, empty for none. It need not belong to a listed
        // device.
        const char* savedId;
        // Item id expected in the box: 0 for no selection, 1 for "None / disconnected", otherwise
        // the device's index plus 2. Device "o2" at index 1 is therefore item 3.
        int selectedId;
        const char* shown;
    };
    // An empty saved id is a real choice and selects item 1. A saved id that is not listed selects
    // nothing, and the box's empty text reports the lost port, so the two situations look
    // different to the user.
    const Case cases[] = {
        {"nothing saved", {{"o1", "Rytm"}}, "", 1, "None / disconnected"},
        {"saved port listed second", {{"o1", "Keys"}, {"o2", "Rytm"}}, "o2", 3, "Rytm"},
        {"saved port renamed", {{"o1", "Keys"}, {"o2", "Rytm MkII"}}, "o2", 3, "Rytm MkII"},
        {"two ports of one name, the second saved", {{"o1", "Rytm"}, {"o2", "Rytm"}}, "o2", 3, "Rytm"},
        {"two ports of one name, the first saved", {{"o1", "Rytm"}, {"o2", "Rytm"}}, "o1", 2, "Rytm"},
        {"saved port unplugged", {{"o1", "Keys"}}, "o9", 0, "Saved port unavailable"},
        {"no devices at all", {}, "", 1, "None / disconnected"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.situation);
        PortsRig ports(rytm);
        ports.outputs(c.devices);
        // The saved id has to be in the lane before the refresh, which reads it to decide the
        // selection.
        ports.lane().setRouting(true, c.savedId);
        auto& controls = ports.controls;
        // The list is rebuilt only while the routing box says direct; through Live it would be
        // left as it is, here empty.
        controls.direct(true);
        int changes = 0;
        controls.outputBox.onChange = [&] { ++changes; };

        ports.lanePorts->refreshPorts(controls.outputBox, controls.refreshPortsButton, controls.routingBox);

        // A combo box can post its change notification instead of calling onChange at once, so a
        // count of zero proves nothing until the queue has been drained.
        deliverPostedMessages();
        EXPECT_EQ(changes, 0) << "selected without notification";
        EXPECT_EQ(controls.outputBox.getSelectedId(), c.selectedId);
        EXPECT_EQ(PortControls::shown(controls.outputBox), c.shown);
        // ASSERT rather than EXPECT, because the loop below uses the same index in both lists and
        // would read past the shorter one if the sizes differed.
        ASSERT_EQ(ports.lanePorts->midiOutputs().size(), static_cast<int>(c.devices.size()));
        // One item more than there are devices, for the leading "None / disconnected".
        ASSERT_EQ(controls.outputBox.getNumItems(), static_cast<int>(c.devices.size()) + 1);
        EXPECT_EQ(controls.outputBox.getItemText(0), "None / disconnected");
        for (int i = 0; i < ports.lanePorts->midiOutputs().size(); ++i)
        {
            // The list keeps the backend's order, and device i sits at item position i + 1 because
            // of the leading entry. Code that turns a selected id back into a device has to
            // subtract 2.
            EXPECT_EQ(ports.lanePorts->midiOutputs()[i].identifier, c.devices[static_cast<size_t>(i)].id);
            EXPECT_EQ(controls.outputBox.getItemId(i + 1), i + 2) << "item id = list index + 2";
        }
        EXPECT_TRUE(controls.outputBox.isEnabled());
        EXPECT_TRUE(controls.refreshPortsButton.isEnabled());
    }
}

// A tag depends on both the lane's instrument and the port's name: "SQ-1 CTRL" is tagged on an
// SQ-1 lane and left plain on a Rytm lane. The name is matched without regard to case, and the
// text in the box keeps the port's own spelling.
TEST(LanePorts, OutputListTagsThePortsOfTheInstrument)
{
    struct Case
    {
        int profile;
        const char* name;
        const char* item;
        // False only for the BeatStep Pro editor port on a BeatStep Pro lane: it stays listed with
        // its tag but cannot be picked. The same port on a Rytm lane is enabled.
        bool enabled;
    };
    const Case cases[] = {
        {sq1, "SQ-1 CTRL", "SQ-1 CTRL [sequencer]", true},
        {sq1, "sq-1 ctrl", "sq-1 ctrl [sequencer]", true},
        {sq1, "SQ-1 MIDI OUT", "SQ-1 MIDI OUT [DIN passthrough]", true},
        {sq1, "SQ-1", "SQ-1", true},
        {sq1, "Rytm MIDI OUT", "Rytm MIDI OUT", true},
        {rytm, "SQ-1 CTRL", "SQ-1 CTRL", true},
        {rytm, "SQ-1 MIDI OUT", "SQ-1 MIDI OUT", true},
        {bspSeq1, "Arturia BeatStep Pro Editor", "Arturia BeatStep Pro Editor [MCC editor - not for playback]", false},
        {bspSeq1, "BEATSTEP PRO editor port", "BEATSTEP PRO editor port [MCC editor - not for playback]", false},
        {bspSeq1, "Arturia BeatStep Pro", "Arturia BeatStep Pro", true},
        {rytm, "Arturia BeatStep Pro Editor", "Arturia BeatStep Pro Editor", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.profile) + " " + c.name);
        PortsRig ports(c.profile);
        ports.outputs({{"o1", c.name}});
        ports.controls.direct(true);
        ports.lanePorts->refreshPorts(ports.controls.outputBox, ports.controls.refreshPortsButton,
                                      ports.controls.routingBox);
        // Position 1 here and id 2 on the next line are the same item, the first device after
        // "None / disconnected".
        EXPECT_EQ(ports.controls.outputBox.getItemText(1), c.item);
        EXPECT_EQ(ports.controls.outputBox.isItemEnabled(2), c.enabled);
    }

    // The tooltip follows the instrument alone; these rigs have no output devices.
    const std::pair<int, const char*> tooltips[] = {
        {rytm, "Choose a hardware MIDI destination. None / disconnected closes this lane's output without removing its "
               "cues or drafts."},
        {sq1, "Use SQ-1 CTRL to control its sequencer. SQ-1 MIDI OUT goes to its MIDI socket."},
        {bspSeq1, "Shared MIDI output for all three BSP rows. Use the regular BeatStepPro port."},
    };
    for (const auto& [profile, tooltip] : tooltips)
    {
        PortsRig ports(profile);
        ports.controls.direct(true);
        ports.lanePorts->refreshPorts(ports.controls.outputBox, ports.controls.refreshPortsButton,
                                      ports.controls.routingBox);
        EXPECT_EQ(ports.controls.outputBox.getTooltip(), tooltip);
    }
}

// Compares a refresh through Live with a direct one while a new device appears in between, so a
// list that was rebuilt can be told from one that was kept.
TEST(LanePorts, ViaLiveDisablesTheOutputRowAndKeepsItsItems)
{
    PortsRig ports(rytm);
    ports.outputs({{"o1", "Rytm"}});
    ports.lane().setRouting(true, "o1");
    auto& controls = ports.controls;
    controls.direct(true);
    ports.lanePorts->refreshPorts(controls.outputBox, controls.refreshPortsButton, controls.routingBox);
    ASSERT_EQ(controls.outputBox.getSelectedId(), 2);

    ports.rig.ports->addOutput("o2", "Keys"); // plugged in meanwhile
    // Only the box changes here; the lane itself is still set to direct. The refresh therefore
    // goes by the routing box, not by the lane's stored flag.
    controls.direct(false);
    ports.lanePorts->refreshPorts(controls.outputBox, controls.refreshPortsButton, controls.routingBox);
    EXPECT_FALSE(controls.outputBox.isEnabled());
    EXPECT_FALSE(controls.refreshPortsButton.isEnabled());
    // "Keys" is missing although it is plugged in, which shows that the list was not rebuilt. Box
    // and device list stay at the same length, so the selected id 2 still means "Rytm".
    EXPECT_EQ(PortControls::items(controls.outputBox), (std::vector<juce::String>{"None / disconnected", "Rytm"}));
    EXPECT_EQ(controls.outputBox.getSelectedId(), 2);
    EXPECT_EQ(ports.lanePorts->midiOutputs().size(), 1);

    // Returning to direct rebuilds the list and picks up the device added in the meantime.
    controls.direct(true);
    ports.lanePorts->refreshPorts(controls.outputBox, controls.refreshPortsButton, controls.routingBox);
    EXPECT_EQ(PortControls::items(controls.outputBox),
              (std::vector<juce::String>{"None / disconnected", "Rytm", "Keys"}));
}

// Lists the ports through the group's third row, whose own routing is never set. The selection can
// come only from the output saved in the owner, lane 0.
TEST(LanePorts, EveryRowOfAGroupListsTheOwnersOutput)
{
    PortsRig ports(bspSeq1); // lanes 1 to 3, SEQ 1 owns the group
    ports.outputs({{"keys", "Keys"}, {"bsp", "Arturia BeatStep Pro"}});
    ports.lane().setRouting(true, "bsp");
    auto& drum = ports.rig.lane(2);
    LanePorts drumPorts(drum);
    auto& controls = ports.controls;
    controls.direct(true);

    drumPorts.refreshPorts(controls.outputBox, controls.refreshPortsButton, controls.routingBox);
    // "bsp" is at index 1, so its item id is 1 + 2 = 3.
    EXPECT_EQ(controls.outputBox.getSelectedId(), 3);
    EXPECT_EQ(controls.outputBox.getText(), "Arturia BeatStep Pro");
}

// Covers the order of preference when the input list is rebuilt: the saved identifier, then the
// text the box showed before, and the input named like the lane's direct output only if the box
// showed nothing.
TEST(LanePorts, RytmPortListsPreferTheSavedIdentifierWhereverItStands)
{
    struct Case
    {
        const char* situation;
        std::vector<Device> inputs;
        const char* savedInput;
        const char* remembered; // the text the box showed before; empty for none
        const char* directName; // the name of the lane's direct output; empty for none
        // These lists have no "None" entry, so the item id is the device's index plus 1, and 0
        // means no selection.
        int selectedId;
        const char* shown;
    };
    // In the renamed case "i2" is listed first, so item 1 is expected, although the remembered
    // text "IN: Rytm" now belongs to "i1" at item 2. A match by text would silently move the user
    // to another device.
    const Case cases[] = {
        {"saved port before a port showing the remembered text",
         {{"i1", "Rytm"}, {"i2", "Rytm"}},
         "i1",
         "IN: Rytm",
         "",
         1,
         "IN: Rytm"},
        {"saved port after a port showing the remembered text",
         {{"i1", "Rytm"}, {"i2", "Rytm"}},
         "i2",
         "IN: Rytm",
         "",
         2,
         "IN: Rytm"},
        {"saved port renamed, its old name now another port's",
         {{"i2", "Rytm MkII"}, {"i1", "Rytm"}},
         "i2",
         "IN: Rytm",
         "",
         1,
         "IN: Rytm MkII"},
        {"saved port before the direct output's namesake",
         {{"i1", "Keys"}, {"i2", "Rytm"}},
         "i1",
         "",
         "Rytm",
         1,
         "IN: Keys"},
        {"saved port unplugged, the remembered text kept",
         {{"i3", "Keys"}, {"i4", "Rytm"}},
         "i1",
         "IN: Rytm",
         "",
         2,
         "IN: Rytm"},
        {"nothing saved or shown: the direct output's namesake",
         {{"i3", "Keys"}, {"i4", "Rytm"}},
         "",
         "",
         "Rytm",
         2,
         "IN: Rytm"},
        {"a box that showed something never takes the namesake",
         {{"i3", "Keys"}, {"i4", "Rytm"}},
         "",
         "IN: Gone",
         "Rytm",
         0,
         "Rytm MIDI input"},
        {"nothing matches", {{"i3", "Keys"}}, "i1", "", "", 0, "Rytm MIDI input"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.situation);
        PortsRig ports(rytm);
        ports.inputs(c.inputs);
        // Without a direct output name the lane keeps its default routing, so there is no namesake
        // to fall back on.
        if (juce::String(c.directName).isNotEmpty())
        {
            ports.outputs({{"direct", c.directName}});
            ports.lane().setRouting(true, "direct");
        }
        // Only the input id matters here; the output is left unset and the device number is 0.
        // Saving does not open a port.
        ports.lane().rytmStore().saveNativeSettings(c.savedInput, "", 0);
        auto& controls = ports.controls;
        if (juce::String(c.remembered).isNotEmpty())
        {
            // The remembered entry has id 1 in the old list. Cases that expect item 2 for the same
            // text show that it is carried over by its text, not by its old id.
            controls.rytmInputBox.addItem(c.remembered, 1);
            controls.rytmInputBox.setSelectedId(1, juce::dontSendNotification);
        }

        int changes = 0;
        // Attached after the remembered item was selected, so the counter covers the refresh
        // alone.
        controls.rytmInputBox.onChange = [&] { ++changes; };

        ports.lanePorts->refreshNativePorts(controls.rytmInputBox, controls.rytmOutputBox);

        deliverPostedMessages();
        EXPECT_EQ(changes, 0) << "selected without notification";
        EXPECT_EQ(controls.rytmInputBox.getSelectedId(), c.selectedId);
        EXPECT_EQ(PortControls::shown(controls.rytmInputBox), c.shown);
        ASSERT_EQ(ports.lanePorts->rytmInputs().size(), static_cast<int>(c.inputs.size()));
        // With id 0 there is no device to look up, and the index would be -1.
        if (c.selectedId > 0)
        {
            // "IN: " is added for display only. The device list holds the plain name, so code
            // comparing the two must allow for the prefix.
            EXPECT_EQ("IN: " + ports.lanePorts->rytmInputs()[c.selectedId - 1].name, c.shown);
        }
    }
}

// Runs the output side with two ports of one name, and checks that the input list built by the
// same call follows its own rules.
TEST(LanePorts, RytmOutputListFollowsTheSameRules)
{
    PortsRig ports(rytm);
    ports.inputs({{"in-rytm", "Elektron Analog Rytm"}});
    ports.outputs({{"out-a", "Elektron Analog Rytm"}, {"out-b", "Elektron Analog Rytm"}, {"out-c", "Keys"}});
    ports.lane().setRouting(true, "out-c");
    ports.lane().rytmStore().saveNativeSettings("", "out-a", 0);
    auto& controls = ports.controls;
    // Id 7 lies outside the ids 1 to 3 of the rebuilt list, so the old selection cannot pass for
    // the new one.
    controls.rytmOutputBox.addItem("OUT: Elektron Analog Rytm", 7);
    controls.rytmOutputBox.setSelectedId(7, juce::dontSendNotification);

    ports.lanePorts->refreshNativePorts(controls.rytmInputBox, controls.rytmOutputBox);

    EXPECT_EQ(PortControls::items(controls.rytmOutputBox),
              (std::vector<juce::String>{"OUT: Elektron Analog Rytm", "OUT: Elektron Analog Rytm", "OUT: Keys"}));
    EXPECT_EQ(controls.rytmOutputBox.getSelectedId(), 1) << "the saved identifier, not the later namesake";
    EXPECT_EQ(controls.rytmInputBox.getSelectedId(), 0) << "no input named like the direct output (Keys)";
    EXPECT_EQ(PortControls::items(controls.rytmInputBox), (std::vector<juce::String>{"IN: Elektron Analog Rytm"}));
}

// Follows one rig through a missing choice, a good one, vanished devices and a stale one. The
// count of host notifications separates choices that were stored from those refused before
// storing.
TEST(LanePorts, OpeningRytmPortsStoresTheChoiceAndOpensThem)
{
    PortsRig ports(rytm);
    ports.inputs({{"in-keys", "Keys"}, {"in-rytm", "Rytm"}});
    ports.outputs({{"out-rytm", "Rytm"}});
    HostNotifications notifications;
    ports.rig.plugin->addListener(&notifications);
    auto& controls = ports.controls;
    auto& lane = ports.lane();

    // No choice yet: refused without a change to the lane.
    ports.lanePorts->refreshNativePorts(controls.rytmInputBox, controls.rytmOutputBox);
    // Only the output is chosen. Input and output are needed together, so the call has to fail
    // without storing the half that is there.
    controls.rytmOutputBox.setSelectedId(1, juce::dontSendNotification);
    EXPECT_FALSE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                  controls.transferStatusLabel, false));
    EXPECT_EQ(controls.transferStatusLabel.getText(), "Open Setup and choose both Rytm input and output ports.");
    EXPECT_EQ(lane.rytmStore().nativeSettings()["output"].toString(), "");
    EXPECT_EQ(notifications.stateChanges, 0);

    // Item 2 is index 1 of the inputs, "in-rytm". Item 4 of the device box is device number 3,
    // which is the value expected in the settings below.
    controls.rytmInputBox.setSelectedId(2, juce::dontSendNotification);
    controls.rytmDeviceBox.setSelectedId(4, juce::dontSendNotification);
    // Cleared so that the later check for an empty label shows that a successful open writes no
    // message there.
    controls.transferStatusLabel.setText({}, juce::dontSendNotification);
    EXPECT_TRUE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                 controls.transferStatusLabel, false));
    const auto settings = lane.rytmStore().nativeSettings();
    EXPECT_EQ(settings["input"].toString(), "in-rytm");
    EXPECT_EQ(settings["output"].toString(), "out-rytm");
    EXPECT_EQ(static_cast<int>(settings["device"]), 3);
    EXPECT_EQ(notifications.stateChanges, 1);
    EXPECT_EQ(lane.rytmStore().rytmTransfer().status(), "Rytm input and output open");
    EXPECT_EQ(ports.rig.ports->openCount("out-rytm"), 1);
    EXPECT_TRUE(controls.transferStatusLabel.getText().isEmpty());

    // The devices went away after the list was made: the choice is stored, the ports do not open.
    ports.rig.ports->reset();
    // LanePorts still holds the list made before the reset, so the selected ids still lead to
    // identifiers that can be stored. The failure then comes from opening the ports and is
    // reported in the transfer's status, not in the label.
    EXPECT_FALSE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                  controls.transferStatusLabel, true));
    EXPECT_EQ(lane.rytmStore().rytmTransfer().status(), "Cannot open Rytm input/output ports");
    // One more than before: the host is told of the stored choice even though the ports could not
    // be opened.
    EXPECT_EQ(notifications.stateChanges, 2);

    // A choice that is not an entry of the list (the list was rebuilt shorter) is no choice.
    ports.lanePorts->refreshNativePorts(controls.rytmInputBox, controls.rytmOutputBox);
    // After the reset the rebuilt lists are empty, so id 5, which would be index 4, points past
    // their end. It must be treated like no selection, with nothing stored.
    controls.rytmInputBox.addItem("IN: stale", 5);
    controls.rytmInputBox.setSelectedId(5, juce::dontSendNotification);
    controls.rytmOutputBox.addItem("OUT: stale", 5);
    controls.rytmOutputBox.setSelectedId(5, juce::dontSendNotification);
    EXPECT_FALSE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                  controls.transferStatusLabel, false));
    EXPECT_EQ(controls.transferStatusLabel.getText(), "Open Setup and choose both Rytm input and output ports.");
    EXPECT_EQ(notifications.stateChanges, 2);
    // The listener is a local declared after the rig and is destroyed first, so it has to be
    // detached before the plugin could call it again.
    ports.rig.plugin->removeListener(&notifications);
}

// A timing record is confirmed for one set of ports and device. Opening the same set again must
// keep it fresh, and changing just the input must clear the flag.
TEST(LanePorts, ChangedRytmPortsMarkTheTimingRecordsUnconfirmed)
{
    PortsRig ports(rytm);
    ports.inputs({{"in-1", "Rytm"}, {"in-2", "Rytm 2"}});
    ports.outputs({{"out-1", "Rytm"}});
    auto& lane = ports.lane();
    auto& controls = ports.controls;
    // Saved before the first open, so that opening "in-1", "out-1" and device 0 changes nothing.
    // The refresh below selects both ports from these identifiers, and the device box already
    // stands on item 1, device 0.
    lane.rytmStore().saveNativeSettings("in-1", "out-1", 0);
    RytmPatternStore::LibraryInfo record;
    record.steps = 16;
    record.fresh = true;
    // Puts the record for slot 5 straight into the lane, so no transfer from a device is needed.
    EngineHooks::putLibraryRecord(lane, 5, record);
    ports.lanePorts->refreshNativePorts(controls.rytmInputBox, controls.rytmOutputBox);

    ASSERT_TRUE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                 controls.transferStatusLabel, false));
    EXPECT_TRUE(lane.rytmStore().patternLibrary().at(5).fresh) << "the same ports and device";

    // Item 2 is "in-2"; the output and the device number stay as they were.
    controls.rytmInputBox.setSelectedId(2, juce::dontSendNotification);
    ASSERT_TRUE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                 controls.transferStatusLabel, false));
    EXPECT_FALSE(lane.rytmStore().patternLibrary().at(5).fresh);
}

// While a transfer is running, the lists and the open ports must stay as they are, so a refresh
// leaves the boxes alone and an open returns false.
TEST(LanePortsThreads, ABusyRytmWorkerKeepsItsPortListsAndRefusesToReopen)
{
    PortsRig ports(rytm);
    ports.inputs({{"in-1", "Rytm"}});
    ports.outputs({{"out-1", "Rytm"}});
    auto& lane = ports.lane();
    auto& controls = ports.controls;
    ports.lanePorts->refreshNativePorts(controls.rytmInputBox, controls.rytmOutputBox);
    controls.rytmInputBox.setSelectedId(1, juce::dontSendNotification);
    controls.rytmOutputBox.setSelectedId(1, juce::dontSendNotification);
    ASSERT_TRUE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                 controls.transferStatusLabel, false));
    ASSERT_TRUE(lane.rytmStore().rytmTransfer().read(0, 0, false)); // no device answers: the worker stays busy
    ASSERT_TRUE(lane.rytmStore().rytmTransfer().busy());

    // A new device makes the difference visible: a rebuilt list would hold two inputs.
    ports.rig.ports->addInput("in-2", "Keys");
    ports.lanePorts->refreshNativePorts(controls.rytmInputBox, controls.rytmOutputBox);
    EXPECT_EQ(PortControls::items(controls.rytmInputBox), (std::vector<juce::String>{"IN: Rytm"}));
    EXPECT_EQ(ports.lanePorts->rytmInputs().size(), 1);
    EXPECT_EQ(controls.rytmInputBox.getSelectedId(), 1);
    EXPECT_FALSE(ports.lanePorts->openNativePorts(controls.rytmInputBox, controls.rytmOutputBox, controls.rytmDeviceBox,
                                                  controls.transferStatusLabel, true));
    // Asks the unanswered read to stop before the rig and its lane are torn down.
    lane.rytmStore().rytmTransfer().requestCancel();
}

// Feeds hand-made states to the static form of routingStatus, so combinations can be checked
// without building lanes or opening ports.
TEST(LanePorts, RoutingStatusOfEachLaneState)
{
    struct Case
    {
        const char* situation;
        int profile;
        // 0 for a lane outside a group, otherwise the number of rows in it.
        int groupSize;
        bool direct;
        bool ownedElsewhere;
        DirectMidiOutput::PortStatus portStatus;
        const char* text;
    };
    // The group rows show which field wins. With a group size of 3 the row's own direct flag is
    // ignored and the port status is reported. If another group holds the output, "Cannot open
    // MIDI port" replaces the text that the unselected status would give. Outside a group the
    // claim has no effect.
    const Case cases[] = {
        {"Rytm via Live", rytm, 0, false, false, DirectMidiOutput::ready, "Send through the Live track"},
        {"software instrument, direct flag set", 5, 0, true, false, DirectMidiOutput::ready,
         "Send through the Live track"},
        {"Rytm direct, nothing chosen", rytm, 0, true, false, DirectMidiOutput::unselected,
         "Choose a port to send cues"},
        {"SQ-1 direct, nothing chosen", sq1, 0, true, false, DirectMidiOutput::unselected,
         "Choose SQ-1 CTRL for clock / Start / Stop"},
        {"Rytm direct, opening", rytm, 0, true, false, DirectMidiOutput::connecting, "Opening MIDI port"},
        {"Rytm direct, open", rytm, 0, true, false, DirectMidiOutput::ready, "Direct MIDI port open"},
        {"Rytm direct, failed", rytm, 0, true, false, DirectMidiOutput::unavailable, "Cannot open MIDI port"},
        {"a group row, whatever its own flag, on an open port", 11, 3, false, false, DirectMidiOutput::ready,
         "Direct MIDI port open"},
        {"a group whose owner's output is held by another group", bspSeq1, 3, true, true, DirectMidiOutput::unselected,
         "Cannot open MIDI port"},
        {"a lane outside a group is not judged by the claim", rytm, 0, true, true, DirectMidiOutput::ready,
         "Direct MIDI port open"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.situation);
        LaneStatus status;
        status.profileIndex = c.profile;
        status.clockGroupSize = c.groupSize;
        status.directRouting = c.direct;
        status.outputOwnedElsewhere = c.ownedElsewhere;
        status.hardwarePortStatus = c.portStatus;
        EXPECT_EQ(LanePorts::routingStatus(status), c.text);
    }
}

// Checks the same texts on lanes with real routing. The LanePorts objects are made before any
// routing is set, so each call has to read the lane's current state.
TEST(LanePorts, RoutingStatusOfRealLanes)
{
    PluginRig rig;
    rig.ports->addOutput("rytm", "Rytm");
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(rytm);
    master.addLane(bspSeq1); // lanes 2 to 4
    master.addLane(bspSeq1); // lanes 5 to 7
    auto& rytmLane = rig.lane(0);
    // From index 0 the lanes are the Rytm, then rows 1 to 3 and 4 to 6 of the two groups. Indexes
    // 3 and 6 are the last rows, and their owners are 1 and 4.
    const LanePorts rytmPorts(rytmLane), firstDrum(rig.lane(3)), secondDrum(rig.lane(6));

    EXPECT_EQ(rytmPorts.routingStatus(), "Send through the Live track");
    rytmLane.setRouting(true, "rytm");
    EXPECT_EQ(rytmPorts.routingStatus(), "Direct MIDI port open");
    // The backend has no port with this identifier, so opening fails. The empty identifier below
    // counts as no choice and gets a different text.
    rytmLane.setRouting(true, "unplugged");
    EXPECT_EQ(rytmPorts.routingStatus(), "Cannot open MIDI port");
    rytmLane.setRouting(true, "");
    EXPECT_EQ(rytmPorts.routingStatus(), "Choose a port to send cues");

    // The order matters: the first group claims the output, and the second asks for the same one
    // and is refused.
    rig.lane(1).setRouting(true, "bsp");
    rig.lane(4).setRouting(true, "bsp");
    EXPECT_EQ(firstDrum.routingStatus(), "Direct MIDI port open") << "a row reports its owner's port";
    EXPECT_EQ(secondDrum.routingStatus(), "Cannot open MIDI port") << "the output is the first group's";
}

TEST(LanePorts, SlotTexts)
{
    // The letter is slot / 16 and the number is slot % 16 + 1 with two digits: 22 = 1 * 16 + 6
    // gives B07, and 127 = 7 * 16 + 15 gives H16. Values outside 0 to 127 give an empty text.
    const std::pair<int, const char*> cases[] = {{0, "A01"},  {9, "A10"},   {15, "A16"}, {16, "B01"},
                                                 {22, "B07"}, {127, "H16"}, {-1, ""},    {128, ""}};
    for (const auto& [slot, text] : cases)
        EXPECT_EQ(LanePorts::slotText(slot), text) << slot;
}

// Two configurations with equal settings must have equal fingerprints whatever they are called,
// and a change to one of the settings tried here must show.
TEST(LanePorts, FingerprintsIgnoreTheNameOnly)
{
    Configuration base;
    base.name = "Song A";
    base.output = "out-1";
    base.direct = true;
    base.channel = 10;
    base.lead = 1.5;
    base.notes = "Patch bay 3";

    auto renamed = base;
    renamed.name = "Completely different";
    EXPECT_EQ(LanePorts::profileFingerprint(base), LanePorts::profileFingerprint(renamed));
    EXPECT_TRUE(LanePorts::profileFingerprint(base).contains("\"Settings\""));
    EXPECT_FALSE(LanePorts::profileFingerprint(base).contains("Song A"));
    EXPECT_FALSE(LanePorts::profileFingerprint(base).containsChar('\n')) << "one line";

    // Six copies that each differ from the base in one field, so a field missing from the
    // fingerprint makes its own comparison fail.
    std::vector<Configuration> changed(6, base);
    changed[0].output = "out-2";
    changed[1].notes = "Patch bay 4";
    changed[2].direct = false;
    changed[3].channel = 11;
    changed[4].lead = 1.25;
    changed[5].nativeInput = "in-1";
    for (const auto& configuration : changed)
        EXPECT_NE(LanePorts::profileFingerprint(configuration), LanePorts::profileFingerprint(base));
}

// Surrounds the real backups of two slots with names that nearly match, then lists slot after slot
// into one box to show that the earlier entries are replaced.
TEST(LanePorts, BackupsOfTheSlotFromTheBackupFolder)
{
    const auto folder = uniqueTemporaryFolder("lane-backups");
    const ScopedVariable backups("KESTROVA_BACKUPS_DIR", folder.getFullPathName().toRawUTF8());
    // juce::Time counts months from 0, so the 2 stands for March.
    const juce::Time written(2026, 2, 4, 15, 5, 9, 0, true); // 4 March 2026, 15:05:09 local time
    const auto backup = [&](const juce::String& name)
    {
        const auto file = folder.getChildFile(name);
        file.replaceWithText("F0 F7");
        // Set after the text is written, because writing would give the file the current time. The
        // box labels below depend on this value.
        file.setLastModificationTime(written);
        return file;
    };
    const auto first = backup("A01-1b4e28ba2fa1-11d2-883f-0016d3cca427.syx");
    const auto second = backup("A01-9f0e1d2c3b4a59687766554433221100.syx");
    const auto b07 = backup("B07-0a1b2c3d4e5f60718293a4b5c6d7e8f9.syx");
    // None of the following may appear under A01: "A010-" lacks the dash after the slot, "A01.syx"
    // has no dash at all, the .txt has the wrong extension and H16 is another slot. The folder
    // named like a backup must not be listed either, nor the file inside it, so the search stays
    // on one level.
    backup("A010-3f2e1d0c.syx");
    backup("A01.syx");
    backup("A01-notes.txt");
    backup("H16-5e6f.syx");
    folder.getChildFile("A01-folder.syx").createDirectory();
    folder.getChildFile("A01-folder.syx").getChildFile("A01-inner.syx").replaceWithText("F0 F7");

    PortsRig ports(rytm);
    auto& box = ports.controls.backupsBox;
    auto& lanePorts = *ports.lanePorts;
    // -1 means that no slot has been listed yet.
    EXPECT_EQ(lanePorts.backupListSlot(), -1);

    lanePorts.refreshBackups(box, 0);
    EXPECT_EQ(lanePorts.backupListSlot(), 0);
    EXPECT_EQ(box.getTextWhenNothingSelected(), "Choose a backup for A01");
    EXPECT_EQ(box.getSelectedId(), 0);
    ASSERT_EQ(lanePorts.backupFiles().size(), 2);
    ASSERT_EQ(box.getNumItems(), 2);
    // Compared as sets, because both files carry the same time and the test does not fix their
    // order.
    EXPECT_EQ((std::set<juce::File>{lanePorts.backupFiles()[0], lanePorts.backupFiles()[1]}),
              (std::set<juce::File>{first, second}));
    for (int i = 0; i < 2; ++i)
    {
        const auto& file = lanePorts.backupFiles()[i];
        EXPECT_EQ(box.getItemId(i), i + 1);
        // The label is the file's time followed by the first 12 characters of its name: "A01-" and
        // the eight characters after it.
        EXPECT_EQ(box.getItemText(i), "2026-03-04 03:05:09 PM | " + file.getFileName().substring(0, 12));
    }
    EXPECT_TRUE(box.getItemText(0).endsWith(" | A01-1b4e28ba") || box.getItemText(1).endsWith(" | A01-1b4e28ba"));

    lanePorts.refreshBackups(box, 22);
    EXPECT_EQ(lanePorts.backupListSlot(), 22);
    EXPECT_EQ(box.getTextWhenNothingSelected(), "Choose a backup for B07");
    ASSERT_EQ(lanePorts.backupFiles().size(), 1);
    EXPECT_EQ(lanePorts.backupFiles()[0], b07);
    EXPECT_EQ(box.getItemText(0), "2026-03-04 03:05:09 PM | B07-0a1b2c3d");

    // Slot 5 is A06, which has no backups. Both the box and the file list must be emptied, or
    // B07's file would be offered for the wrong slot.
    lanePorts.refreshBackups(box, 5);
    EXPECT_EQ(box.getNumItems(), 0);
    EXPECT_TRUE(lanePorts.backupFiles().isEmpty());
    EXPECT_EQ(box.getTextWhenNothingSelected(), "Choose a backup for A06");
    folder.deleteRecursively();
}

TEST(LanePorts, AMissingBackupFolderListsNothing)
{
    const auto parent = uniqueTemporaryFolder("lane-backups-missing");
    // getChildFile only forms a path, so this folder does not exist on disk.
    const auto folder = parent.getChildFile("never-made");
    const ScopedVariable backups("KESTROVA_BACKUPS_DIR", folder.getFullPathName().toRawUTF8());
    PortsRig ports(rytm);
    auto& box = ports.controls.backupsBox;
    // Gives the refresh something to clear; with an empty box, a refresh that gave up early on the
    // missing folder would pass unnoticed.
    box.addItem("old item", 1);

    ports.lanePorts->refreshBackups(box, 0);
    EXPECT_EQ(box.getNumItems(), 0);
    EXPECT_TRUE(ports.lanePorts->backupFiles().isEmpty());
    EXPECT_EQ(box.getTextWhenNothingSelected(), "Choose a backup for A01");
    EXPECT_FALSE(folder.exists()) << "listing makes no folder";
    parent.deleteRecursively();
}

} // namespace kestrova::tamberlin::test::lane_ports_test
