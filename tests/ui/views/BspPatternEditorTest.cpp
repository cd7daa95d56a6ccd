// The BeatStep Pro pattern editor bound to a real project draft: its controls edit the keys of the
// shown pattern and step, each edit is one undo step back to the exact bytes, and the controls
// follow the part, the transfer state and the edit permission.

#include "tests/support/BspEditorOwner.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/RepaintCount.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova::tamberlin::test::bsp_pattern_editor_test
{
namespace
{
// Counts the repaints a component asks for: the framework tells a cached image of every area
// to be repainted before it tells the window.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // The cached image takes over the drawing of its component, so the empty body leaves the
    // component undrawn. That is enough here, since the tests look only at the count.
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // Returning false tells JUCE that the image handles the repaint itself, so the request
        // ends here and is not passed on to the window. Each request therefore adds exactly one,
        // whether it covers the whole component or, through invalidate(), one area.
        ++count;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++count;
        return false;
    }
    void releaseResources() override {}
    int count = 0;
};

// triggerClick() only posts a message, so the button's action has not run when it returns. The
// settling call must follow before a test looks at the result.
void clickAndSettle(juce::Button& button)
{
    button.triggerClick();
    BspEditorOwner::settle();
}

// Every interactive child, for checks that walk them all.
std::vector<juce::Component*> controlsOf(BspPatternEditor& e)
{
    // The list holds plain pointers into the editor and must not outlive it. The import and export
    // buttons are in it although the editor keeps them hidden, so their titles are checked as
    // well.
    return {&e.drumGrid,       &e.pianoRoll,    &e.fitButton,     &e.menuButton,   &e.patternBox,
            &e.pageBox,        &e.drumBox,      &e.divisionBox,   &e.lengthSlider, &e.noteSlider,
            &e.velocitySlider, &e.gateSlider,   &e.tripletToggle, &e.noteOnToggle, &e.readButton,
            &e.writeButton,    &e.cancelButton, &e.importButton,  &e.exportButton, &e.undoButton};
}
} // namespace

// Each case runs on a fresh owner: move to the step, take the text, work one control, compare the
// changed keys, then undo. Nothing carries over from one case to the next, so cases can be added
// or reordered freely.
TEST(BspPatternEditor, ControlsEditTheShownPatternAndStep)
{
    // One control action with the part it runs on and its full effect on the draft.
    struct Case
    {
        const char* what;
        int part;
        std::function<void(BspPatternEditor&)> act;
        // Every key that may differ after the action, with its new value. The map is compared for
        // equality, so a control that also touches a neighbouring key fails the case.
        std::map<std::string, std::string> changes;
    };
    // A drum pattern keeps its length under one pattern key and again under one key for each of 16
    // tracks. For length 12 this gives 17 entries: 26_99_5 and 26_99_5_1 to 26_99_5_16, all "12".
    auto trackLengths = [](int length)
    {
        std::map<std::string, std::string> keys{{"26_99_5", std::to_string(length)}};
        for (int t = 1; t <= 16; ++t)
            keys["26_99_5_" + std::to_string(t)] = std::to_string(length);
        return keys;
    };
    // SEQ 1 pattern 3 on page 2 at its fourth step (step 20); DRUM pattern 5, drum 3, page 3
    // at its second step (step 34).
    const Case cases[] = {
        {"length", 0, [](auto& e) { e.lengthSlider.setValue(33, juce::sendNotificationSync); }, {{"16_99_3", "33"}}},
        {"division",
         0,
         [](auto& e) { e.divisionBox.setSelectedId(2, juce::sendNotificationSync); },
         {{"16_98_3", "1"}}},
        {"triplet", 0, [](auto& e) { clickAndSettle(e.tripletToggle); }, {{"16_101_3", "1"}}},
        {"note", 0, [](auto& e) { e.noteSlider.setValue(61, juce::sendNotificationSync); }, {{"16_104_3_20", "61"}}},
        {"velocity",
         0,
         [](auto& e) { e.velocitySlider.setValue(5, juce::sendNotificationSync); },
         {{"16_106_3_20", "5"}}},
        {"gate", 0, [](auto& e) { e.gateSlider.setValue(0, juce::sendNotificationSync); }, {{"16_107_3_20", "0"}}},
        {"note on", 0, [](auto& e) { clickAndSettle(e.noteOnToggle); }, {{"16_105_3_20", "127"}}},
        {"drum velocity",
         2,
         [](auto& e) { e.velocitySlider.setValue(9, juce::sendNotificationSync); },
         {{"26_106_5_3_34", "9"}}},
        {"drum gate",
         2,
         [](auto& e) { e.gateSlider.setValue(77, juce::sendNotificationSync); },
         {{"26_107_5_3_34", "77"}}},
        {"drum note on", 2, [](auto& e) { clickAndSettle(e.noteOnToggle); }, {{"26_105_5_3_34", "127"}}},
        {"drum length sets the track lengths", 2,
         [](auto& e) { e.lengthSlider.setValue(12, juce::sendNotificationSync); }, trackLengths(12)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The draft helpers count patterns from 0 while the keys count from 1, so drumDraft(4)
        // fills the keys of pattern 5. The sequencer draft starts at length 16, which makes the
        // length case's 33 a real change.
        auto draft = c.part == 2 ? drumDraft(4, {}) : seqDraft(0, 2, {}, 16);
        BspEditorOwner owner(std::move(draft), c.part);
        auto& editor = owner.editor;
        // Pattern and page are both zero-based here. Page index 1 with step 3 gives 16 + 3 + 1 =
        // 20 in the key, and page index 2 with step 1 gives 32 + 1 + 1 = 34.
        owner.show(c.part == 2 ? 4 : 2, c.part == 2 ? 2 : 1);
        // The drum must be chosen before the step, because choosing a drum moves the selection
        // back to the first step. The sequencer cases make the same call, and their expected keys
        // show that the drum number plays no part there.
        editor.drumBox.setSelectedId(3, juce::sendNotificationSync);
        editor.setSelectedStep(c.part == 2 ? 1 : 3);
        // The controls must show the selected step before the action runs. A JUCE slider sends no
        // notification when it is set to the value it already has, so a stale value could swallow
        // the edit.
        editor.refresh();
        const auto before = owner.text();

        c.act(editor);

        EXPECT_EQ(newValues(before, owner.text()), c.changes);
        // The drum length case writes 17 keys and must still end up as a single step, so this
        // checks the grouping as well as the count.
        ASSERT_EQ(owner.undoSteps.size(), 1u) << "one edit, one undo step";
        clickAndSettle(editor.undoButton);
        EXPECT_EQ(owner.text(), before) << "undo restores the exact bytes";
        EXPECT_TRUE(owner.undoSteps.empty());
    }
}

// This is the opposite direction to the edit test: values placed in the draft must appear in the
// controls after a refresh, for a sequencer part and then for the drum part.
TEST(BspPatternEditor, ControlsShowTheDraftOfTheCurrentStep)
{
    // The note's fields are step, pitch, velocity and gate. Step 17 counts from 0, so it lies on
    // page index 1 at step 1 (16 + 1), and the label shows it as step 18. The last argument is the
    // pattern length.
    BspEditorOwner owner(seqDraft(1, 6, {{17, 64, 90, 40}}, 48), BspPatternEditor::seq2Part);
    auto& editor = owner.editor;
    owner.show(6, 1);
    editor.setSelectedStep(1);
    editor.refresh();

    EXPECT_EQ(editor.lengthSlider.getValue(), 48);
    EXPECT_EQ(editor.noteSlider.getValue(), 64);
    EXPECT_EQ(editor.velocitySlider.getValue(), 90);
    EXPECT_EQ(editor.gateSlider.getValue(), 40);
    EXPECT_TRUE(editor.noteOnToggle.getToggleState());
    // A JUCE combo box uses ID 0 for "nothing selected", so the stored division, which starts at
    // 0, is shown under the ID one higher. Pattern index 6 appears as 7 in the key.
    EXPECT_EQ(editor.divisionBox.getSelectedId(), owner.draft.value("21_98_7").value() + 1);
    EXPECT_EQ(editor.selectionLabel.getText(), "SEQ 2 | Step 18");

    // The hit is given as drum and step, both from 0, so {2, 16} is drum 3 at step 17. No step is
    // set below: page index 1 with the first step selected already points at it.
    BspEditorOwner drum(drumDraft(0, {{2, 16}}), BspPatternEditor::drumPart);
    drum.show(0, 1);
    drum.editor.drumBox.setSelectedId(3, juce::sendNotificationSync);
    drum.editor.refresh();
    EXPECT_TRUE(drum.editor.noteOnToggle.getToggleState());
    EXPECT_EQ(drum.editor.selectionLabel.getText(), "DRUM / Drum 3 | Step 17");
}

TEST(BspPatternEditor, ChoosingAPatternPageOrDrumTrackSelectsTheFirstStep)
{
    // The three choices are made through the combo boxes with a synchronous notification, so the
    // editor has reacted by the time the selection is read.
    const std::function<void(BspPatternEditor&)> choices[] = {
        [](auto& e) { e.patternBox.setSelectedId(2, juce::sendNotificationSync); },
        [](auto& e) { e.pageBox.setSelectedId(4, juce::sendNotificationSync); },
        [](auto& e) { e.drumBox.setSelectedId(9, juce::sendNotificationSync); },
    };
    for (const auto& choose : choices)
    {
        BspEditorOwner owner(drumDraft(1, {}), BspPatternEditor::drumPart);
        // The selection starts away from 0, otherwise the check would pass even if a choice left
        // it alone.
        owner.editor.setSelectedStep(11);
        choose(owner.editor);
        EXPECT_EQ(owner.editor.selectedStep(), 0);
    }
}

// Permission is checked at two levels: the controls are disabled after a refresh, and a value that
// reaches the editor anyway must still not get into the draft.
TEST(BspPatternEditor, WithoutEditPermissionNothingIsWritten)
{
    // An editor with no canEdit callback must behave like one whose callback answers no. A missing
    // callback must not count as permission.
    for (const bool unbound : {false, true})
    {
        SCOPED_TRACE(unbound ? "canEdit empty" : "canEdit false");
        BspEditorOwner owner(seqDraft(0, 0, {{0, 60, 100, 50}}));
        auto& editor = owner.editor;
        if (unbound)
            editor.canEdit = nullptr;
        else
            owner.allowed = false;
        editor.refresh();
        const auto before = owner.text();

        // Export and Write are in the list beside the value controls, so both depend on the edit
        // permission. Reading does not, as the checks after the loop show.
        for (auto* control : std::initializer_list<juce::Component*>{
                 &editor.pageBox, &editor.divisionBox, &editor.lengthSlider, &editor.noteSlider, &editor.velocitySlider,
                 &editor.gateSlider, &editor.tripletToggle, &editor.noteOnToggle, &editor.exportButton,
                 &editor.undoButton, &editor.writeButton})
            EXPECT_FALSE(control->isEnabled()) << control->getTitle();
        EXPECT_TRUE(editor.patternBox.isEnabled()) << "another pattern can still be chosen";
        EXPECT_TRUE(editor.readButton.isEnabled());
        EXPECT_EQ(editor.selectionLabel.getText(),
                  "Choose Read pattern to load this slot. Other slots remain cached or unknown.");

        // Disabling a control stops the mouse and keyboard but not calls from code. The direct
        // change() and the slider notification both get past the disabled state, so the refusal
        // has to sit in the editor's own write path.
        editor.change(BspPatternEditor::lengthParam, 5, false);
        editor.velocitySlider.setValue(3, juce::sendNotificationSync);
        EXPECT_EQ(owner.text(), before);
        // The single-write counter does not cover batches. The text comparison above is what rules
        // out a batch, and this line rules out a write that put back the same value.
        EXPECT_EQ(owner.singleWrites, 0);
    }

    // The pattern not held by the draft is not editable; the held one is.
    BspEditorOwner owner(seqDraft(0, 3, {}));
    // The owner starts on pattern index 0 while the draft holds index 3, so permission alone does
    // not make the editor editable.
    EXPECT_FALSE(owner.editor.editable());
    owner.show(3);
    EXPECT_TRUE(owner.editor.editable());
    EXPECT_TRUE(owner.editor.lengthSlider.isEnabled());
}

// The busy state is switched on and off again on the same editor, so the test covers the way back
// as well as the lock.
TEST(BspPatternEditor, ATransferShowsCancelAndLocksThePatternChoice)
{
    BspEditorOwner owner(seqDraft(0, 0, {}));
    auto& editor = owner.editor;
    // The idle width is kept for two checks: how much the line shrinks during a transfer, and that
    // it gets all of it back afterwards.
    const auto wide = editor.statusLabel.getWidth();

    owner.busy = true;
    editor.refresh();
    EXPECT_FALSE(editor.readButton.isEnabled());
    EXPECT_FALSE(editor.writeButton.isEnabled());
    EXPECT_FALSE(editor.patternBox.isEnabled());
    EXPECT_TRUE(editor.cancelButton.isVisible());
    EXPECT_EQ(editor.cancelButton.getWidth(), 75);
    // The 83 pixels are the 75 of the Cancel button plus a gap of 8. A change to the button's
    // width has to change both numbers.
    EXPECT_EQ(editor.statusLabel.getWidth(), wide - 83) << "the status line makes room for Cancel";
    EXPECT_FALSE(editor.cancelButton.getBounds().intersects(editor.statusLabel.getBounds()));
    clickAndSettle(editor.cancelButton);
    EXPECT_EQ(owner.cancels, 1);

    owner.busy = false;
    editor.refresh();
    EXPECT_TRUE(editor.readButton.isEnabled());
    EXPECT_TRUE(editor.writeButton.isEnabled());
    EXPECT_TRUE(editor.patternBox.isEnabled());
    EXPECT_FALSE(editor.cancelButton.isVisible());
    EXPECT_EQ(editor.statusLabel.getWidth(), wide);

    // Both clicks come after the transfer has ended, when the buttons are enabled again. Each must
    // reach its callback exactly once.
    clickAndSettle(editor.readButton);
    clickAndSettle(editor.writeButton);
    EXPECT_EQ(owner.reads, 1);
    EXPECT_EQ(owner.writes, 1);
}

// The two sequencer parts must show the same set of controls, and the drum part swaps the roll,
// its fit button and the note number for the grid and the drum choice.
TEST(BspPatternEditor, EachPartShowsItsOwnControls)
{
    for (const int part : {0, 1, 2})
    {
        SCOPED_TRACE(part);
        BspEditorOwner owner(part == 2 ? drumDraft(0, {}) : seqDraft(part, 0, {}), part);
        auto& editor = owner.editor;
        const bool drum = part == 2;
        EXPECT_EQ(editor.drumGrid.isVisible(), drum);
        EXPECT_EQ(editor.drumBox.isVisible(), drum);
        EXPECT_EQ(editor.pianoRoll.isVisible(), !drum);
        EXPECT_EQ(editor.fitButton.isVisible(), !drum);
        EXPECT_EQ(editor.noteSlider.isVisible(), !drum);
        EXPECT_EQ(editor.noteLabel.isVisible(), !drum);
        // Import and export are offered through the project menu instead, so these two buttons
        // stay hidden for each part.
        EXPECT_FALSE(editor.importButton.isVisible());
        EXPECT_FALSE(editor.exportButton.isVisible());
        EXPECT_FALSE(editor.helpLabel.isVisible());
        EXPECT_EQ(editor.readButton.getButtonText(), "Read pattern");
        // The help label is never shown here, but it still holds the help text. The visible grid
        // or roll carries the same text as its tooltip, so the two must be kept equal.
        EXPECT_EQ(drum ? editor.drumGrid.getTooltip() : editor.pianoRoll.getTooltip(), editor.helpLabel.getText());
        EXPECT_TRUE(editor.helpLabel.getText().startsWith(drum ? "Single-click selects a step."
                                                               : "Double-click adds/removes a note."));
    }
}

// Only known draft summaries are shortened. Any other message, such as the paste refusal in the
// table, must come through word for word, and empty text must stay empty.
TEST(BspPatternEditor, TheStatusLineShortensTheDraftSummary)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Pattern 3 | Local edits | 4 values", "Local edits"},
        {"Pattern 3 | Local project snapshot", "Loaded"},
        {"Not enough steps to paste here. Select an earlier step.",
         "Not enough steps to paste here. Select an earlier step."},
        {"", ""},
    };
    BspEditorOwner owner(seqDraft(0, 0, {}));
    for (const auto& [summary, shown] : cases)
    {
        owner.editor.setStatus(summary);
        EXPECT_EQ(owner.editor.statusLabel.getText(), shown);
        // The tooltip keeps the full summary, so the pattern number and the value count dropped
        // from the line can still be read.
        EXPECT_EQ(owner.editor.statusLabel.getTooltip(), summary);
    }
}

TEST(BspPatternEditor, TheRollFitsAPatternOnceWhileItStaysEditable)
{
    BspEditorOwner owner(seqDraft(0, 0, {{0, 30, 100, 50}, {5, 70, 100, 50}}));
    auto& editor = owner.editor;
    auto& roll = editor.pianoRoll;
    EXPECT_EQ(editor.fittedPattern(), 0);
    // The notes lie at pitches 30 and 70. With two spare rows on either side the view runs from 28
    // to 72, which is 45 rows counting both ends.
    EXPECT_EQ(roll.range(), 45);

    // The view is scrolled by hand first. If the top still sat where the fit had put it, a second
    // fit would go unnoticed.
    roll.mouseWheelMove(mouseAt(roll, {300, 100}), {0.0f, 1.0f, false, false, false});
    const auto scrolled = roll.top();
    editor.refresh();
    EXPECT_EQ(roll.top(), scrolled) << "the same pattern is not fitted again";

    owner.allowed = false;
    editor.refresh();
    // Losing the permission resets the fitted pattern to -1. That reset is what makes the next
    // editable refresh fit again, although the pattern itself has not changed.
    EXPECT_EQ(editor.fittedPattern(), -1);
    owner.allowed = true;
    editor.refresh();
    EXPECT_EQ(roll.top(), 72) << "fitted again after editing was off";
}

TEST(BspPatternEditor, TheProjectMenuImportsAndExports)
{
    BspEditorOwner owner(seqDraft(0, 0, {}));
    auto& editor = owner.editor;
    // Import and export have separate conditions: with export refused, the import item must stay
    // enabled.
    owner.exportAllowed = false;
    editor.refresh();
    clickAndSettle(editor.menuButton);
    ASSERT_TRUE(owner.menus.hasOpenMenu());
    const auto items = owner.menus.openItems();
    // The size is asserted because the lines below index the items directly, and going on with
    // fewer would read past the end.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Import MCC project...");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].text, "Export new MCC project...");
    EXPECT_FALSE(items[1].enabled);
    owner.menus.choose(1);
    EXPECT_EQ(owner.imports, 1);

    // The menu is opened a second time because an open menu keeps the item states it was built
    // with. The new permission shows only in a new menu.
    owner.exportAllowed = true;
    editor.refresh();
    clickAndSettle(editor.menuButton);
    EXPECT_TRUE(owner.menus.openItems()[1].enabled);
    owner.menus.choose(2);
    EXPECT_EQ(owner.exports, 1);

    // A choice that arrives after the editor is gone does nothing.
    TestMenuPresenter menus;
    {
        BspEditorOwner gone(seqDraft(0, 0, {}));
        gone.editor.presentMenu =
            [&](const juce::PopupMenu& menu, juce::Component& at, int highlighted, std::function<void(int)> done)
        { menus.showHighlighting(menu, highlighted, at, std::move(done)); };
        // The callback would fail the test if it ran. The choice below must find out that the
        // editor is gone before it touches any member.
        gone.editor.importProject = [] { FAIL() << "imported for a closed editor"; };
        clickAndSettle(gone.editor.menuButton);
    }
    menus.choose(1);
}

// Parts 0 and 2 stand for the two sets of visible controls, and the busy state adds the Cancel
// button to each. That gives four layouts to check.
TEST(BspPatternEditor, LaysOutEveryRowAtItsRealSize)
{
    for (const int part : {0, 2})
        for (const bool busy : {false, true})
        {
            SCOPED_TRACE(juce::String(part) + (busy ? " busy" : ""));
            BspEditorOwner owner(part == 2 ? drumDraft(0, {}) : seqDraft(0, 0, {}), part);
            owner.busy = busy;
            owner.editor.refresh();
            std::vector<juce::Component*> shown;
            for (auto* child : owner.editor.getChildren())
                if (child->isVisible())
                    shown.push_back(child);
            for (std::size_t i = 0; i < shown.size(); ++i)
            {
                EXPECT_FALSE(shown[i]->getBounds().isEmpty()) << shown[i]->getTitle() << shown[i]->getName();
                // Every visible child must keep a margin of 8 pixels from the editor's edges.
                EXPECT_TRUE(owner.editor.getLocalBounds().reduced(8).contains(shown[i]->getBounds()));
                // Starting at i + 1 compares each pair once and never a child with itself.
                for (std::size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i]->getBounds().intersects(shown[j]->getBounds()))
                        << shown[i]->getName() << shown[i]->getTitle() << " and " << shown[j]->getName()
                        << shown[j]->getTitle();
            }
            const auto& grid = part == 2 ? static_cast<juce::Component&>(owner.editor.drumGrid)
                                         : static_cast<juce::Component&>(owner.editor.pianoRoll);
            // The grid or roll takes what is left between the rows: it starts at y = 82, leaves 46
            // pixels below, and is 16 narrower than the editor for the two margins of 8.
            EXPECT_EQ(grid.getBounds(),
                      juce::Rectangle<int>(8, 82, BspEditorOwner::width - 16, BspEditorOwner::height - 82 - 46));
            EXPECT_EQ(owner.editor.menuButton.getRight(), BspEditorOwner::width - 8);
        }
}

TEST(BspPatternEditor, EveryControlCarriesItsAccessibleTitle)
{
    BspEditorOwner owner(seqDraft(0, 0, {}));
    auto& editor = owner.editor;
    // JUCE hands out accessibility handlers only for components that belong to a window. Without
    // this line every handler below would be null.
    editor.addToDesktop(0);
    const std::pair<juce::Component*, const char*> titles[] = {
        {&editor.patternBox, "BSP pattern"},
        {&editor.pageBox, "BSP step page"},
        {&editor.drumBox, "BSP drum track"},
        {&editor.divisionBox, "BSP step division"},
        {&editor.lengthSlider, "BSP pattern length"},
        {&editor.noteSlider, "BSP MIDI note number"},
        {&editor.velocitySlider, "BSP note velocity"},
        {&editor.gateSlider, "BSP note gate percent"},
        {&editor.projectLabel, "BSP target project"},
        {&editor.tripletToggle, "Triplet"},
        {&editor.noteOnToggle, "Note on"},
        {&editor.readButton, "Read pattern"},
        {&editor.writeButton, "Write BSP"},
        {&editor.cancelButton, "Cancel"},
        {&editor.undoButton, "Undo"},
        {&editor.fitButton, "Fit notes"},
        {&editor.menuButton, "MCC project import and export"},
        {&editor.drumGrid, "BSP drum grid"},
        {&editor.pianoRoll, "BSP piano roll"},
    };
    for (const auto& [control, title] : titles)
    {
        EXPECT_EQ(control->getTitle(), title);
        auto* handler = control->getAccessibilityHandler();
        ASSERT_NE(handler, nullptr) << title;
        // Combo boxes and labels read out their text as the title and carry ours beside it.
        if (dynamic_cast<juce::ComboBox*>(control) == nullptr && dynamic_cast<juce::Label*>(control) == nullptr)
        {
            EXPECT_EQ(handler->getTitle(), title);
        }
    }
    // The table leaves out the import and export buttons, so this pass makes sure that they have a
    // title too.
    for (auto* control : controlsOf(editor))
        EXPECT_TRUE(control->getTitle().isNotEmpty()) << control->getName();
    editor.removeFromDesktop();
}

// The editor has to notice changes by comparing on refresh. The test pins both sides: no repaint
// while the draft is the same, and exactly one after it differs.
TEST(BspPatternEditor, ARefreshThatFindsNothingChangedRepaintsNothing)
{
    for (const int part : {0, 2})
    {
        SCOPED_TRACE(part);
        BspEditorOwner owner(part == 2 ? drumDraft(0, {{0, 0}}) : seqDraft(0, 0, {{0, 60, 100, 50}}), part);
        auto& editor = owner.editor;
        auto& shown = part == 2 ? static_cast<juce::Component&>(editor.drumGrid)
                                : static_cast<juce::Component&>(editor.pianoRoll);
        // This first refresh brings the editor up to date before counting starts, so work left
        // over from the set-up is not counted.
        editor.refresh();
        // The component takes ownership of the image, so it must not be deleted here. The pointer
        // is valid only until the image is replaced.
        auto* counter = new RepaintCounter();
        shown.setCachedComponentImage(counter);
        counter->count = 0; // installing the image repaints once

        editor.refresh();
        editor.refresh();
        EXPECT_EQ(counter->count, 0);

        // A change made elsewhere (an undo in another window, a read) shows at the next refresh.
        owner.draft.set(part == 2 ? "26_105_1_1_2" : "16_105_1_2", 127);
        editor.refresh();
        EXPECT_EQ(counter->count, 1);
        editor.refresh();
        EXPECT_EQ(counter->count, 1);
        // Removing the image deletes the counter, so the count must not be read after this line.
        shown.setCachedComponentImage(nullptr);
    }
}

// Without a draft nothing can be edited: the refresh keeps every control as it was, the pattern
// box enabled (it stays usable to choose what to read) and the others disabled.
TEST(BspPatternEditor, ARefreshOfAnEditorWithoutADraftRepaintsNothing)
{
    BspPatternEditor editor;
    // The editor needs a real size, because JUCE drops repaint requests for an empty area and the
    // count would then be zero for the wrong reason.
    editor.setSize(1012, 620);
    editor.refresh();
    ASSERT_TRUE(editor.patternBox.isEnabled());
    ASSERT_FALSE(editor.lengthSlider.isEnabled());
    // Counting starts after the first refresh, which is the one that disables the controls and may
    // repaint.
    test::RepaintCount repaints(editor);
    editor.refresh();
    editor.refresh();
    EXPECT_EQ(repaints.take(), 0);
}

TEST(BspPatternEditor, BatchesAreOneUndoStepOnTheWholeProject)
{
    BspEditorOwner owner(fullDraft());
    auto& editor = owner.editor;
    owner.show(4);
    const auto before = owner.text();
    // The new values are derived so that they differ from whatever the full draft holds. Adding 5
    // modulo 128 changes any pitch, for example 125 becomes 2. The velocity below moves up by one
    // within 1 to 127, so 64 becomes 65 and 127 wraps to 1.
    const auto pitch = (owner.draft.value("16_104_5_1").value() + 5) % 128;
    const auto velocity = owner.draft.value("16_106_5_64").value() % 127 + 1;
    const auto on = owner.draft.value("16_105_5_1").value() == 0 ? 127 : 0;
    // The first key appears twice on purpose: the later value must win, and the 11 must not appear
    // in the text or as an undo step of its own.
    editor.write({{"16_104_5_1", 11}, {"16_105_5_1", on}, {"16_104_5_1", pitch}, {"16_106_5_64", velocity}});
    const std::map<std::string, std::string> expected{{"16_104_5_1", std::to_string(pitch)},
                                                      {"16_105_5_1", std::to_string(on)},
                                                      {"16_106_5_64", std::to_string(velocity)}};
    EXPECT_EQ(newValues(before, owner.text()), expected) << "only the edited keys change";
    ASSERT_EQ(owner.undoSteps.size(), 1u);
    clickAndSettle(editor.undoButton);
    EXPECT_EQ(owner.text(), before);

    // Without writeValues the edits go one by one, in order.
    editor.writeValues = nullptr;
    editor.write({{"16_104_5_1", 11}, {"16_104_5_2", 12}});
    EXPECT_EQ(owner.singleWrites, 2);
}

} // namespace kestrova::tamberlin::test::bsp_pattern_editor_test
