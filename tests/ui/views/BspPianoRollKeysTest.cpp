// The piano roll's keys as a user presses them: the BeatStep Pro pattern editor on the desktop at
// a lane editor's size, a click into the roll and the keys through the X server, so each key
// arrives with what X gives it (Ctrl+A carries character 1, Shift+Up no character at all).

#include "tests/support/BspEditorOwner.h"
#include "tests/support/RealInput.h"
#include "tests/support/ShortcutCases.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrova::tamberlin::test::bsp_piano_roll_keys_test
{
namespace
{
const std::vector<BspNote> rollKeysNotes{{2, 60, 100, 50}, {9, 70, 90, 75}};

// The editor over SEQ 1 with two notes, on the desktop with the keyboard focus.
class RollKeysScene
{
public:
    explicit RollKeysScene(RealInput& desktopUser) : user(desktopUser), owner(seqDraft(0, 0, rollKeysNotes))
    {
        shown = user.show(owner.editor);
        keys = std::make_unique<KeysReaching>(owner.editor);
    }

    BspPatternEditor::PianoRoll& roll() { return owner.editor.pianoRoll; }

    // The middle of the roll's cell of a step on the first page and a pitch.
    juce::Point<int> cell(int step, int pitch)
    {
        int first = -1, last = -1;
        for (int y = 22; y < roll().getHeight(); ++y)
            if (roll().pitchAt(static_cast<float>(y)) == pitch)
            {
                first = first < 0 ? y : first;
                last = y;
            }
        const auto x = 54.0f + (static_cast<float>(step) + 0.3f) * roll().columnWidth();
        return {juce::roundToInt(x), (first + last) / 2};
    }

    // A click on a note selects it alone; a click elsewhere selects the column and no note.
    bool clickNote(int step, int pitch)
    {
        user.click(roll(), cell(step, pitch));
        return roll().selection() == std::set<int>{step};
    }
    bool clickEmpty(int step)
    {
        user.click(roll(), cell(step, 64));
        return roll().selection().empty();
    }

    int pitchOf(int step) { return roll().readNote(step).pitch; }
    bool on(int step) { return roll().value(BspPatternEditor::noteOnParam, step) != 0; }

    RealInput& user;
    BspEditorOwner owner;
    std::string start = owner.text();
    bool shown = false;
    std::unique_ptr<KeysReaching> keys;
};
} // namespace

TEST(BspPianoRollKeysDesktop, EveryShortcutWorksFromTheKeyboard)
{
    RealInput user(RealInput::Keys::underThePointer);
    const auto first = [](RollKeysScene& s) { return s.clickNote(2, 60); };
    const auto noSelection = [](RollKeysScene& s) { return s.clickEmpty(5); };
    const auto unchanged = [](RollKeysScene& s) { return s.keys->count == 1 && s.owner.text() == s.start; };
    const ShortcutCase<RollKeysScene> cases[] = {
        {"Ctrl+A selects every note",
         noSelection,
         {"a", false, true},
         [](RollKeysScene& s) {
             return s.roll().selection() == std::set<int>{2, 9};
         }},
        {"Ctrl+C copies the selected notes",
         first,
         {"c", false, true},
         [](RollKeysScene& s) { return s.owner.clipboard.text == "QuillmarchBSPNotes1:[[0, 60, 100, 50]]"; }},
        {"Ctrl+D duplicates them after the selection",
         first,
         {"d", false, true},
         [](RollKeysScene& s)
         { return s.on(3) && s.pitchOf(3) == 60 && s.roll().selection() == std::set<int>{3} && s.on(2); }},
        {"Ctrl+V pastes at the selected step",
         [](RollKeysScene& s)
         {
             s.owner.clipboard.text = "QuillmarchBSPNotes1:[[0, 67, 80, 40]]";
             return s.clickEmpty(5);
         },
         {"v", false, true},
         [](RollKeysScene& s) { return s.on(5) && s.pitchOf(5) == 67; }},
        {"Ctrl+X cuts the selected notes",
         first,
         {"x", false, true},
         [](RollKeysScene& s) { return !s.on(2) && s.owner.clipboard.text.startsWith("QuillmarchBSPNotes1:"); }},
        {"Ctrl+Z undoes the last edit",
         [](RollKeysScene& s)
         {
             if (!s.clickNote(2, 60))
                 return false;
             s.roll().removeSelection();
             return !s.on(2);
         },
         {"z", false, true},
         [](RollKeysScene& s) { return s.owner.text() == s.start; }},
        {"Ctrl+Shift+Z is not undo",
         [](RollKeysScene& s)
         {
             if (!s.clickNote(2, 60))
                 return false;
             s.roll().removeSelection();
             s.start = s.owner.text();
             return true;
         },
         {"z", true, true},
         unchanged},
        {"Delete removes the selected notes",
         first,
         {"Delete", false, false},
         [](RollKeysScene& s) { return !s.on(2) && s.on(9); }},
        {"Backspace removes them too",
         first,
         {"BackSpace", false, false},
         [](RollKeysScene& s) { return !s.on(2) && s.on(9); }},
        {"Up raises the selection a semitone",
         first,
         {"Up", false, false},
         [](RollKeysScene& s) { return s.pitchOf(2) == 61 && s.pitchOf(9) == 70; }},
        {"Shift+Up raises it an octave",
         first,
         {"Up", true, false},
         [](RollKeysScene& s) { return s.pitchOf(2) == 72; }},
        {"Down lowers it a semitone",
         first,
         {"Down", false, false},
         [](RollKeysScene& s) { return s.pitchOf(2) == 59; }},
        {"Shift+Down lowers it an octave",
         first,
         {"Down", true, false},
         [](RollKeysScene& s) { return s.pitchOf(2) == 48; }},
        {"Up without a selection is left to the editor", noSelection, {"Up", false, false}, unchanged},
        {"Ctrl+Q is no shortcut", first, {"q", false, true}, unchanged},
    };
    // The click must also have put the keyboard into the roll.
    pressShortcuts(user, cases, [](RollKeysScene& s) { return s.roll().hasKeyboardFocus(false); });
}

} // namespace kestrova::tamberlin::test::bsp_piano_roll_keys_test
