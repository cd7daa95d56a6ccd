// The BeatStep Pro editor bound to a real BeatStep Pro group by the lane editor's wiring: the
// transfers through the group's worker and a simulated device, the draft's edits, batches and
// undo, the velocity lane, and the project files through the file chooser seam.

#include "engine/lane/LaneBsp.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/PluginBspGroupRig.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/lane/WiredViews.h"
#include "transfer/bsp/BspProjectText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <vector>

namespace kestrova::tamberlin::test::view_wiring_bsp_test
{
namespace
{
// Compared as a whole with the wiring's message, so a change of wording there has to be made here
// too. It is what Write answers while the group has no draft.
const juce::String readFirst =
    "Read the BSP first: connect its main USB MIDI output in lane Setup and choose Read BSP. MCC is not required.";
const juce::String refusedWhilePlaying = "Stop playback and finish the current BSP transfer first.";
const juce::String outOfRange = "BSP value is outside its supported range";

// The step list is handed out only inside the callback, so the count is taken there and nothing
// else leaves it.
std::size_t undoStepsOf(Lane& owner)
{
    return EngineHooks::bspLane(owner).withDraft([](auto&, auto& steps) { return steps.size(); });
}

// Takes a new snapshot on each call, so it sees edits made through another row of the group too. A
// key the draft does not hold gives -1, which sets it apart from a stored 0.
int draftValue(Lane& lane, const juce::String& key)
{
    return EngineHooks::bspDraftSnapshot(lane).value(key.toStdString()).value_or(-1);
}

// A BeatStep Pro group with the whole project as its draft, and the SEQ 1 row's views.
struct DraftedGroup
{
    // Without a device by default: tests that only edit the draft need none, and those that
    // transfer pass true.
    explicit DraftedGroup(bool withDevice = false) : group(withDevice) {}

    PluginBspGroupRig group;
    // The members are built in the order of their declaration, and this one exists to run the
    // import after the group is up and before the views are made. The comma discards the import's
    // own result, so the flag is true in any case. Moving it below seq1 would build the views over
    // an empty group.
    bool drafted = (group.seq1().bsp().importBspDraft(wholeBspProject(), "song.beatsteppro", -1, false, 0), true);
    WiredViews seq1{group.seq1()}; // built over the draft, as an editor opened now is
};
} // namespace

TEST(ViewWiringBspThreads, ReadEditAndWriteGoThroughTheGroupsWorkerToTheDevice)
{
    PluginBspGroupRig group;
    WiredViews views(group.seq1());
    auto& editor = views.bspEditor;
    HostCount host(*group.rig->plugin);
    ASSERT_FALSE(editor.editable()) << "nothing read yet";
    // The arguments are part, parameter, pattern, then -1 for a SEQ part, and step, all counted
    // from 0: this is the first step of SEQ 1's first pattern.
    const auto pitchKey = BspProjectDraft::key(0, BspPatternEditor::pitchParam, 0, -1, 0);
    EXPECT_EQ(editor.readValue(pitchKey), 0) << "no draft, no value";

    views.wiring->refreshViews();
    const auto* owner = group.seq1().bspOwner();
    // Resets are compared with this starting count, as building the rig and the views may already
    // have caused some.
    const int resets = owner->status().transportResetCount;
    WiredViews::click(editor.readButton);
    // An empty message says only that the read was accepted. Its result comes later from the
    // worker, so the draft must not be looked at before finished() returns.
    EXPECT_TRUE(views.wiring->bspMessage().isEmpty());
    EXPECT_EQ(owner->status().transportResetCount, resets + 1) << "the read stopped the group's transport once";
    ASSERT_TRUE(group.finished());
    views.wiring->refreshViews();
    ASSERT_TRUE(editor.editable()) << group.seq1().bsp().bspTransferStatus();
    EXPECT_TRUE(EngineHooks::bspDraftSnapshot(group.seq1()).hasPattern(0, 0));
    // Throws away what the read told the host, so that the next take() covers the pitch edit
    // alone.
    host.take();

    // An edit of the first step's pitch, as its slider makes it.
    EXPECT_EQ(editor.readValue(pitchKey), draftValue(group.seq1(), pitchKey));
    // Picks a pitch that differs from the one read, since an equal value would leave no undo step:
    // 61 becomes 62, anything else becomes 61.
    const int pitch = draftValue(group.seq1(), pitchKey) == 61 ? 62 : 61;
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // draft can be checked on the next line.
    editor.noteSlider.setValue(pitch, juce::sendNotificationSync);
    EXPECT_EQ(draftValue(group.seq1(), pitchKey), pitch);
    EXPECT_EQ(undoStepsOf(group.seq1()), 1u);
    EXPECT_TRUE(EngineHooks::bspLane(group.seq1()).transferMessage().isEmpty())
        << "an edit empties the transfer message";
    EXPECT_EQ(host.take(), toldOnce);

    WiredViews::click(editor.writeButton);
    EXPECT_TRUE(views.wiring->bspMessage().isEmpty()) << views.wiring->bspMessage();
    EXPECT_EQ(owner->status().transportResetCount, resets + 2) << "and so did the write";
    ASSERT_TRUE(group.finished());
    // Asks the simulated device and not the draft, which held the new pitch before the write
    // began. Only this shows that the value travelled all the way.
    EXPECT_EQ(group.device->storedValue(pitchKey.toStdString()), pitch) << group.seq1().bsp().bspTransferStatus();
}

TEST(ViewWiringBspThreads, CancelStopsTheRunningReadAndABusyGroupTakesNoBatch)
{
    DraftedGroup drafted(true);
    auto& group = drafted.group;
    auto& views = drafted.seq1;
    BspSimulator::Faults silent;
    // With 0 the device falls silent before its first reply, so the read cannot finish by itself
    // and the checks below meet a transfer that is surely running.
    silent.silentAfterReads = 0;
    group.device->setFaults(silent);
    auto timing = quickBspTiming();
    timing.replyTimeoutMs = 5000.0; // the read waits until it is cancelled
    // Has to be set before the click, so that the read starts with the long timeout. With the
    // quick one it could time out during the checks and never show a cancel.
    EngineHooks::bspLane(group.seq1()).transfer().setTiming(timing);

    WiredViews::click(views.bspEditor.readButton);
    // Fatal on failure, because every refusal checked below rests on the transfer being busy.
    ASSERT_TRUE(group.seq1().status().bspTransferBusy);
    EXPECT_TRUE(views.bspEditor.isBusy());
    views.wiring->refreshViews();
    EXPECT_TRUE(views.bspEditor.cancelButton.isVisible());

    const auto key = BspProjectDraft::key(0, BspPatternEditor::velocityParam, 0, -1, 0);
    const int before = draftValue(group.seq1(), key);
    // The value differs from the stored one (90 becomes 91, others become 90), so an edit that
    // slipped through would show. Batches and single edits are separate calls, and both have to be
    // refused.
    views.bspEditor.writeValues({{key, before == 90 ? 91 : 90}});
    EXPECT_EQ(draftValue(group.seq1(), key), before) << "no batch while a transfer runs";
    views.bspEditor.writeValue(key, before == 90 ? 91 : 90);
    EXPECT_EQ(draftValue(group.seq1(), key), before) << "no single edit while a transfer runs";
    EXPECT_FALSE(views.bspEditor.canEdit());

    WiredViews::click(views.bspEditor.cancelButton);
    // Cancelling only asks the worker to stop, so the status is read once the transfer has ended.
    ASSERT_TRUE(group.finished());
    EXPECT_TRUE(group.seq1().bsp().bspTransferStatus().contains("cancelled")) << group.seq1().bsp().bspTransferStatus();
}

TEST(ViewWiringBspThreads, RefusedTransfersSayWhyAndSendNothing)
{
    struct Case
    {
        const char* what;
        bool drafted;
        bool playing;
        bool write;
        juce::String message;
    };
    // The two playing cases have a draft, so that the missing draft cannot be the reason for the
    // refusal.
    const std::vector<Case> cases{
        {"Write before anything was read", false, false, true, readFirst},
        {"Read while the host plays", true, true, false, refusedWhilePlaying},
        {"Write while the host plays", true, true, true, refusedWhilePlaying},
    };
    for (const auto& c : cases)
    {
        // A new group for each case keeps the message and the device's transcript of one case out
        // of the next.
        PluginBspGroupRig group;
        if (c.drafted)
            group.seq1().bsp().importBspDraft(wholeBspProject(), "song.beatsteppro", -1, false, 0);
        WiredViews views(group.seq1());
        // A position of zero or more stands for a playing host in these tests, and -1 for a
        // stopped one.
        if (c.playing)
            EngineHooks::setHostPosition(group.seq1(), 8.0);
        // Whatever the rig exchanged with the device while it was set up must not count as traffic
        // of the refused call.
        group.device->clearTranscript();

        if (c.write)
            views.bspEditor.writePattern(); // the Write button's call
        else
            views.bspEditor.readPattern();
        EXPECT_EQ(views.wiring->bspMessage(), c.message) << c.what;
        views.wiring->refreshViews();
        EXPECT_EQ(views.bspEditor.statusLabel.getText(), c.message)
            << c.what << ": the message shows in place of the summary";
        EXPECT_FALSE(group.seq1().status().bspTransferBusy) << c.what;
        // A message sent by mistake might still be on its way, so the counts are taken only when
        // the device has nothing left to handle.
        ASSERT_TRUE(group.device->waitUntilIdle());
        EXPECT_EQ(group.device->count(BspSimulator::Kind::blockWrite), 0) << c.what;
        EXPECT_EQ(group.device->count(BspSimulator::Kind::blockRead), 0) << c.what;
    }
}

TEST(ViewWiringBspThreads, BatchesAreOneUndoStepOrNothingAtAll)
{
    DraftedGroup drafted;
    auto& seq1 = drafted.group.seq1();
    auto& views = drafted.seq1;
    HostCount host(*drafted.group.rig->plugin);
    // Both values belong to the same step of SEQ 1's first pattern, which makes them a natural
    // batch.
    const auto key = [](int param, int step) { return BspProjectDraft::key(0, param, 0, -1, step); };
    const auto velocity = key(BspPatternEditor::velocityParam, 2), gate = key(BspPatternEditor::gateParam, 2);
    const int v = draftValue(seq1, velocity), g = draftValue(seq1, gate);

    struct Case
    {
        const char* what;
        BspPatternEditor::Edits edits;
        std::size_t steps;
        HostCount::Taken told;
        juce::String message;
        int velocity, gate;
    };
    // Each new value is in range and differs from the draft's: a velocity of 100 becomes 101, a
    // gate of 50 becomes 51, and others become 100 and 50.
    const int v2 = v == 100 ? 101 : 100, g2 = g == 50 ? 51 : 50;
    // The cases run in this order on one draft, so the steps add up: 0, then 1, then still 1. In
    // the last, the velocity alone would be a valid change back to v, but the gate of 101 is over
    // the limit of 100 and refuses the whole batch. Both values therefore stay at v2 and g2.
    const std::vector<Case> cases{
        {"values equal to the draft's", {{velocity, v}, {gate, g}}, 0, toldNothing, {}, v, g},
        {"two changed values", {{velocity, v2}, {gate, g2}}, 1, toldOnce, {}, v2, g2},
        {"a value out of range after a change", {{velocity, v}, {gate, 101}}, 1, toldNothing, outOfRange, v2, g2},
    };
    for (const auto& c : cases)
    {
        // Puts a message up first, so that an empty one afterwards proves the write cleared it,
        // even when no value changed.
        views.bspEditor.showStatus("an earlier message");
        views.bspEditor.write(c.edits);
        EXPECT_EQ(undoStepsOf(seq1), c.steps) << c.what;
        EXPECT_EQ(host.take(), c.told) << c.what;
        EXPECT_EQ(views.wiring->bspMessage(), c.message) << c.what;
        EXPECT_EQ(draftValue(seq1, velocity), c.velocity) << c.what;
        EXPECT_EQ(draftValue(seq1, gate), c.gate) << c.what;
    }

    // One click brings both values back, because the batch was stored as a single step.
    WiredViews::click(views.bspEditor.undoButton);
    EXPECT_EQ(draftValue(seq1, velocity), v);
    EXPECT_EQ(draftValue(seq1, gate), g);
    EXPECT_EQ(undoStepsOf(seq1), 0u);
    EXPECT_EQ(host.take(), toldOnce);
    WiredViews::click(views.bspEditor.undoButton);
    EXPECT_EQ(host.take(), toldNothing) << "nothing left to undo";
}

TEST(ViewWiringBspThreads, TheOwnerKeepsTheNewest512UndoSteps)
{
    DraftedGroup drafted;
    auto& seq1 = drafted.group.seq1();
    auto& views = drafted.seq1;
    // Only the draft is looked at here, so the views need not follow 513 edits and 512 undos.
    views.refreshViews = false;
    const auto key = BspProjectDraft::key(0, BspPatternEditor::gateParam, 0, -1, 0);
    const int first = draftValue(seq1, key);
    // Odd edits write the next value and even ones the first again, so each is a real change and
    // adds a step. From 50 the draft goes 51, 50, 51 and ends at 51 after edit 513. The remainder
    // keeps the gate within 0 to 100, as 100 is followed by 0.
    for (int edit = 1; edit <= 513; ++edit)
        views.bspEditor.writeValue(key, edit % 2 == 1 ? (first + 1) % 101 : first);
    EXPECT_EQ(undoStepsOf(seq1), 512u);
    // Undoing all kept steps goes back to the value before the second edit: the first is gone.
    for (int step = 0; step < 512; ++step)
        views.bspEditor.undo();
    // Had the newest step been dropped in place of the oldest, the undos would end at the first
    // value instead.
    EXPECT_EQ(draftValue(seq1, key), (first + 1) % 101);
}

TEST(ViewWiringBspThreads, UndoTakesACopiedCueOutOfTheRowsOfItsPart)
{
    DraftedGroup drafted;
    auto& group = drafted.group;
    // Both rows get the same cue to pattern 4 at position 8, so the test can tell whether the undo
    // touches only the row of the copied part.
    for (auto* lane : {&group.seq2(), &group.drum()})
        ASSERT_EQ(lane->commands().setArrangement("0 A01\n8 A04\n"), 0);
    // A pattern copy into DRUM pattern 4 left this step: a changed value and its cue.
    const auto key = BspProjectDraft::key(2, BspPatternEditor::noteOnParam, 3, 0, 0);
    // Read before the draft is changed below, as it is both the value stored in the undo step and
    // the one expected after the undo.
    const int before = draftValue(group.seq1(), key);
    // Builds by hand what a copy leaves behind. The draft's value and the step are changed in one
    // call, so nobody sees one without the other.
    EngineHooks::bspLane(group.seq1())
        .withDraft(
            [&](auto& draft, auto& steps)
            {
                draft->set(key, before == 0 ? 127 : 0);
                BspDraftUndo step;
                // An undo step holds the old values, not the new ones: undoing writes these back.
                step.previous = {{key, before}};
                step.copiedPart = 2;
                // Position 8 and pattern 3 counted from 0, which the arrangement text writes as "8
                // A04". The part, 2, is DRUM.
                step.copiedCue = {8.0, 3};
                step.hasCopiedCue = true;
                steps.push_back(step);
            });

    WiredViews drum(group.drum());
    drum.refreshViews = false; // what the arranger shows comes from the undo itself
    // Makes sure the arranger shows both cues at first, so that the count of 1 after the undo
    // means something.
    ASSERT_EQ(drum.arranger.cues().count, 2u);
    HostCount host(*group.rig->plugin);
    // The step was pushed through SEQ 1 and is undone from DRUM's editor: the rows of a group
    // share one draft and one history.
    WiredViews::click(drum.bspEditor.undoButton);

    EXPECT_EQ(draftValue(group.seq1(), key), before);
    EXPECT_EQ(group.drum().arrangement().arrangementText(), "0 A01\n");
    EXPECT_EQ(group.seq2().arrangement().arrangementText(), "0 A01\n8 A04\n") << "another part's row keeps its cue";
    EXPECT_EQ(drum.arranger.cues().count, 1u);
    // The value and the cue are put back together, so the host hears of one change and not two.
    EXPECT_EQ(host.take(), toldOnce);
    EXPECT_TRUE(drum.wiring->bspMessage().isEmpty());
}

TEST(ViewWiringBspThreads, TheVelocityLaneHeightIsKeptWithinItsRange)
{
    DraftedGroup drafted;
    HostCount host(*drafted.group.rig->plugin);
    struct Case
    {
        int height;
        int stored;
    };
    // Heights are held between 30 and 300: 500 is stored as 300, 10 as 30, and 120 as it is. Each
    // stored height differs from the one before it, which is why the host is told every time.
    for (const auto& c : {Case{500, 300}, Case{10, 30}, Case{120, 120}})
    {
        drafted.seq1.bspEditor.onVelocityHeightChanged(c.height);
        EXPECT_EQ(EngineHooks::bspLane(drafted.group.seq1()).velocityHeight(), c.stored) << c.height;
        EXPECT_EQ(host.take(), toldOnce) << c.height;
    }
    // The same height again is no change, so the saved state is not reported as changed.
    drafted.seq1.bspEditor.onVelocityHeightChanged(120);
    EXPECT_EQ(host.take(), toldNothing);
}

TEST(ViewWiringBspThreads, AnImportedProjectBecomesTheGroupsDraft)
{
    PluginBspGroupRig group;
    // The import goes through DRUM's editor and the draft is read through SEQ 1, which shows that
    // it belongs to the whole group.
    WiredViews views(group.drum());
    const auto folder = uniqueTemporaryFolder("quillmarch-wiring-import");
    folder.createDirectory();
    const auto project = folder.getChildFile("song.beatsteppro");
    project.replaceWithText(wholeBspProject(5));
    HostCount host(*group.rig->plugin);

    // This only opens a request at the simulated file chooser. Nothing is imported until pick()
    // answers it.
    views.bspEditor.importProject();
    const auto& request = views.seams.files.request();
    EXPECT_EQ(request.mode, ui::FileRequest::Mode::open);
    EXPECT_EQ(request.title, "Import a complete MCC BeatStep Pro project");
    EXPECT_EQ(request.patterns, "*.beatsteppro");
    EXPECT_EQ(request.initial, juce::File());
    views.seams.files.pick(project);

    const auto draft = EngineHooks::bspDraftSnapshot(group.seq1());
    // A full project is not scoped, unlike a draft of single patterns, and so can be exported
    // again.
    EXPECT_FALSE(draft.scoped());
    EXPECT_EQ(draft.name(), "song.beatsteppro");
    EXPECT_TRUE(EngineHooks::bspLane(group.drum()).timing().loaded) << "the lengths of all three rows come along";
    EXPECT_TRUE(views.wiring->bspMessage().isEmpty()) << views.wiring->bspMessage();
    EXPECT_EQ(host.take(), toldOnce);

    // Refusals leave the draft as it was.
    const auto held = draft.exportBytes();
    const auto garbage = folder.getChildFile("garbage.beatsteppro");
    garbage.replaceWithText("not a project");
    const auto large = folder.getChildFile("large.beatsteppro");
    // One byte over the limit, as each space takes one byte. The content is no project either, so
    // the message also shows that the size is checked before the text is read.
    large.replaceWithText(juce::String::repeatedString(" ", BspProjectText::maximumBytes + 1));
    struct Case
    {
        const char* what;
        juce::File file;
        bool playing;
        juce::String message; // empty: the project reader's own sentence
    };
    // The last case offers the valid project from above, so only the playing host can be the
    // reason for its refusal.
    for (const auto& c : {Case{"a file that is no project", garbage, false, {}},
                          Case{"a file over 8 MiB", large, false, "Project exceeds 8 MiB"},
                          Case{"a project while the host plays", project, true,
                               "Stop Live and finish the BSP transfer before importing a project."}})
    {
        EngineHooks::setHostPosition(group.drum(), c.playing ? 4.0 : -1.0);
        views.bspEditor.importProject();
        views.seams.files.pick(c.file);
        // The project reader's wording is left open here; it is enough that the user is told
        // something.
        if (c.message.isEmpty())
            EXPECT_FALSE(views.wiring->bspMessage().isEmpty()) << c.what;
        else
            EXPECT_EQ(views.wiring->bspMessage(), c.message) << c.what;
        // Comparing the exported bytes covers the whole draft, so a partly applied import would be
        // noticed as well.
        EXPECT_EQ(EngineHooks::bspDraftSnapshot(group.seq1()).exportBytes(), held) << c.what;
        EXPECT_EQ(host.take(), toldNothing) << c.what;
    }

    // A cancelled choice changes nothing.
    views.bspEditor.importProject();
    views.seams.files.cancel();
    EXPECT_EQ(views.wiring->bspMessage(), "Stop Live and finish the BSP transfer before importing a project.");
    folder.deleteRecursively();
}

TEST(ViewWiringBspThreads, AFileChoiceAnsweredTooLateDoesNothing)
{
    PluginBspGroupRig group;
    const auto folder = uniqueTemporaryFolder("quillmarch-wiring-late");
    folder.createDirectory();
    const auto project = folder.getChildFile("song.beatsteppro");
    project.replaceWithText(wholeBspProject());
    WiredViews views(group.seq1());

    // A newer request replaces the one still open.
    views.bspEditor.importProject();
    views.bspEditor.exportProject();
    // The file is a valid project and the host is stopped, so an import that still took this
    // answer would leave a draft behind.
    views.seams.files.pick(project); // the import's answer
    EXPECT_FALSE(EngineHooks::bspLane(group.seq1()).hasDraft());
    views.seams.files.cancel();

    // The editor is gone when the user answers.
    views.bspEditor.importProject();
    // Destroys the wiring while its request is open. The file chooser belongs to the views and
    // lives on, so its answer arrives after the receiver is gone and must not reach into it.
    views.wiring.reset();
    views.seams.files.pick(project);
    EXPECT_FALSE(EngineHooks::bspLane(group.seq1()).hasDraft());
    folder.deleteRecursively();
}

TEST(ViewWiringBspThreads, TheExportWritesOnlyANewFileAndKeepsEveryOther)
{
    const auto folder = uniqueTemporaryFolder("quillmarch-wiring-export");
    folder.createDirectory();
    const auto existing = folder.getChildFile("kept.beatsteppro");
    existing.replaceWithText("someone's project");
    const juce::String scopedText =
        "Only selected patterns are loaded. Save the Live Set to retain them; read the full project before "
        "exporting an MCC project.";

    enum class Draft
    {
        none,
        whole,
        onePattern
    };
    struct Case
    {
        const char* what;
        Draft draft;
        juce::File chosen;
        juce::File written; // the file expected, none when refused
        juce::String message;
    };
    // A missing extension is added before the check for an existing file. So "mine" is written as
    // mine.beatsteppro, while "kept" becomes kept.beatsteppro, which exists, and is refused.
    // Checking the bare name first would overwrite that project.
    const std::vector<Case> cases{
        {"a name without extension", Draft::whole, folder.getChildFile("mine"), folder.getChildFile("mine.beatsteppro"),
         "Exported mine.beatsteppro. Check the new file in MCC; hardware transfer is unvalidated."},
        {"an existing file", Draft::whole, existing, {}, "Choose a new filename to preserve existing projects."},
        {"an existing file chosen without its extension",
         Draft::whole,
         folder.getChildFile("kept"),
         {},
         "Choose a new filename to preserve existing projects."},
        {"no draft", Draft::none, folder.getChildFile("none.beatsteppro"), {}, "Read BSP first."},
        {"a draft of some patterns", Draft::onePattern, folder.getChildFile("some.beatsteppro"), {}, scopedText},
        {"a folder that is not there",
         Draft::whole,
         folder.getChildFile("gone").getChildFile("x.beatsteppro"),
         {},
         "Could not create the export file."},
    };
    for (const auto& c : cases)
    {
        // An export works on the draft alone, so the group has no device.
        PluginBspGroupRig group(false);
        if (c.draft == Draft::whole)
            group.seq1().bsp().importBspDraft(wholeBspProject(), "song.beatsteppro", -1, false, 0);
        else if (c.draft == Draft::onePattern)
            group.seq1().bsp().importBspDraft(bspSnapshot(0, 3), "pattern 4", 3, false, 0);
        // Checks the setup: only the single pattern import may give a scoped draft. hasDraft()
        // comes first so that no snapshot is asked for when there is none.
        ASSERT_EQ(EngineHooks::bspLane(group.seq1()).hasDraft() && EngineHooks::bspDraftSnapshot(group.seq1()).scoped(),
                  c.draft == Draft::onePattern)
            << c.what;
        WiredViews views(group.seq1());
        // Edits the imported project, so the exported file has to hold the current draft and not
        // the text that was read in. It happens before HostCount is made and so is not counted.
        if (c.draft == Draft::whole)
            views.bspEditor.writeValue(BspProjectDraft::key(0, BspPatternEditor::gateParam, 0, -1, 1), 33);
        HostCount host(*group.rig->plugin);

        // Only a whole draft can be exported, yet exportProject() below opens the file chooser in
        // each case, and the reason for a refusal is checked after the choice.
        EXPECT_EQ(views.bspEditor.canExport(), c.draft == Draft::whole) << c.what;
        views.bspEditor.exportProject();
        const auto& request = views.seams.files.request();
        EXPECT_EQ(request.mode, ui::FileRequest::Mode::save);
        EXPECT_EQ(request.title, "Export to a NEW MCC project file");
        EXPECT_EQ(request.patterns, "*.beatsteppro");
        EXPECT_EQ(
            request.initial,
            juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("BSP-edited.beatsteppro"));
        views.seams.files.pick(c.chosen);

        EXPECT_EQ(views.wiring->bspMessage(), c.message) << c.what;
        // Refused cases carry an empty File, and for them the folder count below shows that
        // nothing was written.
        if (c.written != juce::File())
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE(c.written.loadFileAsData(bytes)) << c.what;
            EXPECT_EQ(bytes.toString().toStdString(), EngineHooks::bspDraftSnapshot(group.seq1()).exportBytes())
                << c.what;
            // Removed again, so that the kept project is the only entry in the folder for each
            // case.
            c.written.deleteFile();
        }
        EXPECT_EQ(existing.loadFileAsString(), "someone's project") << c.what;
        // Counts folders as well, so a missing target folder created on the way would be noticed
        // too.
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << c.what;
        EXPECT_EQ(host.take(), toldNothing) << c.what << ": an export changes no saved state";
    }
    folder.deleteRecursively();
}

TEST(ViewWiringBspThreads, AFailedExportLeavesNoFileBehind)
{
    const auto folder = uniqueTemporaryFolder("quillmarch-wiring-full");
    folder.createDirectory();
    DraftedGroup drafted;
    auto& views = drafted.seq1;
    // The request is opened before the limit is set, so only the write itself runs under it.
    views.bspEditor.exportProject();

    // The file system takes no more than a kilobyte: the write fails part of the way.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the test
    // process. The old limit is kept so that it can be put back.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered. A process may raise it again up to the hard limit without
    // special rights, which the restore after the pick depends on.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The export runs inside this call. The limit holds for the whole process, so it is lifted
    // right afterwards, before a failed check or other output has to write to a file.
    views.seams.files.pick(folder.getChildFile("song.beatsteppro"));
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(views.wiring->bspMessage(), "Export failed. Local edits are still saved with this Set.");
    // Leaves hidden files out, while the second count includes them, so a failure tells a visible
    // partial export from a hidden leftover.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              0);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0) << "nor a temporary file";
    folder.deleteRecursively();
}

TEST(ViewWiringBspThreads, ImportBspLengthsReportsInTheSetupMessage)
{
    PluginBspGroupRig group;
    WiredViews views(group.seq2());
    const auto folder = uniqueTemporaryFolder("quillmarch-wiring-lengths");
    folder.createDirectory();
    const auto project = folder.getChildFile("set.beatsteppro");
    project.replaceWithText(wholeBspProject(2));
    const auto large = folder.getChildFile("large.beatsteppro");
    large.replaceWithText(juce::String::repeatedString(" ", BspProjectText::maximumBytes + 1));
    HostCount host(*group.rig->plugin);

    // Started from the wiring and not from the editor, and it answers in configMessage(), apart
    // from the editor's bspMessage().
    views.wiring->importBspLengths();
    const auto& request = views.seams.files.request();
    EXPECT_EQ(request.mode, ui::FileRequest::Mode::open);
    EXPECT_EQ(request.title, "Choose the matching MCC BeatStep Pro project");
    EXPECT_EQ(request.patterns, "*.beatsteppro");
    // Taken after the request is opened, so the comparison below sees only refreshes caused by the
    // chosen file.
    const int refreshesBefore = views.refreshes;
    views.seams.files.pick(project);
    EXPECT_EQ(views.wiring->configMessage(), "Imported metadata only; hardware and local drafts unchanged.");
    // The import was started from SEQ 2, but one project file carries the lengths of all three
    // rows.
    for (auto* row : {&group.seq1(), &group.seq2(), &group.drum()})
        EXPECT_TRUE(EngineHooks::bspLane(*row).timing().loaded);
    EXPECT_FALSE(EngineHooks::bspLane(group.seq1()).hasDraft()) << "lengths only";
    EXPECT_EQ(host.take(), toldOnce);
    EXPECT_GT(views.refreshes, refreshesBefore);

    struct Case
    {
        juce::File file;
        bool playing;
        juce::String message;
    };
    // The large file is offered to a stopped host and the valid project to a playing one, so each
    // case has a single reason to be refused.
    for (const auto& c : {Case{large, false, "Project exceeds 8 MiB"},
                          Case{project, true, "Stop Live before importing BSP project lengths."}})
    {
        EngineHooks::setHostPosition(group.seq2(), c.playing ? 2.0 : -1.0);
        views.wiring->importBspLengths();
        views.seams.files.pick(c.file);
        EXPECT_EQ(views.wiring->configMessage(), c.message);
        // A refused import leaves the saved state alone, so the host has nothing to hear about.
        EXPECT_EQ(host.take(), toldNothing) << c.message;
    }

    views.wiring->importBspLengths();
    views.seams.files.cancel();
    // The same sentence as the last refusal, since the cancel puts no message of its own in its
    // place.
    EXPECT_EQ(views.wiring->configMessage(), "Stop Live before importing BSP project lengths.")
        << "a cancelled choice changes nothing";
    folder.deleteRecursively();
}

} // namespace kestrova::tamberlin::test::view_wiring_bsp_test
