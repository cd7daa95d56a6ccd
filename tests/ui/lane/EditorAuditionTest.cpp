// The lane editor's audition from its controls: the user routes the Rytm lane straight to the
// Rytm's output, chooses "Start when cued", reads a slot and presses Audition; the lane's real
// hardware port plays the stored pattern on the in-process MIDI backend, timed by its own clock,
// and the editor's button and status line follow it.

#include "engine/lane/LaneTexts.h"
#include "tests/support/InProcessMidi.h"
#include "tests/ui/lane/RytmEditorRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrova::tamberlin::test::editor_audition_test
{
namespace
{
// The messages on a port that are not System Exclusive.
std::vector<RecordedMidi> playedOn(const InProcessMidi& midi, const juce::String& port)
{
    std::vector<RecordedMidi> found;
    for (const auto& message : midi.sent(port))
        if (!message.bytes.empty() && message.bytes[0] != 0xF0)
            found.push_back(message);
    return found;
}

int itemContaining(const juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i).contains(text))
            return box.getItemId(i);
    ADD_FAILURE() << "no item with " << text;
    return 0;
}

// A Rytm lane set up for an audition through the editor's own controls.
class LaneEditorAuditionThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.device->setSlot(9, rytmPattern(9, 21, true));
        auto& n = rig.editor->controls().connections;
        choose(n.routingBox, 2);
        choose(n.outputBox, itemContaining(n.outputBox, "Rytm"));
        // Back through Live: "Start when cued" brings the lane back to its saved output.
        choose(n.routingBox, 1);
        ASSERT_FALSE(lane().status().directRouting);
        choose(rig.editor->controls().playback.startModeBox, 2);
        rig.chooseRytmPorts();
        rig.readSlot(9);
        rig.rig->stopped(0.0, 1, 400.0);
        ASSERT_TRUE(
            pumpUntil([this] { return test::EngineHooks::hardwarePort(lane()).status() == DirectMidiOutput::ready; }));
        rig.rig->ports->clearSent("rytm-out");
    }

    void TearDown() override
    {
        test::EngineHooks::hardwarePort(lane()).stopAudition();
        pumpUntil([this] { return !test::EngineHooks::hardwarePort(lane()).auditionActive.load(); });
    }

    Lane& lane() { return rig.lane(); }

    RytmEditorRig rig;
};
} // namespace

TEST_F(LaneEditorAuditionThreads, StartWhenCuedRoutesTheRytmStraightToItsSavedOutput)
{
    EXPECT_TRUE(lane().status().directRouting);
    EXPECT_EQ(lane().texts().midiOutputId(), "rytm-out");
    EXPECT_TRUE(lane().status().delayedStart);
    EXPECT_EQ(rig.editor->controls().connections.routingBox.getSelectedId(), 2);
    EXPECT_EQ(rig.editor->controls().playback.startModeNoteLabel.getText(),
              "Ableton plays the intro while the Rytm stays stopped. Place a Start Rytm cue in the Arranger. At that "
              "cue the selected pattern begins at step 1. This mode requires the external sync changes in Setup.");
}

TEST_F(LaneEditorAuditionThreads, AuditionPlaysTheStepEditorsSlotForTheChosenBarsOnTheHardwarePort)
{
    setParameter(lane(), "channel", 10.0f);
    setParameter(lane(), "lead", 1.0f);
    auto& tools = rig.editor->controls().patternTools;
    choose(tools.auditionBarsBox, 2);
    rig.editor->timerCallback();
    ASSERT_TRUE(tools.auditionButton.isEnabled());
    click(tools.auditionButton);

    EXPECT_EQ(rig.transferStatus(), "Auditioning stored A10; local drafts and song cues unchanged.");
    EXPECT_EQ(tools.auditionButton.getButtonText(), "Stop audition");
    EXPECT_TRUE(tools.auditionButton.isEnabled());
    EXPECT_FALSE(tools.auditionBarsBox.isEnabled());
    EXPECT_FALSE(rig.editor->rytmPatternEditor().isEnabled()) << "no edits while it plays";
    EXPECT_FALSE(tools.readRytmButton.isEnabled());
    // The editor reads the port's state on its tick, so wait for the button to say the audition ended.
    ASSERT_TRUE(pumpUntil(
        [this, &tools]
        {
            rig.editor->timerCallback();
            return tools.auditionButton.getButtonText() == "Audition";
        },
        10000));
    EXPECT_FALSE(test::EngineHooks::hardwarePort(lane()).auditionActive.load());
    EXPECT_TRUE(tools.auditionBarsBox.isEnabled());

    // The slot's Program Change on channel 10, a quarter note of clock, Start, two bars, Stop.
    const auto all = playedOn(rig.rig->ports.midi(), "rytm-out");
    const auto programChange = std::find_if(all.begin(), all.end(),
                                            [](const RecordedMidi& m) {
                                                return m.bytes == std::vector<std::uint8_t>{0xC9, 9};
                                            });
    ASSERT_NE(programChange, all.end());
    const std::vector<RecordedMidi> sent(programChange, all.end());
    const auto start = std::find_if(sent.begin(), sent.end(),
                                    [](const RecordedMidi& m) { return m.bytes == std::vector<std::uint8_t>{0xFA}; });
    ASSERT_NE(start, sent.end());
    EXPECT_EQ(std::count_if(sent.begin(), start, [](const RecordedMidi& m) { return m.bytes[0] == 0xF8; }), 24);
    EXPECT_EQ(std::count_if(start, sent.end(), [](const RecordedMidi& m) { return m.bytes[0] == 0xF8; }), 2 * 4 * 24);
    EXPECT_EQ(sent.back().bytes, (std::vector<std::uint8_t>{0xFC}));
    // At 400 BPM a clock is 6.25 ms: Start a quarter note after the Program Change, Stop two bars
    // after Start.
    const double interval = 60000.0 / (400.0 * 24.0);
    EXPECT_NEAR(start->timeMs - sent.front().timeMs, 24 * interval, 15.0);
    EXPECT_NEAR(sent.back().timeMs - start->timeMs, 2 * 4 * 24 * interval, 25.0);
}

TEST_F(LaneEditorAuditionThreads, TheSecondPressStopsItAndRefusalsShowInTheStatusLine)
{
    auto& tools = rig.editor->controls().patternTools;
    choose(tools.auditionBarsBox, 8);
    click(tools.auditionButton);
    ASSERT_TRUE(test::EngineHooks::hardwarePort(lane()).auditionActive.load());
    ASSERT_TRUE(pumpUntil([this] { return playedOn(rig.rig->ports.midi(), "rytm-out").size() > 40; }));
    click(tools.auditionButton);
    EXPECT_EQ(rig.transferStatus(), "Stopping audition...");
    ASSERT_TRUE(pumpUntil([this] { return !test::EngineHooks::hardwarePort(lane()).auditionActive.load(); }));
    EXPECT_LT(playedOn(rig.rig->ports.midi(), "rytm-out").size(), static_cast<std::size_t>(8 * 96));

    // Unsent edits of the slot are refused, and nothing is played.
    std::string draft(NativePattern::draftLength, '0');
    lane().rytmStore().setPatternDraft(9, juce::String(draft));
    rig.rig->ports->clearSent("rytm-out");
    rig.editor->timerCallback();
    click(tools.auditionButton);
    EXPECT_EQ(rig.transferStatus(), "Local edits are unsent. Write Rytm explicitly before auditioning those edits; "
                                    "audition never writes a pattern.");
    EXPECT_FALSE(test::EngineHooks::hardwarePort(lane()).auditionActive.load());
    for (const auto& message : playedOn(rig.rig->ports.midi(), "rytm-out"))
        EXPECT_NE(message.bytes[0] & 0xF0, 0xC0) << "no Program Change";
}

} // namespace kestrova::tamberlin::test::editor_audition_test
