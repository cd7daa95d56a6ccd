// A pattern copy made through the plug-in's real master window, as a user makes it, against the
// Rytm and BeatStep Pro simulators: the Rytm lane's cue copied into the BeatStep Pro's DRUM row
// with a mapping row changed in the copy window, read afresh, backed up, written, stored and
// verified on the device, and its cue added; and a write the device does not keep, reported in
// the same window, which a second try then completes.

#include "engine/lane/LaneBsp.h"
#include "live/LiveTrackRecord.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MasterWindowCopyRun.h"
#include "transfer/bsp/BspDraftEdits.h"
#include "transfer/bsp/BspJsonMembers.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/TransferDestinations.h"
#include "transfer/copy/TransferSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kestrova::tamberlin::test::master_window_copy_test
{
namespace
{
using CopyRun = MasterWindowCopyRun;

// DRUM pattern `slot` as the device's stored Project 1 holds it, read as a copy source.
TransferPattern storedDrumPattern(const BspSimulator& device, int slot, const juce::var& drumMap)
{
    auto draft = bsp::previewDrum(slot, drumMap);
    std::vector<std::pair<juce::String, int>> values;
    for (const auto& [key, value] : draft.values())
        if (const auto stored = device.storedValue(key); stored && *stored != value)
            values.emplace_back(juce::String(key), *stored);
    (void)applyBspEdits(draft, values);
    return transferFromBsp(draft, slot);
}

std::vector<double> startsOnTrack(const TransferPattern& pattern, int track)
{
    std::vector<double> starts;
    for (const auto& note : pattern.notes)
        if (note.track == track)
            starts.push_back(note.start);
    std::sort(starts.begin(), starts.end());
    return starts;
}

juce::Array<juce::File> backupFolders()
{
    return CopyRun::bspBackups().findChildFiles(juce::File::findDirectories, false);
}

class MasterWindowCopyThreads : public testing::Test
{
protected:
    ScopedInProcessMidi ports;
    CopyRun run{ports.midi()};
};
} // namespace

TEST_F(MasterWindowCopyThreads, ARytmCueGoesIntoTheDrumRowWithBackupVerificationAndItsCue)
{
    run.showOnDesktop();
    EXPECT_EQ(run.editor().selectedLane(), CopyRun::seq1Lane) << "the window opens on the lowest lane";
    run.selectRytmLane();
    EXPECT_EQ(run.editor().currentEditor()->inspectorLabel(), "Lane 4 / Elektron Analog Rytm");

    run.openCueMenu();
    const auto items = run.seams.menus.openItems();
    const auto has = [&](int id, const char* text)
    {
        return std::any_of(items.begin(), items.end(),
                           [&](const ShownItem& item) { return item.id == id && item.text == text; });
    };
    EXPECT_TRUE(has(0, "Copy pattern to")) << "the submenu";
    EXPECT_TRUE(has(CopyRun::drumItem, "Lane 3 / BeatStep Pro - DRUM"));
    EXPECT_EQ(run.editor().currentEditor()->arranger().selection(), std::optional<std::size_t>(1))
        << "the right-click selected the A03 cue";
    run.chooseDrumRow();
    EXPECT_EQ(run.editor().statusLabel.getText(), "Reading BSP drum MIDI map; no pattern-bank scan...");

    // The preview: what is copied where, the report of the conversion and what the copy will do.
    auto& view = run.waitForPreview();
    EXPECT_EQ(view.titleLabel.getText(), juce::String(CopyRun::sourceName) +
                                             juce::String(juce::CharPointer_UTF8(" \xe2\x86\x92 ")) +
                                             "Lane 3 / BeatStep Pro - DRUM / Project 1");
    EXPECT_TRUE(view.subtitleLabel.getText().startsWith("Cue at bar 5.00.")) << view.subtitleLabel.getText();
    EXPECT_EQ(view.slotBox.getText(), "Pattern 1");
    EXPECT_EQ(view.copyButton.getButtonText(), "Copy to BSP");
    EXPECT_FALSE(view.kitBox.isVisible()) << "Live is not running";
    const auto preview = view.preview.getText();
    EXPECT_TRUE(preview.startsWith("14 notes copied")) << preview;
    EXPECT_TRUE(preview.contains("Copy to BSP replaces this saved Project 1 drum slot with automatic backup and "
                                 "verification, then adds its cue."))
        << preview;
    EXPECT_TRUE(preview.contains("\nLive kit not detected.")) << preview;

    // The BD row moved onto the first DRUM track no other row uses, through its box's menu.
    const auto defaults = view.mapping();
    const auto free = run.moveToFreeTrack(0);
    EXPECT_EQ(std::count(defaults.begin(), defaults.end(), free), 0);
    auto mapping = defaults;
    mapping[0] = free;
    ASSERT_EQ(view.mapping(), mapping);
    EXPECT_TRUE(view.preview.getText().startsWith("14 notes copied")) << view.preview.getText();
    const auto storedBefore = run.bsp().stored();
    run.bsp().clearTranscript();

    run.copyAndWait();
    // What the device heard, each run of one kind once: Project 1 recalled and the slot read
    // afresh, the changed blocks written and stored, then recalled and read back.
    using Kind = BspSimulator::Kind;
    std::vector<Kind> heard;
    for (const auto& entry : run.bsp().transcript())
        if (entry.kind != Kind::settingsRequest && entry.kind != Kind::extraSettingRequest &&
            (heard.empty() || heard.back() != entry.kind))
            heard.push_back(entry.kind);
    EXPECT_EQ(heard, (std::vector<Kind>{Kind::recall, Kind::blockRead, Kind::blockWrite, Kind::store, Kind::recall,
                                        Kind::blockRead}));
    EXPECT_FALSE(run.copyWindowShown()) << "a verified copy closes its window: " << view.preview.getText();
    EXPECT_EQ(run.editor().statusLabel.getText(), "BSP pattern stored and verified; cue added at the source bar.");
    EXPECT_FALSE(run.editor().cancelTransferButton.isVisible());
    auto& drum = run.lane(CopyRun::drumLane);
    EXPECT_EQ(drum.arrangement().arrangementText(), "0.0000000000 A02\n16.0000000000 A01\n")
        << "the cue at the source's bar, on the slot written";
    EXPECT_EQ(run.lane(CopyRun::rytmLane).arrangement().arrangementText(), "0 A01\n16 A03\n");

    // The device's stored Project 1 holds the copy: the BD hits on the track chosen, the rest
    // where the default mapping put them.
    const auto source = transferFromRytm(CopyRun::groove(), CopyRun::sourceName);
    const auto stored = storedDrumPattern(run.bsp(), 0, drum.bsp().bspMidiMap());
    EXPECT_EQ(stored.notes.size(), 14u);
    EXPECT_EQ(startsOnTrack(stored, free), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    EXPECT_TRUE(startsOnTrack(stored, defaults[0]).empty()) << "the BD's default track stays empty";
    EXPECT_EQ(startsOnTrack(stored, mapping[8]), startsOnTrack(source, 8)) << "the CH hits";
    EXPECT_EQ(transferFromBsp(EngineHooks::bspDraftSnapshot(drum), 0).notes.size(), 14u) << "the lane's draft took it";

    // One backup, taken before the write: the slot as it was, the messages that put it back, and
    // the receipt of the verification.
    const auto folders = backupFolders();
    ASSERT_EQ(folders.size(), 1);
    const auto changed = BspSimulator::changedValues(storedBefore, run.bsp().stored());
    ASSERT_FALSE(changed.empty());
    const auto before = BspJsonMembers::fromProjectText(
        folders[0].getChildFile("Before-drum-pattern.json").loadFileAsString().toStdString());
    for (const auto& [key, value] : changed)
        EXPECT_EQ(before.integer(key), storedBefore.at(key)) << key;
    EXPECT_GT(folders[0].getChildFile("Restore-selected-drum-slot.syx").getSize(), 0);
    EXPECT_TRUE(folders[0].getChildFile("Verification.json").existsAsFile());

    // The lane remembers the slot and the mapping for its next copy.
    const auto record = readLiveTrackRecord(drum.texts().liveTrackAssignment());
    EXPECT_EQ(record["copy_slot"], juce::var(0));
    auto* maps = record["copy_maps"].getDynamicObject();
    ASSERT_NE(maps, nullptr);
    ASSERT_EQ(maps->getProperties().size(), 1);
    const auto* remembered = maps->getProperties().getValueAt(0).getArray();
    ASSERT_NE(remembered, nullptr);
    std::vector<int> entries;
    for (const auto& entry : *remembered)
        entries.push_back(static_cast<int>(entry));
    EXPECT_EQ(entries, mapping);
}

TEST_F(MasterWindowCopyThreads, AWriteTheDeviceDoesNotKeepIsReportedInTheWindowAndTheNextTryIsVerified)
{
    auto& view = run.openCopyWindow();
    const auto storedBefore = run.bsp().stored();
    run.bsp().setFaults({.writesDoNotStick = true});

    run.copyAndWait();
    ASSERT_TRUE(run.copyWindowShown()) << "the window stays for another try";
    const auto report = view.preview.getText();
    EXPECT_TRUE(report.startsWith("BSP readback mismatch at ")) << report;
    EXPECT_TRUE(report.endsWith(" No cue was added.")) << report;
    const auto statusLine = run.editor().statusLabel.getText();
    EXPECT_TRUE(statusLine.startsWith("BSP readback mismatch at ")) << "no progress line stays: " << statusLine;
    for (juce::Component* control :
         {static_cast<juce::Component*>(&view.copyButton), static_cast<juce::Component*>(&view.slotBox),
          static_cast<juce::Component*>(&view.rows)})
        EXPECT_TRUE(control->isEnabled()) << control->getTitle();
    auto& drum = run.lane(CopyRun::drumLane);
    EXPECT_EQ(drum.arrangement().arrangementText(), "0 A02\n") << "no cue";
    EXPECT_FALSE(readLiveTrackRecord(drum.texts().liveTrackAssignment()).hasProperty("copy_slot"));
    EXPECT_EQ(run.bsp().stored(), storedBefore) << "nothing stuck";
    ASSERT_EQ(backupFolders().size(), 1);
    EXPECT_TRUE(backupFolders()[0].getChildFile("Before-drum-pattern.json").existsAsFile())
        << "the backup made before the write stays";

    run.bsp().setFaults({});
    run.copyAndWait();
    EXPECT_FALSE(run.copyWindowShown()) << view.preview.getText();
    EXPECT_EQ(run.editor().statusLabel.getText(), "BSP pattern stored and verified; cue added at the source bar.");
    EXPECT_EQ(drum.arrangement().arrangementText(), "0.0000000000 A02\n16.0000000000 A01\n");
    EXPECT_EQ(storedDrumPattern(run.bsp(), 0, drum.bsp().bspMidiMap()).notes.size(), 14u);
    EXPECT_EQ(backupFolders().size(), 2) << "each write keeps a backup of its own";
}

} // namespace kestrova::tamberlin::test::master_window_copy_test
