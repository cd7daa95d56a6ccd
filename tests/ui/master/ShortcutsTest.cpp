// The views' shortcut tables: keys matched on their key code and modifiers as
// the X server delivers them (a Ctrl+letter press carries a control character),
// and every text that names a key (menus, tooltips, help) written with this
// platform's modifier names from the tables.

#include "ui/look/Shortcuts.h"
#include "tests/support/BspEditorOwner.h"
#include "tests/support/PlatformKeyNames.h"
#include "tests/support/TestSeams.h"
#include "tests/ui/master/MasterWindowRig.h"
#include "ui/help/HelpTopics.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/PatternEditorView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kestrova::tamberlin::test::shortcuts_test
{
namespace
{
// Every text a component tree shows or offers: button and label texts, text
// editors, tooltips.
juce::StringArray componentTexts(juce::Component& root)
{
    // The five kinds of lookup share one list, so a caller can ask whether a text appears anywhere
    // in the tree without knowing which component holds it.
    juce::StringArray texts;
    // The lambda calls itself, so it needs a named std::function captured by reference; a plain
    // auto lambda could not refer to its own name.
    std::function<void(juce::Component&)> walk = [&](juce::Component& c)
    {
        // These checks are separate ifs, not an else chain, because one component can match
        // several: a juce::Button is also a TooltipClient and adds both its tooltip and its
        // caption.
        if (auto* tip = dynamic_cast<juce::TooltipClient*>(&c))
            texts.add(tip->getTooltip());
        if (auto* button = dynamic_cast<juce::Button*>(&c))
            texts.add(button->getButtonText());
        if (auto* label = dynamic_cast<juce::Label*>(&c))
            texts.add(label->getText());
        if (auto* editor = dynamic_cast<juce::TextEditor*>(&c))
            texts.add(editor->getText());
        // Children are visited whether or not they are visible, so a text on a hidden page is
        // collected as well.
        for (auto* child : c.getChildren())
            walk(*child);
    };
    walk(root);
    // Components without a tooltip or caption have added blanks, which would only clutter the
    // list.
    texts.removeEmptyStrings();
    return texts;
}

// Reads the captions of a menu without showing it. A shortcut is part of the caption here, as in
// "Copy cue    Ctrl+C", so the callers can compare item and key in one string.
juce::StringArray menuItemTexts(const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (const auto& item : itemsOf(menu))
        texts.add(item.text);
    return texts;
}

// What names another platform's modifier key in a text of this one.
#if JUCE_MAC
const char* const foreignKeyNames[] = {"Ctrl+", "Alt+", "Ctrl-click"};
#else
// The trailing "+" or "-" keeps an ordinary word such as "Options" from counting as a key name.
// The escaped entries are UTF-8 byte sequences, which is why the check below wraps each entry in
// CharPointer_UTF8.
const char* const foreignKeyNames[] = {"Cmd", "Option+", "Option-", "\xe2\x8c\x98", "\xe2\x8c\xa5"};
#endif

// Uses EXPECT rather than ASSERT, so one run reports each offending text. A failure points at this
// helper's line, hence the `where` prefix that tells which caller's texts were being checked.
void expectNoForeignKeyName(const juce::StringArray& texts, const char* where)
{
    for (const auto& text : texts)
        for (const auto* foreign : foreignKeyNames)
            EXPECT_FALSE(text.contains(juce::CharPointer_UTF8(foreign))) << where << ": " << text;
}
} // namespace

// Runs key presses through commandFor against a small table made for the test, so the matching
// rules are pinned apart from the shortcuts of the real views.
TEST(Shortcuts, MatchTheKeyCodeAndModifiersAsTheKeyboardDeliversThem)
{
    using Mods = juce::ModifierKeys;
    using K = juce::KeyPress;
    // A row holds the command, the key code, the modifiers that must be down, the modifiers that
    // must be up, and the key's name. A modifier in neither set is ignored. Rows 5 and 6 share the
    // Up key and are told apart by Shift alone: required in one, refused in the other.
    const ui::ShortcutTable table{
        {1, 'C', Mods::commandModifier, 0, "C"},       {2, 'Z', Mods::commandModifier, Mods::shiftModifier, "Z"},
        {3, K::F10Key, Mods::shiftModifier, 0, "F10"}, {4, K::deleteKey, 0, 0, "Delete"},
        {5, K::upKey, Mods::shiftModifier, 0, "Up"},   {6, K::upKey, 0, Mods::shiftModifier, "Up"},
    };
    struct Case
    {
        const char* what;
        K key;
        std::optional<int> command;
    };
    // The third argument of a key press is its text character. 3 and 26 are the control characters
    // of C and Z, the 3rd and 26th letters. The table says 'C' while most presses say 'c', so
    // letters have to match regardless of case.
    const Case cases[] = {
        // Under X11 a Ctrl+letter press carries the control character, the key
        // code the letter.
        {"Command+C with the character 3", K('c', Mods::commandModifier, 3), 1},
        {"Command+C with the letter", K('c', Mods::commandModifier, 'c'), 1},
        {"Command+Shift+C: Shift is not looked at", K('C', Mods::commandModifier | Mods::shiftModifier, 3), 1},
        {"C alone", K('c', 0, 'c'), std::nullopt},
        {"Alt+C", K('c', Mods::altModifier, 'c'), std::nullopt},
        {"Command+Z", K('z', Mods::commandModifier, 26), 2},
        {"Command+Shift+Z: Shift is refused", K('Z', Mods::commandModifier | Mods::shiftModifier, 26), std::nullopt},
        {"Shift+F10", K(K::F10Key, Mods::shiftModifier, 0), 3},
        {"F10 alone", K(K::F10Key), std::nullopt},
        {"Delete with any modifier", K(K::deleteKey, Mods::commandModifier | Mods::altModifier, 0), 4},
        {"Shift+Up", K(K::upKey, Mods::shiftModifier, 0), 5},
        {"Up", K(K::upKey), 6},
        // Key codes above 255 are not letters: the Up key's code must not match
        // by case.
        {"a key whose low byte is the letter", K(K::upKey & 0xff, Mods::commandModifier, 0), std::nullopt},
    };
    // Comparing optionals catches both a missing match and a match with the wrong command.
    for (const auto& c : cases)
        EXPECT_EQ(ui::commandFor(table, c.key), c.command) << c.what;
}

TEST(Shortcuts, TextsNameThisPlatformsModifierKeys)
{
    using Mods = juce::ModifierKeys;
    using K = juce::KeyPress;
    // Modifier flags joined with | carry no order, so this shortcut with three of them pins the
    // order in which shortcutText writes them.
    const ui::Shortcut toggle{1, 'L', Mods::commandModifier | Mods::altModifier | Mods::shiftModifier, 0, "L"};
    const ui::Shortcut copy{2, 'C', Mods::commandModifier, 0, "C"};
    const ui::Shortcut menu{3, K::F10Key, Mods::shiftModifier, 0, "F10"};
    const ui::Shortcut remove{4, K::deleteKey, 0, 0, "Delete"};
#if JUCE_MAC
    // On a Mac the glyph style joins symbol and letter without a plus sign, unlike the spelled-out
    // style.
    EXPECT_EQ(ui::commandKeyName(), "Cmd");
    EXPECT_EQ(ui::optionKeyName(), "Option");
    EXPECT_EQ(ui::shortcutText(toggle), "Cmd+Option+Shift+L");
    EXPECT_EQ(ui::shortcutText(copy, ui::ShortcutStyle::glyphs),
              juce::String(juce::CharPointer_UTF8("\xe2\x8c\x98")) + "C");
    EXPECT_EQ(ui::clickText(Mods::commandModifier), "Cmd-click");
#else
    EXPECT_EQ(ui::commandKeyName(), "Ctrl");
    EXPECT_EQ(ui::optionKeyName(), "Alt");
    EXPECT_EQ(ui::shortcutText(toggle), "Ctrl+Alt+Shift+L");
    EXPECT_EQ(ui::shortcutText(copy, ui::ShortcutStyle::glyphs), "Ctrl+C") << "no glyphs here";
    // Click texts join with a hyphen where key texts use a plus sign; the list of foreign names
    // above looks for both forms.
    EXPECT_EQ(ui::clickText(Mods::commandModifier), "Ctrl-click");
#endif
    // Without a style argument the names are spelled out, on a Mac too. The expectations from here
    // on hold on both platforms, so they stand outside the #if.
    EXPECT_EQ(ui::shortcutText(copy), cmdName + "+C");
    EXPECT_EQ(ui::shortcutText(menu), "Shift+F10");
    EXPECT_EQ(ui::shortcutText(remove), "Delete");
    // The lookup goes by command number, not by row: command 3 sits at index 1.
    const ui::ShortcutTable table{copy, menu};
    EXPECT_EQ(ui::shortcutText(table, 3), "Shift+F10");
    EXPECT_EQ(ui::shortcutText(table, 9), "") << "a command without a key";
}

// Takes the texts from the live views and compares them with the keys in the shortcut tables, so a
// caption or help page that falls behind a changed key fails here.
TEST(ShortcutTexts, MenusStatusTooltipsAndHelpNameTheKeysOfTheTables)
{
    // The arranger's cue menus and its import status.
    TestServices seams;
    ArrangerView arranger(seams.services);
    arranger.setSize(ArrangerView::defaultWidth, ArrangerView::defaultHeight);
    // A cue is a position in quarter notes and a slot, so these two start at bars 1 and 5 of a 4/4
    // song.
    Arrangement song;
    song.cues[song.count++] = {0.0, 0};
    song.cues[song.count++] = {16.0, 1};
    arranger.setArrangement(song);
    arranger.setStopBar(9);
    // The selection has to come before the copy, since performCueAction is told the action but not
    // the cue.
    arranger.select(0);
    arranger.performCueAction(ArrangerView::copyCueAction);
    juce::StringArray arrangerTexts = menuItemTexts(arranger.contextMenu(ArrangerView::MenuTarget::timeline));
    arrangerTexts.addArray(menuItemTexts(arranger.contextMenu(ArrangerView::MenuTarget::stopMarker)));
    // The menus are read before this import and the status label after it, because the import
    // replaces the arrangement and writes the status text checked below.
    arranger.importArrangement(song, "{}");
    arrangerTexts.add(arranger.statusLabel.getText());
    for (const auto* shown : {"Rename...    Ctrl+R", "Copy cue    Ctrl+C", "Cut cue    Ctrl+X", "Delete cue    Delete",
                              "Paste at bar 1    Ctrl+V", "Undo arranger edit    Ctrl+Z",
                              "Live cues imported. Ctrl+Z restores the previous arrangement."})
    {
        // The expected captions are written once with "Ctrl" and turned into the platform's own
        // name here.
        auto text = juce::String(shown).replace("Ctrl", cmdName);
        // StringArray::contains compares whole entries, so the four spaces between item and key
        // must match too.
        EXPECT_TRUE(arrangerTexts.contains(text)) << text;
    }
    expectNoForeignKeyName(arrangerTexts, "arranger");

    // The piano roll's menu and the SEQ help it shows as its tooltip.
    BspEditorOwner bsp(seqDraft(0, 0, {{2, 60, 100, 50}}));
    bsp.editor.pianoRoll.showMenu();
    // Has to be an ASSERT: the next line reads the open menu and needs one to exist.
    ASSERT_TRUE(bsp.menus.hasOpenMenu());
    const auto rollTexts = menuItemTexts(bsp.menus.openMenu().menu);
    for (const auto& [item, letter] :
         {std::pair{"Copy", 'C'}, {"Cut", 'X'}, {"Paste", 'V'}, {"Duplicate", 'D'}, {"Select all", 'A'}, {"Undo", 'Z'}})
        EXPECT_TRUE(rollTexts.contains(juce::String(item) + "   " + menuShortcut(letter))) << item;
    const auto seqHelp = bsp.editor.pianoRoll.getTooltip();
    EXPECT_TRUE(seqHelp.contains(cmdName + "+C/V copies/pastes")) << seqHelp;
    EXPECT_TRUE(seqHelp.contains(cmdName + "+scroll zooms vertically")) << seqHelp;
    // The same help appears as the roll's tooltip and in the editor's help label, and the two must
    // not drift apart.
    EXPECT_EQ(bsp.editor.helpLabel.getText(), seqHelp);
    expectNoForeignKeyName(rollTexts, "piano roll menu");
    expectNoForeignKeyName(componentTexts(bsp.editor), "BeatStep Pro editor");

    // The Rytm step grid's tooltip names its keys from its table.
    PatternEditorView grid;
    const auto stepTexts = componentTexts(grid);
    // The literals join into one string that must equal a whole entry. Return and Delete carry no
    // modifier, so the sentence is the same on each platform.
    EXPECT_TRUE(stepTexts.contains("Click to select. Double-click or Return "
                                   "inserts/removes a note. Delete removes "
                                   "it. Accent changes the selected note."));

    // The help names each key of the timeline and the window as their tables
    // write it.
    const auto actions = helpTopics(0);
    const auto found = std::find_if(actions.begin(), actions.end(),
                                    [](const HelpTopic& topic) { return topic.id == "timeline-actions"; });
    // Stops the test before `found` is dereferenced if the topic's id has changed.
    ASSERT_NE(found, actions.end());
    // The int casts give the list a single element type, the one shortcutText takes for a command.
    for (const int command :
         {int(ArrangerView::copyCueAction), int(ArrangerView::cutCueAction), int(ArrangerView::pasteAction),
          int(ArrangerView::undoAction), int(ArrangerView::renameAction), int(ArrangerView::deleteCueAction),
          int(ArrangerView::cueDetailsKey), int(ArrangerView::cueMenuKey)})
    {
        const auto key = ui::shortcutText(ArrangerView::shortcuts(), command);
        EXPECT_TRUE(found->body.contains(key)) << key;
    }
    const auto toggle = ui::shortcutText(MasterEditor::shortcuts(), MasterEditor::toggleLowerEditorKey);
    // Checked against a literal first, so that table and help cannot both change to the same wrong
    // key unnoticed.
    EXPECT_EQ(toggle, cmdName + "+" + optionName + "+L");
    EXPECT_TRUE(found->body.contains(toggle)) << toggle;
}

// Sweeps the whole window for foreign key names instead of checking chosen captions, so a newly
// added text is covered without a change here.
TEST(ShortcutTexts, NoTextOfTheMasterWindowOrItsLaneEditorsNamesAnotherPlatformsKey)
{
    MasterWindowRig rig;
    rig.master().addSingleLane(0); // Rytm
    rig.master().addLane(9);       // the three BeatStep Pro rows
    auto& window = rig.open();
    // One Rytm lane and three BeatStep Pro rows make lanes 0 to 3. Selecting a lane builds its
    // editor, which the loop at the end relies on.
    for (int lane = 0; lane < 4; ++lane)
        window.selectLane(lane);
    // Called directly, so the test need not wait for the timer to tick before it reads the texts.
    window.timerCallback();

    const auto texts = componentTexts(window);
    EXPECT_TRUE(texts.contains("Solo this lane's cue playback. " + cmdName +
                               "-click to solo multiple lanes. External hardware audio is not muted."));
    expectNoForeignKeyName(texts, "master window");
    for (int lane = 0; lane < 4; ++lane)
    {
        // Each cached editor is scanned on its own, since one whose lane is no longer selected
        // need not be among the window's children.
        ASSERT_NE(window.cachedEditor(lane), nullptr) << lane;
        expectNoForeignKeyName(componentTexts(*window.cachedEditor(lane)), "lane editor");
    }
}

} // namespace kestrova::tamberlin::test::shortcuts_test
