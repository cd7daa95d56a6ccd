// The piano roll's commands on a real draft: the notes clipboard text and what it refuses,
// copy, cut, paste and duplicate with their limits, the shortcuts, the context menu and the
// transpose call-out; each command one batch, undone by one step to the exact bytes.

#include "tests/support/BrokenUtf8.h"
#include "tests/support/BspEditorOwner.h"
#include "tests/support/ComboBoxClicks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/PlatformKeyNames.h"
#include "tests/support/RealInput.h"
#include "ui/seams/MenuPresenter.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::bsp_piano_roll_commands_test
{
namespace
{
using Note = BspNote;
using Values = std::map<std::string, std::string>;

// The refusals are compared word for word with the status the editor reports, so a change of
// wording has to be made in both places.
const juce::String clipboardRefusal = "Nothing pasted: the clipboard holds no BSP notes.";
const juce::String pasteRefusal = "Not enough steps to paste here. Select an earlier step.";
const juce::String transposeRefusal = "Transpose would exceed the MIDI note range. Choose a smaller amount.";

// Builds the array part of the clipboard text with equal notes on consecutive offsets: entries(2)
// gives [[0, 60, 100, 50], [1, 60, 100, 50]]. With 65 entries the last offset is 64, so such a
// text breaks the offset limit as well as the limit on the count.
std::string entries(int count, int firstOffset = 0)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ", [" : "[") + std::to_string(firstOffset + i) + ", 60, 100, 50]";
    return text + "]";
}

// An editor on the first sequencer pattern together with the text it started from. The tests press
// keys on it and compare against that start.
struct Roll
{
    explicit Roll(std::vector<Note> notes) : owner(seqDraft(0, 0, notes)) {}

    // Calls the roll's key handler directly, without a window or focus. The result tells whether
    // the roll consumed the key, which some tests check separately from the effect.
    bool key(int code, juce::ModifierKeys mods = {}) { return roll.keyPressed(juce::KeyPress(code, mods, 0)); }
    // commandModifier is Cmd on macOS and Ctrl elsewhere, so the tests press the shortcut that
    // belongs to the platform they run on.
    bool command(char letter, bool shift = false)
    {
        auto mods =
            juce::ModifierKeys(juce::ModifierKeys::commandModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
        return key(letter, mods);
    }
    // Takes a step from 0 to 63 across the whole pattern. Step 58 becomes page ID 58 / 16 + 1 = 4
    // and step 58 % 16 = 10. The page must be set first, because choosing a page selects its first
    // step.
    void at(int step)
    {
        owner.editor.pageBox.setSelectedId(step / 16 + 1, juce::sendNotificationSync);
        owner.editor.setSelectedStep(step % 16);
    }
    Values changes() const { return newValues(start, owner.text()); }
    void undoAll()
    {
        // The loop relies on each undo() removing one entry from undoSteps and would not end
        // otherwise.
        while (!owner.undoSteps.empty())
            owner.editor.undo();
    }

    // The owner must stay the first member: the two references and the start text below are
    // initialised from it in the order of declaration.
    BspEditorOwner owner;
    BspPatternEditor& editor = owner.editor;
    BspPatternEditor::PianoRoll& roll = owner.editor.pianoRoll;
    // Taken once, right after the draft is built. Each "nothing was written" and "undone to the
    // exact bytes" check compares against it.
    std::string start = owner.text();
};

std::string n(int value)
{
    return std::to_string(value);
}

// The four values a note leaves when it lands on a step of the first pattern. The note's own step
// is ignored: landed(58, a) gives keys ending in _59, with a's pitch, velocity and gate, and the
// on value 127.
Values landed(int step, const Note& note)
{
    const auto s = n(step + 1);
    return {{"16_104_1_" + s, n(note.pitch)},
            {"16_105_1_" + s, "127"},
            {"16_106_1_" + s, n(note.velocity)},
            {"16_107_1_" + s, n(note.gate)}};
}
} // namespace

// Steps are written relative to the first note, so the text says nothing about where the notes
// came from. Steps 17, 20 and 63 come back as 0, 3 and 46.
TEST(BspNotesText, WritesOneLineFromTheFirstNote)
{
    EXPECT_EQ(bspNotesText({{4, 60, 100, 50}, {8, 62, 90, 75}}),
              "QuillmarchBSPNotes1:[[0, 60, 100, 50], [4, 62, 90, 75]]");
    EXPECT_EQ(bspNotesText({}), "");
    // The notes sit on the limits of their ranges: pitch 0 and 127, velocity 1 and 127, gate 0 and
    // 100. They have to survive the round trip unchanged.
    const std::vector<Note> notes{{17, 0, 1, 0}, {20, 127, 127, 100}, {63, 64, 64, 64}};
    const auto back = readBspNotesText(bspNotesText(notes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (std::vector<Note>{{0, 0, 1, 0}, {3, 127, 127, 100}, {46, 64, 64, 64}}));
}

TEST(BspNotesText, AcceptsOnlyWholeNumbersInTheirRanges)
{
    const std::string prefix = "QuillmarchBSPNotes1:";
    std::string longest = prefix + "[[0, 60, 100, 50]]";
    // Pads a valid text with blanks to exactly 16,384 characters. Trailing blanks are allowed, so
    // only the length decides, and one more blank in a later case must turn it down.
    longest += std::string(16384 - longest.size(), ' ');
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Several refusals guard against a value that looks right after conversion. 4294967356 is 2^32
    // + 60 and would wrap to pitch 60 in 32 bits, and 60.0 and 6e1 are whole but not written as
    // integers. The text nested 8,000 deep has 16,020 characters, so the length limit does not
    // catch it and the reader must bound the depth itself.
    std::vector<Case> cases{
        {"one note", prefix + "[[0, 60, 100, 50]]", true},
        {"blanks and line ends around values", prefix + " [ [0,60,100,50] ,\n[5, 0, 1, 0] ] ", true},
        {"64 entries", prefix + entries(64), true},
        {"16,384 characters", longest, true},
        {"65 entries", prefix + entries(65), false},
        {"16,385 characters", longest + " ", false},
        {"no prefix", "[[0, 60, 100, 50]]", false},
        {"another prefix", "QuillmarchBSPNotes2:[[0, 60, 100, 50]]", false},
        {"prefix in lower case", "quillmarchbspnotes1:[[0, 60, 100, 50]]", false},
        {"blank before the prefix", " " + prefix + "[[0, 60, 100, 50]]", false},
        {"empty array", prefix + "[]", false},
        {"nothing after the prefix", prefix, false},
        {"not JSON", prefix + "[[0, 60, 100, 50]", false},
        {"trailing text", prefix + "[[0, 60, 100, 50]] x", false},
        {"fraction", prefix + "[[0, 60.5, 100, 50]]", false},
        {"whole number written as a fraction", prefix + "[[0, 60.0, 100, 50]]", false},
        {"exponent", prefix + "[[0, 6e1, 100, 50]]", false},
        {"huge number", prefix + "[[0, 99999999999999999999999, 100, 50]]", false},
        {"number beyond int", prefix + "[[0, 4294967356, 100, 50]]", false},
        {"negative offset", prefix + "[[-1, 60, 100, 50]]", false},
        {"offset 64", prefix + "[[64, 60, 100, 50]]", false},
        {"pitch 128", prefix + "[[0, 128, 100, 50]]", false},
        {"velocity 0", prefix + "[[0, 60, 0, 50]]", false},
        {"velocity 128", prefix + "[[0, 60, 128, 50]]", false},
        {"gate 101", prefix + "[[0, 60, 100, 101]]", false},
        {"repeated offset", prefix + "[[0, 60, 100, 50], [0, 62, 100, 50]]", false},
        {"three items", prefix + "[[0, 60, 100]]", false},
        {"five items", prefix + "[[0, 60, 100, 50, 1]]", false},
        {"nested deeper", prefix + "[[[0, 60, 100, 50]]]", false},
        {"nested 8,000 deep", prefix + std::string(8000, '[') + std::string(8000, ']'), false},
        {"a number instead of an entry", prefix + "[0, 60, 100, 50]", false},
        {"an object", prefix + "{\"0\": [0, 60, 100, 50]}", false},
        {"an object entry", prefix + "[{\"step\": 0}]", false},
        {"strings", prefix + "[[\"0\", \"60\", \"100\", \"50\"]]", false},
        {"booleans", prefix + "[[0, true, 100, 50]]", false},
        {"null", prefix + "[[0, null, 100, 50]]", false},
        {"hexadecimal", prefix + "[[0, 0x3C, 100, 50]]", false},
        {"leading zero", prefix + "[[0, 060, 100, 50]]", false},
        {"plus sign", prefix + "[[0, +60, 100, 50]]", false},
        {"comma after the last entry", prefix + "[[0, 60, 100, 50],]", false},
    };
    // The broken bytes follow an array that is valid by itself, so the reader has to look at the
    // whole text and not stop at the closing bracket.
    for (const auto& shape : brokenUtf8Shapes())
        cases.push_back({shape.kind, prefix + "[[0, 60, 100, 50]]" + shape.bytes, false});
    // 0xC3 opens a two-byte UTF-8 sequence, but a quote follows it. Here the broken byte sits
    // inside the array, within a string.
    cases.push_back({"broken bytes in a string", prefix + "[[0, 60, 100, 50], \"\xC3\"]", false});

    for (const auto& c : cases)
        EXPECT_EQ(readBspNotesText(std::string_view(c.text)).has_value(), c.accepted) << c.what;
}

TEST(BspPianoRollCommands, RefusedClipboardTextPastesNothingAndSaysSo)
{
    const juce::String refused[] = {
        "",
        "[[0, 60, 100, 50]]",
        "QuillmarchBSPNotes1:[[0, 60.5, 100, 50]]",
        "QuillmarchBSPNotes1:[[0, 60, 100, 50, 1]]",
        "QuillmarchBSPNotes1:" + juce::String(entries(65)),
        "some text copied from another program",
    };
    for (const auto& text : refused)
    {
        Roll r({{0, 60, 100, 50}});
        r.owner.clipboard.text = text;
        r.at(5);
        // The key counts as handled even though nothing is pasted, so it is not passed on to
        // another component.
        EXPECT_TRUE(r.command('V'));
        EXPECT_EQ(r.owner.text(), r.start) << text;
        // A refused paste must not hand over even an empty batch.
        EXPECT_TRUE(r.owner.batches.empty());
        // The whole list is compared, so the refusal must be reported once and with no other
        // message around it.
        EXPECT_EQ(r.owner.statuses, std::vector<juce::String>{clipboardRefusal});
        EXPECT_EQ(r.editor.statusLabel.getText(), clipboardRefusal);
    }
}

// The copied notes lie at distances 0, 2 and 5, and each paste must keep these distances. The
// pastes go to a place with no room, to the last place that fits, and onto notes already there.
TEST(BspPianoRollCommands, CopyAndPasteKeepTheStepsApart)
{
    const Note a{4, 60, 100, 50}, b{6, 62, 90, 75}, c{9, 64, 1, 0};
    Roll r({a, b, c, {59, 40, 10, 10}});
    r.roll.setSelection({4, 6, 9, 11}); // step 11 holds no note and is skipped
    EXPECT_TRUE(r.command('C'));
    EXPECT_EQ(r.owner.clipboard.text, "QuillmarchBSPNotes1:[[0, 60, 100, 50], [2, 62, 90, 75], [5, 64, 1, 0]]");
    EXPECT_EQ(r.owner.text(), r.start) << "copying writes nothing";

    // Past step 64: refused, nothing written.
    r.at(60);
    r.command('V');
    EXPECT_EQ(r.owner.statuses.back(), pasteRefusal);
    EXPECT_EQ(r.owner.text(), r.start);

    // At step 58: steps 58, 60 and 63; the note at step 59 stays, pasting over a note replaces it.
    r.at(58);
    r.command('V');
    Values expected = landed(58, a);
    for (const auto& [key, value] : landed(60, b))
        expected[key] = value;
    for (const auto& [key, value] : landed(63, c))
        expected[key] = value;
    // Gives the position of each key's value in the start text, so the expected values can be
    // compared with what was there before.
    const auto spans = indexBspMembers(r.start);
    for (auto it = expected.begin(); it != expected.end();)
    {
        const auto& span = spans.at(it->first);
        // changes() lists only values that differ, so an expected value that the draft already
        // held must be dropped. erase() returns the next entry, which keeps the loop valid while
        // it removes.
        it = r.start.substr(span.first, span.second - span.first) == it->second ? expected.erase(it) : std::next(it);
    }
    EXPECT_EQ(r.changes(), expected);
    // The pasted notes become the selection, so the next command acts on them and not on the notes
    // they were copied from.
    EXPECT_EQ(r.roll.selection(), (std::set<int>{58, 60, 63}));
    ASSERT_EQ(r.owner.undoSteps.size(), 1u);
    r.editor.undo();
    EXPECT_EQ(r.owner.text(), r.start);

    // Over occupied steps the pasted notes replace those there.
    r.at(2);
    r.command('V');
    EXPECT_EQ(r.roll.readNote(4), (Note{4, 62, 90, 75}));
    EXPECT_EQ(r.roll.readNote(2), (Note{2, 60, 100, 50}));
    EXPECT_EQ(r.roll.readNote(7), (Note{7, 64, 1, 0}));
    r.undoAll();
    EXPECT_EQ(r.owner.text(), r.start);
}

TEST(BspPianoRollCommands, PasteWaitsForTheClipboardAndDropsAStaleAnswer)
{
    Roll r({});
    // The clipboard now answers only when deliverReads() is called, which lets the test act
    // between the key press and the arrival of the text.
    r.owner.deferClipboard = true;
    r.owner.clipboard.text = "QuillmarchBSPNotes1:[[0, 70, 100, 50]]";
    r.at(3);
    r.command('V');
    EXPECT_EQ(r.owner.text(), r.start) << "nothing yet";
    r.owner.clipboard.deliverReads();
    EXPECT_TRUE(r.roll.holdsNote(3));

    r.undoAll();
    r.command('V');
    // The paste was asked for while another pattern was shown. When the text arrives it must not
    // be written to either pattern.
    r.owner.show(1); // another pattern before the text arrives
    r.owner.clipboard.deliverReads();
    EXPECT_EQ(r.owner.text(), r.start);
}

// The copies start right after the last selected note and keep their distances, so a selection on
// steps 0 to 3 repeats on 4 to 7. The copies become the new selection, and pressing the key again
// would continue from there.
TEST(BspPianoRollCommands, DuplicateFollowsTheSelection)
{
    Roll r({{0, 60, 100, 50}, {1, 61, 90, 40}, {2, 62, 80, 30}, {3, 63, 70, 20}});
    r.roll.selectAll();
    r.command('D');
    EXPECT_EQ(r.roll.selection(), (std::set<int>{4, 5, 6, 7}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.roll.readNote(4 + i), (Note{4 + i, 60 + i, 100 - 10 * i, 50 - 10 * i}));
    EXPECT_EQ(r.owner.undoSteps.size(), 1u);
    r.editor.undo();
    EXPECT_EQ(r.owner.text(), r.start);

    // The notes on 50 and 62 lie 12 apart. The copies would start at 63 and the second would land
    // on 75, so the whole command is refused.
    Roll late({{50, 60, 100, 50}, {62, 61, 90, 40}});
    late.roll.selectAll();
    late.command('D');
    EXPECT_EQ(late.owner.statuses.back(), pasteRefusal);
    EXPECT_EQ(late.owner.text(), late.start);
}

// Each case checks three things separately: whether the key was consumed, which notes remain, and
// how many batches were handed over. A key can be consumed without a batch, as Cut with nothing
// selected shows.
TEST(BspPianoRollCommands, ShortcutsActOnTheSelection)
{
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        std::set<int> selection;
        std::function<bool(Roll&)> press;
        bool consumed;
        // Given in step order, because the notes are collected by walking the steps from 0 to 63.
        std::vector<Note> after; // the notes of the pattern afterwards
        // Counts the batches handed over, including those that change nothing. Delete with nothing
        // selected hands over one, while Cut with nothing selected hands over none.
        std::size_t batches;
    };
    const auto up = [](bool shift)
    {
        return [shift](Roll& r)
        { return r.key(juce::KeyPress::upKey, shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys()); };
    };
    // The pitches are chosen for their distance to the limits. Above 120 there is room for 7
    // semitones, so Shift+Up moves both selected notes by 7 (100 to 107, 120 to 127) and keeps
    // their interval.
    const std::vector<Note> three{{1, 100, 100, 50}, {20, 120, 90, 40}, {40, 3, 80, 30}};
    const Case cases[] = {
        {"Shift+Up with the highest at 120 moves by 7",
         three,
         {1, 20},
         up(true),
         true,
         {{1, 107, 100, 50}, {20, 127, 90, 40}, {40, 3, 80, 30}},
         1},
        {"Up by one", three, {40}, up(false), true, {{1, 100, 100, 50}, {20, 120, 90, 40}, {40, 4, 80, 30}}, 1},
        {"Down on pitch 0 writes the note back as one batch",
         {{5, 0, 100, 50}},
         {5},
         [](Roll& r) { return r.key(juce::KeyPress::downKey); },
         true,
         {{5, 0, 100, 50}},
         1},
        {"Up with nothing selected", three, {}, up(false), false, three, 0},
        {"Delete",
         three,
         {1, 40},
         [](Roll& r) { return r.key(juce::KeyPress::deleteKey); },
         true,
         {{20, 120, 90, 40}},
         1},
        {"Backspace",
         three,
         {20},
         [](Roll& r) { return r.key(juce::KeyPress::backspaceKey); },
         true,
         {{1, 100, 100, 50}, {40, 3, 80, 30}},
         1},
        {"Delete with nothing selected hands over an empty batch",
         three,
         {},
         [](Roll& r) { return r.key(juce::KeyPress::deleteKey); },
         true,
         three,
         1},
        {"Cut", three, {20}, [](Roll& r) { return r.command('X'); }, true, {{1, 100, 100, 50}, {40, 3, 80, 30}}, 1},
        {"Cut with nothing selected", three, {}, [](Roll& r) { return r.command('X'); }, true, three, 0},
        {"lower-case letters",
         three,
         {20},
         [](Roll& r) { return r.command('x'); },
         true,
         {{1, 100, 100, 50}, {40, 3, 80, 30}},
         1},
        {"Cmd+Shift+Z is not undo", three, {}, [](Roll& r) { return r.command('Z', true); }, false, three, 0},
        {"another key", three, {1}, [](Roll& r) { return r.key('q'); }, false, three, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Roll r(c.notes);
        r.roll.setSelection(c.selection);
        EXPECT_EQ(c.press(r), c.consumed);
        std::vector<Note> after;
        for (int step = 0; step < 64; ++step)
            if (r.roll.holdsNote(step))
                after.push_back(r.roll.readNote(step));
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(r.owner.batches.size(), c.batches);
        // The bound is one rather than an exact count, because a batch that changes nothing need
        // not leave an undo step.
        EXPECT_LE(r.owner.undoSteps.size(), 1u);
        r.undoAll();
        EXPECT_EQ(r.owner.text(), r.start);
    }

    // Select all takes the notes of every page; Cmd+Z undoes the last batch.
    Roll r(three);
    EXPECT_TRUE(r.command('A'));
    EXPECT_EQ(r.roll.selection(), (std::set<int>{1, 20, 40}));
    r.key(juce::KeyPress::deleteKey);
    EXPECT_TRUE(r.command('Z'));
    EXPECT_EQ(r.owner.text(), r.start);

    // Without edit permission no key is taken.
    r.owner.allowed = false;
    for (const int code : {int('A'), int('C'), int('V'), juce::KeyPress::deleteKey, juce::KeyPress::upKey})
        EXPECT_FALSE(r.key(code, code < 128 ? juce::ModifierKeys::commandModifier : juce::ModifierKeys()));
}

// A typed amount is all or nothing, unlike the arrow keys, which shorten the move to the room that
// is left. By -5 the note at pitch 3 would reach -2, so the note at 70 does not move either.
TEST(BspPianoRollCommands, TransposeRefusesToLeaveTheNoteRange)
{
    Roll r({{2, 3, 100, 50}, {9, 70, 100, 50}});
    r.roll.selectAll();
    r.roll.transpose(-5);
    EXPECT_EQ(r.owner.statuses, std::vector<juce::String>{transposeRefusal});
    EXPECT_EQ(r.owner.text(), r.start);
    // The largest downward move that fits: 3 becomes 0 and 70 becomes 67. The move by 61 below
    // would then give 67 + 61 = 128, one above the limit.
    r.roll.transpose(-3);
    EXPECT_EQ(r.roll.readNote(2).pitch, 0);
    EXPECT_EQ(r.roll.readNote(9).pitch, 67);
    EXPECT_EQ(r.owner.undoSteps.size(), 1u);
    r.roll.transpose(61);
    EXPECT_EQ(r.owner.statuses.back(), transposeRefusal);
    r.editor.undo();
    EXPECT_EQ(r.owner.text(), r.start);
}

TEST(BspPianoRollCommands, TheCallOutTransposesAndCloses)
{
    Roll r({{2, 60, 100, 50}, {9, 70, 100, 50}});
    // A call-out opens on a window on screen and takes the keyboard focus.
    r.editor.setVisible(true);
    r.editor.addToDesktop(0);
    r.roll.selectAll();
    r.roll.showTranspose();
    // Looks for the open view inside the call-out box and returns null when there is none. It is
    // called anew each time, because a view is gone once its call-out has closed and an old
    // pointer must not be used.
    const auto findView = [&]() -> BspPatternEditor::PianoRoll::TransposeView*
    {
        for (auto* child : r.roll.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
                for (auto* content : box->getChildren())
                    if (auto* view = dynamic_cast<BspPatternEditor::PianoRoll::TransposeView*>(content))
                        return view;
        return nullptr;
    };
    auto* view = findView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getName(), "Transpose selected BSP notes");
    EXPECT_EQ(view->getWidth(), 280);
    EXPECT_EQ(view->getHeight(), 116);
    EXPECT_EQ(view->amount.getTitle(), "Transpose semitones");
    EXPECT_EQ(view->amount.getValue(), 1.0);
    // The two buttons fill the width of 280 with margins of 12 and a gap of 10: 12 to 134 and 144
    // to 268. They end at y = 104, which leaves 12 below.
    EXPECT_EQ(view->downButton.getBounds(), juce::Rectangle<int>(12, 76, 122, 28));
    EXPECT_EQ(view->upButton.getBounds(), juce::Rectangle<int>(144, 76, 124, 28));

    view->amount.setValue(5, juce::sendNotificationSync);
    view->upButton.triggerClick();
    // The click and the closing go through the message loop, so the test has to wait. The new
    // pitches are read only once the view is gone.
    ASSERT_TRUE(pumpUntil([&] { return findView() == nullptr; })) << "the call-out closes";
    EXPECT_EQ(r.roll.readNote(2).pitch, 65);
    EXPECT_EQ(r.roll.readNote(9).pitch, 75);
    EXPECT_EQ(r.owner.undoSteps.size(), 1u);

    // Out of range: the refusal, nothing written, and the call-out closes too.
    r.roll.showTranspose();
    view = findView();
    ASSERT_NE(view, nullptr);
    // Down by 100 would take pitch 65 below 0. The undo count further down stays at 1, from the
    // first transpose.
    view->amount.setValue(100, juce::sendNotificationSync);
    view->downButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return findView() == nullptr; }));
    EXPECT_EQ(r.owner.statuses.back(), transposeRefusal);
    EXPECT_EQ(r.owner.undoSteps.size(), 1u);

    // A view whose roll is gone closes without writing.
    BspPatternEditor::PianoRoll::TransposeView orphan(r.roll);
    // The pointer to the roll is cleared by hand to stand for a roll that has been destroyed.
    // commit() has to check it before it uses the roll.
    orphan.roll = nullptr;
    orphan.commit(3);
    EXPECT_EQ(r.owner.undoSteps.size(), 1u);
}

TEST(BspPianoRollCommands, TheContextMenuOffersWhatCanBeDone)
{
    Roll r({{2, 60, 100, 50}, {9, 70, 100, 50}});
    // Clicks the middle of a step column. The columns begin 54 pixels from the left edge, so
    // column 6 is hit at 54 + 6.5 column widths. Press and release both carry the right button.
    const auto rightClick = [&](int column)
    {
        const juce::Point<float> at(
            54.0f + (static_cast<float>(column) + 0.5f) * static_cast<float>(r.roll.columnWidth()), 200.0f);
        r.roll.mouseDown(mouseAt(r.roll, at, at, juce::ModifierKeys::rightButtonModifier));
        r.roll.mouseUp(mouseAt(r.roll, at, at, juce::ModifierKeys::rightButtonModifier));
    };

    rightClick(6);
    EXPECT_EQ(r.editor.selectedStep(), 6) << "Paste lands on the clicked column";
    ASSERT_TRUE(r.owner.menus.hasOpenMenu());
    EXPECT_EQ(r.owner.menus.openMenu().highlighted, 1) << "the menu opens on its first item";
    const auto command = [](char letter) { return menuShortcut(letter); };
    struct Item
    {
        int id;
        juce::String text;
        bool enabled;
    };
    // The items are listed in display order, which is not the order of the IDs: Transpose has 7
    // but comes before Select all with 5. ID 0 marks a separator. With nothing selected and an
    // empty clipboard only Select all and Undo are enabled.
    const Item expected[] = {
        {1, "Copy   " + command('C'), false},
        {2, "Cut   " + command('X'), false},
        {3, "Paste   " + command('V'), false},
        {4, "Duplicate   " + command('D'), false},
        {0, "", true},
        {7, "Transpose...", false},
        {5, "Select all   " + command('A'), true},
        {6, "Delete", false},
        {0, "", true},
        {8, "Undo   " + command('Z'), true},
    };
    auto items = r.owner.menus.openItems();
    // The size is asserted first because the loop indexes both lists with the same counter.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        EXPECT_EQ(items[i].separator, expected[i].id == 0) << i;
        if (expected[i].id != 0)
        {
            EXPECT_EQ(items[i].text, expected[i].text);
            EXPECT_EQ(items[i].enabled, expected[i].enabled) << expected[i].text;
        }
    }
    r.owner.menus.choose(5);
    EXPECT_EQ(r.roll.selection(), (std::set<int>{2, 9}));

    // With a selection and notes on the clipboard everything is offered; Cut copies and clears.
    r.owner.clipboard.text = "QuillmarchBSPNotes1:[[0, 1, 2, 3]]";
    rightClick(0);
    for (const auto& item : r.owner.menus.openItems())
        EXPECT_TRUE(item.enabled) << item.text;
    r.owner.menus.choose(2);
    // Cut first puts the notes on the clipboard, replacing the text set above. Steps 2 and 9
    // become offsets 0 and 7.
    EXPECT_EQ(r.owner.clipboard.text, "QuillmarchBSPNotes1:[[0, 60, 100, 50], [7, 70, 100, 50]]");
    EXPECT_FALSE(r.roll.holdsNote(2));
    EXPECT_FALSE(r.roll.holdsNote(9));

    // Undo from the menu; a choice made after the pattern changed is dropped.
    rightClick(0);
    r.owner.menus.choose(8);
    EXPECT_EQ(r.owner.text(), r.start);
    rightClick(12);
    // The menu was opened for the first pattern, and the clipboard still holds the notes that were
    // cut. Without a check on the pattern, choosing Paste now would write them to a pattern the
    // menu was not opened for.
    r.owner.show(2);
    r.owner.menus.choose(3);
    EXPECT_EQ(r.owner.text(), r.start);

    // Without edit permission no menu opens.
    r.owner.show(0);
    r.owner.allowed = false;
    rightClick(0);
    EXPECT_FALSE(r.owner.menus.hasOpenMenu());
}

// Runs on the full project rather than a one-pattern draft, so a transpose that touched another
// pattern or part would show up among the changes.
TEST(BspPianoRollCommands, TransposingSixtyFourNotesOfTheWholeProjectIsOneStep)
{
    BspEditorOwner owner(fullDraft());
    auto& roll = owner.editor.pianoRoll;
    owner.show(3);
    BspPatternEditor::Edits on;
    // Switches on all 64 steps and gives them pitches from 40 to 89, so a move by 7 stays within
    // the note range. The -1 stands where a drum part would name its drum.
    for (int step = 0; step < 64; ++step)
    {
        on.emplace_back(BspProjectDraft::key(0, 105, 3, -1, step), 127);
        on.emplace_back(BspProjectDraft::key(0, 104, 3, -1, step), 40 + step % 50);
    }
    owner.editor.write(on);
    // The set-up write left an undo step of its own. It is dropped here so that the count below
    // covers only the transpose.
    owner.undoSteps.clear();
    const auto before = owner.text();

    roll.selectAll();
    ASSERT_EQ(roll.selection().size(), 64u);
    roll.transpose(7);
    const auto changes = newValues(before, owner.text());
    ASSERT_EQ(changes.size(), 64u) << "only the 64 pitches change";
    for (int step = 0; step < 64; ++step)
        EXPECT_EQ(changes.at("16_104_4_" + std::to_string(step + 1)), std::to_string(47 + step % 50));
    ASSERT_EQ(owner.undoSteps.size(), 1u);
    owner.editor.undo();
    EXPECT_EQ(owner.text(), before);
}

// Uses a real window, real mouse and keyboard input and the real menu, because the highlighted
// first item can be seen only on screen and not through the test presenter.
TEST(BspPianoRollMenuDesktop, TheMenuOpensOnItsFirstItemWhichReturnTakes)
{
    RealInput real;
    Roll r({{2, 60, 100, 50}, {9, 70, 100, 50}});
    ui::JuceMenuPresenter presenter;
    r.editor.presentMenu =
        [&](const juce::PopupMenu& menu, juce::Component& at, int highlighted, std::function<void(int)> chosen)
    { presenter.showHighlighting(menu, highlighted, at, std::move(chosen)); };
    // The notes are selected before the menu opens. Otherwise Copy, the first item, would be
    // disabled and Return would have nothing to take.
    ASSERT_TRUE(r.command('A'));
    r.editor.setTopLeftPosition(30, 30);
    r.editor.addToDesktop(0);
    r.editor.setVisible(true);
    // The window needs the keyboard focus before the menu opens, since the Return key below is
    // sent as real input.
    ASSERT_TRUE(focusWindowOf(r.editor));

    const juce::Point<int> column(54 + static_cast<int>(4.5f * r.roll.columnWidth()), 200);
    real.click(r.roll, column, RealInput::Button::right);
    juce::Component* menu = nullptr;
    // Waits for the window and for at least two items in it, because the comparison below takes
    // the first two children by index.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            menu = openMenuWindow();
            return menu != nullptr && menu->getNumChildComponents() >= 2;
        }))
        << "the right-click opened no menu";

    // The first item is drawn highlighted, the second is not.
    const auto look = [&](int index)
    {
        const auto area = menu->getChildComponent(index)->getScreenBounds();
        if (!real.showsAt(*menu, area.getCentre(), 100))
            return juce::Colour();
        return real.capture(area).getPixelAt(3, area.getHeight() / 2);
    };
    juce::Colour first, second;
    // The menu may exist before it has been drawn. Polling until both pixels are there and differ
    // keeps a half-drawn menu from deciding the result.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            first = look(0);
            second = look(1);
            return !first.isTransparent() && !second.isTransparent() && first != second;
        },
        3000));
    const auto highlight = r.editor.getLookAndFeel().findColour(juce::PopupMenu::highlightedBackgroundColourId);
    // Setting the top byte makes both colours opaque, so only red, green and blue are compared and
    // a different alpha value does not matter.
    EXPECT_EQ(first.getARGB() | 0xff000000u, highlight.getARGB() | 0xff000000u) << first.toDisplayString(false);
    EXPECT_NE(second.getARGB() | 0xff000000u, highlight.getARGB() | 0xff000000u);

    // Return takes the highlighted item: Copy puts both notes on the clipboard.
    real.key("Return");
    // The menu must be closed before the clipboard is read, because the choice is delivered
    // through the message loop and not by the key call itself.
    EXPECT_TRUE(pumpUntil([] { return openMenuWindow() == nullptr; }, 3000));
    EXPECT_EQ(r.owner.clipboard.text, "QuillmarchBSPNotes1:[[0, 60, 100, 50], [7, 70, 100, 50]]");
    r.editor.removeFromDesktop();
}

} // namespace kestrova::tamberlin::test::bsp_piano_roll_commands_test
