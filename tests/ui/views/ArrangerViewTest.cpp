// The arranger model: the texts it writes and reads, its edits with their undo steps, the names
// JSON, the commands of its cue menu and the lane settings its owners push into it.

#include "ui/views/ArrangerView.h"
#include "instruments/InstrumentProfile.h"
#include "platform/Json.h"
#include "tests/support/PlatformKeyNames.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/TestSeams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::arranger_view_test
{
namespace
{

// What the owner has heard after one publication. Bar 0 means the marker is not set.
struct Published
{
    int startBar = 0;
    int stopBar = 0;
    juce::String text;
    juce::String names;
};

// An arranger with every callback recorded.
struct Arranger
{
    // The bar and text callbacks fill pending, and the names callback stores it. This counts one
    // entry per edit because names come last when the view publishes. If that order changed, an
    // entry would hold the previous edit's text or bars.
    Arranger()
    {
        view.setBounds(0, 0, 800, 240);
        view.onStartBarChanged = [this](int bar) { pending.startBar = bar; };
        view.onStopBarChanged = [this](int bar) { pending.stopBar = bar; };
        view.onArrangementChanged = [this](const juce::String& text) { pending.text = text; };
        view.onNamesChanged = [this](const juce::String& json)
        {
            pending.names = json;
            published.push_back(pending);
        };
        view.onPatternSelected = [this](int slot, bool refresh) { selections.emplace_back(slot, refresh); };
        view.openCueDetails = [this] { ++detailsOpened; };
        view.editPattern = [this](int slot) { editedSlots.push_back(slot); };
        view.copyPattern = [this](int item) { copied.push_back(item); };
    }

    // Writes the Bar field and the slot box, then runs Add cue as the button would.
    void add(const juce::String& bar, int slot = 0)
    {
        // The selection is cleared first, since selecting a cue rewrites the Bar field and a slot
        // change with a cue selected would edit that cue.
        view.select(std::nullopt);
        view.barEditor.setText(bar, false);
        // Item ids are slot + 1, because a combo box keeps id 0 for no selection. Without a
        // notification the change itself starts no edit.
        view.slotBox.setSelectedId(slot + 1, juce::dontSendNotification);
        view.performCueAction(ArrangerView::addCueAction);
    }

    void selectCue(std::size_t index) { view.select(index); }
    juce::String status() const { return view.statusLabel.getText(); }
    // Needs at least one publication; back() on an empty vector is undefined.
    const Published& last() const { return published.back(); }

    TestServices seams;
    ArrangerView view{seams.services};
    Published pending;
    std::vector<Published> published;
    // Slot and refresh flag of each pattern report, in the order they arrived.
    std::vector<std::pair<int, bool>> selections;
    std::vector<int> editedSlots;
    std::vector<int> copied;
    int detailsOpened = 0;
};

// Takes the cues in the order given, without sorting them or checking for duplicates, so callers
// list them by ascending position.
Arrangement cuesAt(std::initializer_list<std::pair<double, int>> cues)
{
    Arrangement arrangement;
    for (const auto& [position, slot] : cues)
        arrangement.cues[arrangement.count++] = {position, slot};
    return arrangement;
}

// Registers a custom instrument and returns the index that setInstrument takes. With no run note
// it counts as hardware for the Stop marker, and startCueEntry decides whether a Start cue may be
// set.
int publishTestProfile(bool startCueEntry, int slots)
{
    auto entry = std::make_unique<CustomProfileEntry>();
    entry->key = "test.rig@1";
    entry->name = "Test rig";
    entry->profile.patternCount = slots;
    entry->profile.runNote = -1;
    entry->startCueEntry = startCueEntry;
    // The labels go into an array that belongs to the entry, so slots must not exceed its size.
    for (int i = 0; i < slots; ++i)
        entry->slotLabels[static_cast<std::size_t>(i)] = "Scene " + std::to_string(i + 1);
    return publishCustomProfile(std::move(entry));
}
} // namespace

TEST(ArrangerTexts, CueLinesUseTheShortestDecimalAndTheSlotLabel)
{
    struct Case
    {
        double position;
        int slot;
        const char* line;
    };
    // The shorter of plain and exponent form wins, and plain wins a tie: 100000 becomes 1e+05
    // (five characters against six), while 10000 stays since 1e+04 is just as long. 131068 would
    // need all its digits either way.
    const Case cases[] = {
        {0.0, 0, "0 A01"},
        {6.0, 0, "6 A01"},
        {0.5, 15, "0.5 A16"},
        {131068.0, 127, "131068 H16"},
        {100000.0, 16, "1e+05 B01"},
        {10000.0, 1, "10000 A02"},
        {0.1, 32, "0.1 C01"},
        {1.0e-7, 0, "1e-07 A01"},
        {2.0 / 3.0, 0, "0.6666666666666666 A01"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(arrangementCueLine(c.position, c.slot), c.line);
        const auto back = parseArrangement(juce::String(c.line).toStdString());
        ASSERT_EQ(back.errorLine, 0u) << c.line;
        EXPECT_EQ(back.arrangement.cues[0].position, c.position) << "reads back to the same double";
    }
    // Sixteen slots to a bank: slot 127 is 7 * 16 + 15, so bank H and number 16.
    EXPECT_EQ(slotLabel(0), "A01");
    EXPECT_EQ(slotLabel(15), "A16");
    EXPECT_EQ(slotLabel(16), "B01");
    EXPECT_EQ(slotLabel(127), "H16");
}

TEST(ArrangerTexts, ConfigureSlotsFillsTheHundredAndTwentyEightLabels)
{
    juce::ComboBox box;
    configureSlots(box);
    ASSERT_EQ(box.getNumItems(), 128);
    for (int i = 0; i < 128; ++i)
    {
        // Id 0 would mean no selection in a combo box, so the ids run one ahead of the slots.
        EXPECT_EQ(box.getItemId(i), i + 1);
        EXPECT_EQ(box.getItemText(i), slotLabel(i));
    }
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_EQ(box.getTitle(), "Rytm pattern slot");
}

TEST(ArrangerTexts, BarTextCountsFromOne)
{
    Arranger a;
    // Position divided by bar length, plus one: 6 / 4 + 1 = 2.5, and with three quarter notes 4.5
    // / 3 + 1 = 2.5 as well.
    EXPECT_EQ(a.view.barText(0.0), "1");
    EXPECT_EQ(a.view.barText(6.0), "2.5");
    a.view.setQuarterNotesPerBar(3.0);
    EXPECT_EQ(a.view.barText(4.5), "2.5");
    EXPECT_EQ(a.view.barText(1.0), "1.3333333333333333");
}

TEST(ArrangerEdits, AddingACuePublishesItsLineAndSelectsIt)
{
    Arranger a;
    a.add("3");
    ASSERT_EQ(a.published.size(), 1u);
    // Bar 3 in four quarter notes is position (3 - 1) * 4 = 8.
    EXPECT_EQ(a.last().text, "8 A01\n");
    EXPECT_EQ(a.last().names, "{}");
    EXPECT_EQ(a.status(), "1 cues saved");
    ASSERT_TRUE(a.view.selection());
    EXPECT_EQ(*a.view.selection(), 0u);
    EXPECT_EQ(a.view.barEditor.getText(), "3");
    EXPECT_EQ(a.view.undoSteps(), 1u);

    a.add("1", 17);
    EXPECT_EQ(a.last().text, "0 B02\n8 A01\n") << "sorted by position";
    // The new cue sorted ahead of the old one, so the selection index is 0 because it follows the
    // new cue, not because it stayed put.
    EXPECT_EQ(*a.view.selection(), 0u);

    // Another slot at a taken bar is refused too: uniqueness concerns the bar alone.
    a.add("3", 5);
    EXPECT_EQ(a.status(), "Use a unique bar number of 1 or higher. Limit 256 cues.");
    EXPECT_EQ(a.published.size(), 2u) << "a refused edit publishes nothing";
    EXPECT_EQ(a.view.undoSteps(), 2u);
    EXPECT_EQ(a.view.cues().count, 2u);
}

TEST(ArrangerEdits, TheBarFieldTakesOnePlainNumberFromOne)
{
    struct Case
    {
        const char* field;
        bool accepted;
        double position;
    };
    // Outer spaces and an exponent are accepted (1e1 is bar 10, position 36), while a plus sign, a
    // second number, nan and inf are not. Fractions are allowed from bar 1 on, so 1.5 lands at 2.
    const Case cases[] = {
        {"0", false, 0},    {"-1", false, 0},    {"+2", false, 0},  {"2 3", false, 0},  {"abc", false, 0},
        {"", false, 0},     {"nan", false, 0},   {"inf", false, 0}, {"0.99", false, 0}, {"1.5", true, 2.0},
        {" 2 ", true, 4.0}, {"1e1", true, 36.0}, {"1", true, 0.0},
    };
    for (const auto& c : cases)
    {
        Arranger a;
        a.add(c.field);
        EXPECT_EQ(a.published.size(), c.accepted ? 1u : 0u) << c.field;
        if (c.accepted)
        {
            ASSERT_EQ(a.view.cues().count, 1u);
            EXPECT_EQ(a.view.cues().cues[0].position, c.position) << c.field;
        }
        else
        {
            // This message differs from the one for a taken bar: the text never became a bar
            // number.
            EXPECT_EQ(a.status(), "Enter a bar number of 1 or higher.") << c.field;
            EXPECT_EQ(a.view.undoSteps(), 0u);
        }
    }
}

TEST(ArrangerEdits, UpdateMovesTheSelectedCueAndRemoveDeletesIt)
{
    Arranger a;
    // Three cues at bars 1, 3 and 5, set from outside so that the undo count starts at zero.
    a.view.setArrangement(cuesAt({{0.0, 0}, {8.0, 1}, {16.0, 2}}));
    a.selectCue(1);
    a.view.barEditor.setText("9", false);
    // applyEdit(false) updates the selected cue and applyEdit(true) removes it. The slot box was
    // filled by the selection, so the cue keeps A02 while bar 9 moves it to 32.
    a.view.applyEdit(false);
    EXPECT_EQ(a.last().text, "0 A01\n16 A03\n32 A02\n");
    ASSERT_TRUE(a.view.selection());
    EXPECT_EQ(*a.view.selection(), 2u) << "the moved cue stays selected";
    EXPECT_EQ(a.view.firstVisiblePosition(), 0.0) << "bar 9 lies on the first 16-bar page";

    a.view.barEditor.setText("40", false);
    a.view.applyEdit(false);
    // Bar 40 is position 156. Pages are 16 * 4 = 64 long, and 156 lies on the third, which begins
    // at 128.
    EXPECT_EQ(a.view.firstVisiblePosition(), 128.0) << "paged to the new cue (page of 64 quarter notes)";

    a.selectCue(0);
    a.view.applyEdit(true);
    EXPECT_EQ(a.last().text, "16 A03\n156 A02\n");
    EXPECT_FALSE(a.view.selection());

    a.view.applyEdit(true);
    EXPECT_EQ(a.last().text, "16 A03\n156 A02\n") << "nothing selected: the same cues as a new step";
    // Two updates, one removal and the removal without a selection make four steps.
    EXPECT_EQ(a.view.undoSteps(), 4u);

    a.selectCue(0);
    // The synchronous notification runs the change handler before the call returns, so the edit is
    // already published on the next line. Id 128 is slot 127, H16.
    a.view.slotBox.setSelectedId(128, juce::sendNotificationSync);
    EXPECT_EQ(a.last().text, "16 H16\n156 A02\n") << "choosing another slot edits the selected cue";
}

TEST(ArrangerEdits, TwoHundredFiftySixCuesAreTheLimit)
{
    Arranger a;
    Arrangement full;
    // Bars 1 to 256 without a gap. The slots repeat after 128, which is allowed because only bars
    // must differ.
    for (int i = 0; i < 256; ++i)
        full.cues[full.count++] = {i * 4.0, i % 128};
    a.view.setArrangement(full);

    a.add("1000");
    EXPECT_EQ(a.status(), "Use a unique bar number of 1 or higher. Limit 256 cues.");
    EXPECT_EQ(a.view.cues().count, 256u);

    // Moving a cue in a full arrangement must pass the limit. If the old cue were still counted,
    // this would be a 257th cue and be refused.
    a.selectCue(10);
    a.view.barEditor.setText("1000", false);
    a.view.applyEdit(false);
    EXPECT_EQ(a.view.cues().count, 256u) << "an update leaves the selected cue out first";
    // Bar 1000 is position 999 * 4 = 3996, which sorts last.
    EXPECT_EQ(a.view.cues().cues[255].position, 3996.0);
    EXPECT_EQ(a.status(), "256 cues saved");
}

TEST(ArrangerEdits, UndoKeepsSixtyFourStepsAndRestoresEverything)
{
    Arranger a;
    // One edit more than the undo list holds, so the oldest step, back to the empty arrangement,
    // is dropped.
    for (int i = 1; i <= 65; ++i)
        a.add(juce::String(i));
    EXPECT_EQ(a.view.undoSteps(), 64u);
    for (int i = 0; i < 64; ++i)
        a.view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(a.view.cues().count, 1u) << "the state after the first edit";
    EXPECT_EQ(a.last().text, "0 A01\n");
    // With no steps left, undo must not even publish the unchanged state again.
    const auto publishedBefore = a.published.size();
    a.view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(a.published.size(), publishedBefore) << "a 65th undo does nothing";
    EXPECT_EQ(a.view.cues().count, 1u);
}

TEST(ArrangerEdits, UndoRestoresNamesAndMarkersAndPublishesThem)
{
    Arranger a;
    // Three edits follow one another here, the cue, its name and the Start marker, so the undos
    // below peel them off from the last.
    a.add("2", 3);
    a.view.nameEditor.setText("Verse", false);
    a.view.renameSelected();
    a.view.barEditor.setText("5", false);
    a.view.performCueAction(ArrangerView::setStartAction);
    ASSERT_EQ(a.view.startMarkerBar(), 5);
    EXPECT_EQ(a.last().startBar, 5);
    EXPECT_EQ(a.last().names, "{\"A04\": \"Verse\"}");

    a.view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(a.view.startMarkerBar(), 0);
    EXPECT_EQ(a.last().startBar, 0);
    // The first undo takes back the marker alone. The name belongs to an earlier step and must
    // still be published.
    EXPECT_EQ(a.last().names, "{\"A04\": \"Verse\"}");
    a.view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(a.last().names, "{}");
    EXPECT_EQ(a.last().text, "4 A04\n");
    EXPECT_FALSE(a.view.selection()) << "undo clears the selection";
}

TEST(ArrangerEdits, NamesBelongToTheSlotAndAreCutTo120Characters)
{
    Arranger a;
    // Two cues share slot 4 and the third uses slot 5, which shows that a name follows the slot
    // and not the cue.
    a.view.setArrangement(cuesAt({{0.0, 4}, {8.0, 4}, {16.0, 5}}));
    a.selectCue(0);
    // The outer spaces go before the length is cut. Cutting first would leave two spaces and 118
    // letters.
    a.view.nameEditor.setText("  " + juce::String::repeatedString("x", 130) + " ", false);
    a.view.renameSelected();
    EXPECT_EQ(a.view.patternNames()[4], juce::String::repeatedString("x", 120));
    const auto steps = a.view.undoSteps();

    a.selectCue(1);
    EXPECT_EQ(a.view.nameEditor.getText(), juce::String::repeatedString("x", 120)) << "every cue of the slot";
    a.view.renameSelected();
    EXPECT_EQ(a.view.undoSteps(), steps) << "the same name again makes no step";

    a.selectCue(2);
    EXPECT_EQ(a.view.nameEditor.getText(), "");
    a.selectCue(1);
    // A field of spaces is empty once trimmed, and this counts as removing the name.
    a.view.nameEditor.setText("   ", false);
    a.view.renameSelected();
    EXPECT_EQ(a.view.patternNames()[4], "") << "an empty field removes the name";
    EXPECT_EQ(a.last().names, "{}");

    a.view.select(std::nullopt);
    a.view.nameEditor.setText("Nothing", false);
    a.view.renameSelected();
    // The one added step is the removal above; the attempt without a selection adds none.
    EXPECT_EQ(a.view.undoSteps(), steps + 1) << "without a selection nothing is renamed";
}

TEST(ArrangerNames, JsonListsNamedSlotsInOrderOnOneLine)
{
    Arranger a;
    EXPECT_EQ(a.view.namesText(), "{}");
    // The input lists B02 first. The output follows slot order, so equal names give equal text
    // whatever order they were read in.
    a.view.setNames("{\"B02\": \"Chorus\", \"A02\": \"Intro\"}");
    EXPECT_EQ(a.view.namesText(), "{\"A02\": \"Intro\", \"B02\": \"Chorus\"}");
}

TEST(ArrangerNames, RoundTripThroughTheCanonicalWriter)
{
    // The UTF-8 literal is split before "cke" because a hex escape takes every hex digit that
    // follows, and c is one.
    const juce::String names[] = {
        "Intro \"A\" \\ back",
        juce::String::fromUTF8("Br\xc3\xbc"
                               "cke \xf0\x9f\xa5\x81 drums"), // outside the BMP
        juce::String::charToString(7) + "bell",               // JUCE writes this as \a
        "line\nbreak\ttab",
        juce::String::fromUTF8("\xe2\x80\xa8 separator"),
        juce::String::repeatedString("long ", 60),
    };
    // Through the view's own path: every name set, written, read back by a fresh view.
    Arranger writer;
    // The reference-counted pointer keeps the object alive while it is wrapped in a var twice,
    // once for each writer.
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    for (std::size_t i = 0; i < std::size(names); ++i)
        object->setProperty(slotLabel(static_cast<int>(i * 20)), names[i]);
    writer.view.setNames(JsonText::write(juce::var(object.get())));
    // Checked before the round trip, otherwise a name lost on the first read would be missing from
    // both views and they would still agree.
    for (std::size_t i = 0; i < std::size(names); ++i)
        ASSERT_EQ(writer.view.patternNames()[i * 20], names[i]) << i;

    const auto text = writer.view.namesText();
    Arranger reader;
    reader.view.setNames(text);
    EXPECT_EQ(reader.view.patternNames(), writer.view.patternNames());
    EXPECT_EQ(reader.view.namesText(), text) << "the text is canonical";
    EXPECT_FALSE(text.contains("\\a")) << "U+0007 is escaped as JSON knows it";

    // JUCE 7's writer would not do: its "\a" is no JSON escape, and its surrogate escapes read
    // back as two broken characters. JUCE 8's writes both as JSON has them.
    Arranger viaFramework;
    viaFramework.view.setNames(juce::JSON::toString(juce::var(object.get()), true));
#if JUCE_MAJOR_VERSION < 8
    EXPECT_NE(viaFramework.view.patternNames(), writer.view.patternNames());
#else
    EXPECT_EQ(viaFramework.view.patternNames(), writer.view.patternNames());
#endif
}

TEST(ArrangerNames, TextThatIsNotAStrictJsonObjectLeavesNoNames)
{
    // Among these are a repeated key, text after the object, an unknown escape and a key without
    // quotes, which a lenient reader might let through.
    const char* refused[] = {
        "not json",           "[\"A01\", \"x\"]",   "\"A01\"",      "", "{\"A01\": \"a\", \"A01\": \"b\"}",
        "{\"A01\": \"a\"} x", "{\"A01\": \"\\q\"}", "{A01: \"a\"}",
    };
    for (const auto* text : refused)
    {
        Arranger a;
        // An old name is set first to show that refused text clears the names instead of leaving
        // the previous ones standing.
        a.view.setNames("{\"A01\": \"old\"}");
        ASSERT_EQ(a.view.patternNames()[0], "old");
        a.view.setNames(text);
        for (const auto& name : a.view.patternNames())
            EXPECT_TRUE(name.isEmpty()) << text;
        EXPECT_TRUE(a.published.empty()) << "setNames does not publish";
    }

    Arranger a;
    // The 120-character cut applies to renaming and not to reading. Z99 is no slot and is dropped,
    // and the number 5 is taken as text and written back in quotes.
    a.view.setNames("{\"A01\": \"" + juce::String::repeatedString("n", 500) + "\", \"Z99\": \"ignored\", \"A03\": 5}");
    EXPECT_EQ(a.view.patternNames()[0].length(), 500) << "read at any length";
    EXPECT_EQ(a.view.patternNames()[2], "5");
    EXPECT_EQ(a.view.namesText(), "{\"A01\": \"" + juce::String::repeatedString("n", 500) + "\", \"A03\": \"5\"}");
}

TEST(ArrangerEdits, SetArrangementStartsAfreshWithoutPublishing)
{
    Arranger a;
    a.add("5");
    // The clipboard now holds the cue at bar 5, position 16, which the new arrangement below does
    // not contain.
    a.view.performCueAction(ArrangerView::copyCueAction);
    a.view.setVisibleRange(64.0, 16.0);
    a.view.setArrangement(cuesAt({{4.0, 2}}));
    // The single publication is the add. The owner already knows the arrangement it sets, so it is
    // not told again.
    EXPECT_EQ(a.published.size(), 1u);
    EXPECT_EQ(a.view.undoSteps(), 0u);
    EXPECT_FALSE(a.view.selection());
    EXPECT_EQ(a.view.firstVisiblePosition(), 0.0);
    ASSERT_TRUE(a.view.clipboardCue()) << "the clipboard survives";
    EXPECT_EQ(a.view.clipboardCue()->position, 16.0);
}

TEST(ArrangerEdits, ImportIsOneUndoableStep)
{
    Arranger a;
    // The cue, its name and the Start bar are three separate steps. The import must add one more
    // that remembers all three kinds of state.
    a.add("1", 0);
    a.view.nameEditor.setText("Old", false);
    a.view.renameSelected();
    a.view.barEditor.setText("3", false);
    a.view.performCueAction(ArrangerView::setStartAction);
    const auto before = a.view.undoSteps();

    a.view.importArrangement(cuesAt({{8.0, 9}, {16.0, 10}}), "{\"A10\": \"Live verse\"}");
    EXPECT_EQ(a.view.undoSteps(), before + 1);
    EXPECT_EQ(a.view.cues().count, 2u);
    EXPECT_EQ(a.view.patternNames()[9], "Live verse");
    EXPECT_EQ(a.status(), "Live cues imported. " + cmdName + "+Z restores the previous arrangement.");
    const auto publishedBefore = a.published.size();

    // One undo brings back cues, names and marker together and publishes them once.
    a.view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(a.published.size(), publishedBefore + 1);
    EXPECT_EQ(a.last().text, "0 A01\n");
    EXPECT_EQ(a.last().names, "{\"A01\": \"Old\"}");
    EXPECT_EQ(a.last().startBar, 3);
}

TEST(ArrangerCommands, CopyCutPasteAndDelete)
{
    Arranger a;
    a.view.performCueAction(ArrangerView::pasteAction);
    EXPECT_TRUE(a.published.empty()) << "an empty clipboard pastes nothing";

    // Slot 20 is 16 + 4, so B05, and bar 2 is position 4.
    a.add("2", 20);
    a.view.performCueAction(ArrangerView::copyCueAction);
    EXPECT_EQ(a.status(), "Cue copied. Paste at another bar; it references the same native material.");
    a.view.barEditor.setText("6", false);
    a.view.performCueAction(ArrangerView::pasteAction);
    EXPECT_EQ(a.last().text, "4 B05\n20 B05\n") << "pasted at the Bar field, not the copied position";
    a.view.performCueAction(ArrangerView::pasteAction);
    EXPECT_EQ(a.status(), "Use a unique bar number of 1 or higher. Limit 256 cues.") << "twice at one bar";

    // Cutting puts the cue on the clipboard before removing it, so the paste at bar 9 below still
    // finds B05.
    a.selectCue(0);
    a.view.performCueAction(ArrangerView::cutCueAction);
    EXPECT_EQ(a.last().text, "20 B05\n");
    a.view.barEditor.setText("9", false);
    a.view.performCueAction(ArrangerView::pasteAction);
    EXPECT_EQ(a.last().text, "20 B05\n32 B05\n");

    a.selectCue(1);
    a.view.performCueAction(ArrangerView::deleteCueAction);
    EXPECT_EQ(a.last().text, "20 B05\n");
    // The deletion cleared the selection, which is the state the next three commands are tried in.
    const auto count = a.published.size();
    a.view.performCueAction(ArrangerView::deleteCueAction);
    a.view.performCueAction(ArrangerView::copyCueAction);
    a.view.performCueAction(ArrangerView::cutCueAction);
    EXPECT_EQ(a.published.size(), count) << "commands that need a selection do nothing without one";
}

TEST(ArrangerCommands, PatternFamiliesAndCallbacks)
{
    Arranger a;
    a.add("1", 0);
    // The ids of this family are the base plus the slot, so 127 picks H16 for the selected cue.
    a.view.performCueAction(ArrangerView::changePatternBase + 127);
    EXPECT_EQ(a.last().text, "0 H16\n");
    a.view.barEditor.setText("2", false);
    // Slot 33 is 2 * 16 + 1, so C02. The added cue becomes the selected one, and the commands
    // below therefore report slot 33.
    a.view.performCueAction(ArrangerView::addPatternCueBase + 33);
    EXPECT_EQ(a.last().text, "0 H16\n4 C02\n");

    a.view.performCueAction(ArrangerView::copyPatternFirst + 3);
    a.view.performCueAction(4000);
    a.view.performCueAction(ArrangerView::copyPatternLast);
    // The whole range from 2000 to 5999 goes to the callback as it is. Its meaning belongs to the
    // owner who built the menu.
    EXPECT_EQ(a.copied, (std::vector<int>{2003, 4000, 5999}));

    a.view.performCueAction(ArrangerView::editPatternAction);
    EXPECT_EQ(a.editedSlots, std::vector<int>{33});
    // Reports from the earlier edits are dropped, so that the comparison sees the refresh alone.
    a.selections.clear();
    a.view.performCueAction(ArrangerView::refreshPatternLengthAction);
    EXPECT_EQ(a.selections, (std::vector<std::pair<int, bool>>{{33, true}}));
    a.view.performCueAction(ArrangerView::cueDetailsAction);
    EXPECT_EQ(a.detailsOpened, 1);
    a.view.performCueAction(ArrangerView::renameAction);
    // Renaming opens the details as well, because the name field is part of them.
    EXPECT_EQ(a.detailsOpened, 2);
    EXPECT_EQ(a.status(), "Enter a name below and press Return. Shared by cues using this pattern.");

    const auto count = a.published.size();
    // These include the neighbours of each family's ends: 99 and 228 around 100 to 227, 999 and
    // 1128 around 1000 to 1127, and 1999 and 6000 around 2000 to 5999.
    for (const auto id : {0, 7, 18, 99, 228, 999, 1128, 1999, 6000, -1})
        a.view.performCueAction(id);
    EXPECT_EQ(a.published.size(), count) << "other ids do nothing";
    EXPECT_EQ(a.copied.size(), 3u);

    a.view.select(std::nullopt);
    // Copying, changing and editing a pattern take their slot from the selected cue, so without
    // one they must not fall back to the slot box.
    a.view.performCueAction(ArrangerView::copyPatternFirst);
    a.view.performCueAction(ArrangerView::changePatternBase + 3);
    a.view.performCueAction(ArrangerView::editPatternAction);
    EXPECT_EQ(a.copied.size(), 3u);
    EXPECT_EQ(a.editedSlots.size(), 1u);
    EXPECT_EQ(a.published.size(), count);
}

TEST(ArrangerCommands, RenameFocusesTheNameFieldOfAShownArranger)
{
    Arranger a;
    // Focus can be given only to a component that is showing, hence the window.
    a.view.addToDesktop(0);
    a.view.setVisible(true);
    a.add("1", 3);
    a.view.nameEditor.setText("Intro", false);
    a.view.performCueAction(ArrangerView::renameAction);
    EXPECT_TRUE(a.view.nameEditor.hasKeyboardFocus(false));
    // Five characters, the length of "Intro", so typing replaces the old name.
    EXPECT_EQ(a.view.nameEditor.getHighlightedRegion(), juce::Range<int>(0, 5)) << "all its text selected";
    EXPECT_EQ(a.detailsOpened, 1);
}

TEST(ArrangerCommands, MarkersRoundHalvesToEvenAndStayInRange)
{
    struct Case
    {
        const char* field;
        int bar; // 0: refused
    };
    // Rounding comes before the lower limit: 0.4 becomes 0 and is then raised to 1. A marker
    // therefore accepts a 0 in the field, which a cue does not, while -2 is refused outright.
    const Case cases[] = {{"0.4", 1}, {"2.5", 2}, {"3.5", 4}, {"2.51", 3}, {"40000", 32768},
                          {"0", 1},   {"abc", 0}, {"", 0},    {"-2", 0}};
    for (const auto& c : cases)
    {
        Arranger a;
        a.view.setInstrument(tr808); // not hardware: both markers may be set
        a.view.setStartCueEditable(true);
        a.view.barEditor.setText(c.field, false);
        a.view.performCueAction(ArrangerView::setStartAction);
        a.view.performCueAction(ArrangerView::setStopAction);
        EXPECT_EQ(a.view.startMarkerBar(), c.bar) << c.field;
        EXPECT_EQ(a.view.stopMarkerBar(), c.bar) << c.field;
        // Start and Stop are set one after the other, and each is published on its own.
        EXPECT_EQ(a.published.size(), c.bar == 0 ? 0u : 2u) << c.field;
        // An accepted marker saves the whole arrangement, which has no cues here. A refused one
        // leaves the status empty.
        EXPECT_EQ(a.status(), c.bar == 0 ? juce::String() : juce::String("0 cues saved")) << "no message";
    }

    Arranger a;
    a.view.setInstrument(tr808);
    a.view.barEditor.setText("7", false);
    a.view.setStartCueEditable(true);
    a.view.performCueAction(ArrangerView::setStopAction);
    a.view.setStartCueEditable(true);
    // Deleting sets the bar to 0, the value for no marker, and publishes that.
    a.view.performCueAction(ArrangerView::deleteStopAction);
    EXPECT_EQ(a.view.stopMarkerBar(), 0);
    EXPECT_EQ(a.last().stopBar, 0);
}

TEST(ArrangerSettings, MarkerButtonsFollowTheInstrumentAndTheTransport)
{
    // A profile that refuses Start cues and has no run note, to reach the combinations the
    // built-in instruments do not show.
    const int strictStart = publishTestProfile(false, 4);
    struct Case
    {
        int profile;
        bool editable, hardwareStop;
        int startBar, stopBar;
        bool setStart, removeStart, setStop, removeStop;
    };
    // Nothing is enabled while editing is locked. A remove button also needs its marker to be set,
    // as the bar of 0 in the second and fourth rows shows. The last row allows Stop through
    // hardwareStop, but Start stays off because the profile takes no Start cue.
    const Case cases[] = {
        {rytm, false, true, 3, 3, false, false, false, false},
        {rytm, true, false, 0, 5, true, false, false, false}, // hardware: no Stop marker
        {rytm, true, true, 2, 5, true, true, true, true},
        {tr808, true, false, 0, 0, true, false, true, false},
        {tr808, true, false, 4, 6, true, true, true, true},
        {strictStart, true, false, 4, 6, false, false, false, false}, // no run note: hardware
        {strictStart, true, true, 4, 6, false, false, true, true},
    };
    for (const auto& c : cases)
    {
        Arranger a;
        a.view.setInstrument(c.profile);
        a.view.setHardwareStopEditable(c.hardwareStop);
        a.view.setStartBar(c.startBar);
        a.view.setStopBar(c.stopBar);
        a.view.setStartCueEditable(c.editable);
        const auto line = std::to_string(c.profile) + (c.editable ? " editable" : " locked");
        EXPECT_EQ(a.view.setStartButton.isEnabled(), c.setStart) << line;
        EXPECT_EQ(a.view.removeStartButton.isEnabled(), c.removeStart) << line;
        EXPECT_EQ(a.view.setStopButton.isEnabled(), c.setStop) << line;
        EXPECT_EQ(a.view.removeStopButton.isEnabled(), c.removeStop) << line;

        a.view.barEditor.setText("9", false);
        // The command is run directly, past the button, to show that it checks the same condition
        // itself.
        a.view.performCueAction(ArrangerView::setStartAction);
        EXPECT_EQ(a.view.startMarkerBar(), c.setStart ? 9 : c.startBar) << line << ": disabled means refused";
    }
}

TEST(ArrangerSettings, InstrumentsLabelTheirSlotsButPublishSlotLabels)
{
    const int custom = publishTestProfile(true, 3);
    struct Case
    {
        int profile;
        int items;
        const char* firstLabel;
        const char* secondLabel;
        const char* boxTitle;
        const char* startTitle;
        const char* startText;
    };
    // The last row is an instrument that could not be resolved. It falls back to the 128 slot
    // labels, but not to the Rytm's titles.
    const Case cases[] = {
        {rytm, 128, "A01", "A02", "Rytm pattern slot", "Set Start Rytm cue", "Set Start Rytm"},
        {tr808, 8, "Var A", "Var B", "Native variation", "Set Start Rytm cue", "Set Start cue"},
        {tb303, 8, "Var 1", "Var 2", "Native variation", "Set Start Rytm cue", "Set Start cue"},
        {bspSeq1, 16, "Pattern 1", "Pattern 2", "BSP pattern 1-16", "Set shared BSP Start cue", "Set Start cue"},
        {custom, 3, "Scene 1", "Scene 2", "Native variation", "Set Start cue", "Set Start cue"},
        {unresolvedProfileIndex, 128, "A01", "A02", "Native variation", "Set Start Rytm cue", "Set Start cue"},
    };
    for (const auto& c : cases)
    {
        Arranger a;
        // Setting the instrument the view already has changes nothing, so the TR-808 row has to
        // start from the TB-303.
        a.view.setInstrument(tr808 == c.profile ? tb303 : tr808); // start elsewhere so the change applies
        a.view.setInstrument(c.profile);
        auto& box = a.view.slotBox;
        ASSERT_EQ(box.getNumItems(), c.items) << c.profile;
        EXPECT_EQ(box.getItemText(0), c.firstLabel);
        EXPECT_EQ(box.getItemText(1), c.secondLabel);
        EXPECT_EQ(box.getItemId(1), 2);
        EXPECT_EQ(box.getSelectedId(), 1);
        EXPECT_EQ(box.getTitle(), c.boxTitle);
        EXPECT_EQ(a.view.setStartButton.getTitle(), c.startTitle);
        EXPECT_EQ(a.view.setStartButton.getButtonText(), c.startText);
        EXPECT_EQ(a.view.cueLabel(1), c.secondLabel);

        a.add("1", 0);
        a.add("2", 1);
        // The arrangement text names slots in one fixed form whatever the instrument shows, so it
        // can be read back without knowing the instrument.
        EXPECT_EQ(a.last().text, "0 A01\n4 A02\n") << c.profile;
    }

    Arranger a;
    a.view.setInstrument(tr808);
    a.view.barEditor.setText("3", false);
    // Slot 8 would be the ninth of eight variations and must be refused; slot 7, the last one, is
    // accepted and written as A08.
    a.view.performCueAction(ArrangerView::addPatternCueBase + 8);
    EXPECT_TRUE(a.published.empty()) << "the TR-808 has eight slots";
    a.view.performCueAction(ArrangerView::addPatternCueBase + 7);
    EXPECT_EQ(a.last().text, "8 A08\n");
}

TEST(ArrangerSettings, TheSq1TakesOnlyUndoDetailsAndMarkers)
{
    Arranger a;
    // The SQ-1 lane refuses to add cues, so the two needed here are made before the switch.
    // Changing the instrument keeps the cues and the undo steps.
    a.add("1", 0); // while still a Rytm lane
    a.add("2", 1);
    a.view.setInstrument(sq1);
    EXPECT_EQ(a.view.slotBox.getNumItems(), 0);
    EXPECT_EQ(a.view.setStartButton.getTitle(), "Set SQ-1 Start cue");
    EXPECT_EQ(a.view.removeStartButton.getTitle(), "Remove SQ-1 Start cue");
    EXPECT_FALSE(a.view.addCueButton.isVisible());
    a.view.setStartCueEditable(true);

    a.selectCue(0);
    const auto count = a.published.size();
    // Cue commands and the first id of each pattern family, tried with a cue selected so that a
    // missing selection cannot be what stops them.
    for (const auto id : {1, 2, 3, 4, 6, 8, 9, 10, 11, 17, 100, 1000, 2000})
        a.view.performCueAction(id);
    EXPECT_EQ(a.published.size(), count);
    EXPECT_FALSE(a.view.clipboardCue());
    EXPECT_TRUE(a.copied.empty());

    a.view.barEditor.setText("4", false);
    a.view.performCueAction(ArrangerView::setStartAction);
    EXPECT_EQ(a.view.startMarkerBar(), 4);
    a.view.performCueAction(ArrangerView::cueDetailsAction);
    EXPECT_EQ(a.detailsOpened, 1);
    // The first undo takes back the marker, the second the cue added at bar 2 while the lane was
    // still a Rytm.
    a.view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(a.view.startMarkerBar(), 0);
    a.view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(a.last().text, "0 A01\n");
}

TEST(ArrangerSettings, RestCuesNeedAVerifiedRestOnARytm)
{
    Arranger a;
    // The slot is held to 0 to 127 even when it is not verified, so 200 becomes 127 and, further
    // down, -4 becomes 0.
    a.view.setRestPattern(200, false);
    EXPECT_EQ(a.view.restPatternSlot(), 127);
    a.view.barEditor.setText("2", false);
    a.view.performCueAction(ArrangerView::addRestCueAction);
    EXPECT_TRUE(a.published.empty()) << "not verified";

    a.view.setRestPattern(100, true);
    EXPECT_TRUE(a.view.addRestButton.isEnabled());
    a.view.performCueAction(ArrangerView::addRestCueAction);
    // Slot 100 is 6 * 16 + 4, so G05, and bar 2 is position 4.
    EXPECT_EQ(a.last().text, "4 G05\n");

    a.view.setRestPattern(-4, true);
    EXPECT_EQ(a.view.restPatternSlot(), 0);
    a.view.setInstrument(tr808);
    // The pattern is given as verified here, so the instrument alone keeps the button off.
    a.view.setRestPattern(3, true);
    EXPECT_FALSE(a.view.addRestButton.isEnabled()) << "only Rytm lanes have a REST pattern";
}

TEST(ArrangerSettings, BarLengthChangesSnapTheViewToAPage)
{
    Arranger a;
    // With bars of three quarter notes a 16-bar page is 48 long. 40 lies on the first page, so the
    // view snaps back to 0.
    a.view.setVisibleRange(40.0, 16.0);
    a.view.setQuarterNotesPerBar(3.0);
    EXPECT_EQ(a.view.quarterNotesInBar(), 3.0);
    EXPECT_EQ(a.view.firstVisiblePosition(), 0.0) << "a page is 48 quarter notes";

    a.view.setVisibleRange(100.0, 16.0);
    a.view.setQuarterNotesPerBar(4.0);
    // Back at four quarter notes a page is 64 long, and 100 falls on the second.
    EXPECT_EQ(a.view.firstVisiblePosition(), 64.0);

    // A bar length divides positions, so zero, negative and non-finite values are ignored and the
    // last valid length stays.
    for (const auto ignored :
         {0.0, -4.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    {
        a.view.setQuarterNotesPerBar(ignored);
        EXPECT_EQ(a.view.quarterNotesInBar(), 4.0);
    }

    a.view.setArrangement(cuesAt({{12.0, 0}}));
    a.selectCue(0);
    EXPECT_EQ(a.view.barEditor.getText(), "4");
    a.view.setQuarterNotesPerBar(6.0);
    // The position of 12 is what the cue keeps, and its bar number is derived: 12 / 4 + 1 = 4
    // before, 12 / 6 + 1 = 3 now.
    EXPECT_EQ(a.view.barEditor.getText(), "3") << "the Bar field is rewritten in the new bars";
}

TEST(ArrangerSettings, CursorBarHasAtMostFourDecimals)
{
    Arranger a;
    // Trailing zeros are dropped after rounding, so 3.00004 shows as 3. The zero of 10 comes
    // before the decimal point and must stay.
    const std::pair<double, const char*> cases[] = {{5.0, "5"},       {5.25, "5.25"}, {12.5, "12.5"},     {10.0, "10"},
                                                    {2.125, "2.125"}, {3.00004, "3"}, {1.23456, "1.2346"}};
    for (const auto& [bar, text] : cases)
    {
        a.view.setCursorBar(bar);
        EXPECT_EQ(a.view.barEditor.getText(), text) << bar;
    }
}

TEST(ArrangerSettings, NavigatorReachesPastTheLastCueAndTheMarkers)
{
    Arranger a;
    // A reference, so the readings below see each change without fetching the navigator again.
    const auto& navigator = a.view.timelineNavigator();
    EXPECT_EQ(navigator.totalBars(), 64.0);
    EXPECT_EQ(navigator.endBar(), 16.0);

    a.view.setArrangement(cuesAt({{396.0, 0}})); // bar 100
    // The cue begins 396 / 4 = 99 bars into the song, and 16 bars of room follow it: 99 + 16 =
    // 115. An empty arrangement shows 64.
    EXPECT_EQ(navigator.totalBars(), 115.0);
    a.view.setStopBar(200);
    a.view.refreshNavigator();
    EXPECT_EQ(navigator.totalBars(), 216.0);
    a.view.setVisibleRange(4.0 * 300.0, 32.0);
    // The view now ends beyond the marker's 216 bars, at 300 + 32 = 332, and the total grows to
    // take it in.
    EXPECT_EQ(navigator.totalBars(), 332.0);
    EXPECT_EQ(navigator.startBar(), 300.0);
    EXPECT_EQ(navigator.endBar(), 332.0);
}

TEST(ArrangerLayout, RowsFollowTheSelection)
{
    Arranger a;
    auto& v = a.view;
    EXPECT_EQ(v.getName(), "Arranger");
    EXPECT_TRUE(v.getWantsKeyboardFocus());
    EXPECT_EQ(v.insertButton.getButtonText(), "Insert...");
    EXPECT_FALSE(v.slotBox.isVisible());
    EXPECT_FALSE(v.nameEditor.isVisible());
    EXPECT_EQ(v.barLabel.getBounds(), juce::Rectangle<int>(0, 8, 60, 30));
    EXPECT_EQ(v.barEditor.getBounds(), juce::Rectangle<int>(60, 8, 80, 30));
    EXPECT_EQ(v.insertButton.getBounds(), juce::Rectangle<int>(148, 8, 132, 30));
    EXPECT_EQ(v.statusLabel.getBounds(), juce::Rectangle<int>(0, 84, 800, 24));
    EXPECT_EQ(v.timelineNavigator().getBounds(), juce::Rectangle<int>(0, 196, 800, 24));
    // These commands are reached through the menu. The buttons stay hidden but keep their enabled
    // state, which the check on the update button below reads.
    for (auto* button : {&v.addCueButton, &v.updateCueButton, &v.removeCueButton, &v.editDraftButton, &v.addRestButton,
                         &v.setStartButton, &v.removeStartButton, &v.setStopButton, &v.removeStopButton})
        EXPECT_FALSE(button->isVisible()) << button->getButtonText();

    a.add("1");
    EXPECT_TRUE(v.slotBox.isVisible());
    // The first row is laid out from the left with gaps of 8 pixels: the Bar field ends at 140,
    // the slot box runs from 148 to 238, and the action button moves on to 246.
    EXPECT_EQ(v.slotBox.getBounds(), juce::Rectangle<int>(148, 8, 90, 30));
    EXPECT_EQ(v.insertButton.getBounds(), juce::Rectangle<int>(246, 8, 132, 30));
    EXPECT_EQ(v.insertButton.getButtonText(), "Cue actions...");
    EXPECT_TRUE(v.nameEditor.isVisible());
    EXPECT_TRUE(v.nameEditor.isEnabled());
    EXPECT_EQ(v.nameLabel.getBounds(), juce::Rectangle<int>(0, 46, 60, 28));
    EXPECT_EQ(v.nameEditor.getBounds(), juce::Rectangle<int>(60, 46, 740, 28));
    EXPECT_TRUE(v.updateCueButton.isEnabled());

    v.setSize(800, 30);
    // The first row starts at 8, which leaves 30 - 8 = 22 of its usual 30 pixels.
    EXPECT_EQ(v.barEditor.getHeight(), 22);
    EXPECT_EQ(v.nameEditor.getHeight(), 0) << "a short view shows only the first row";
    EXPECT_EQ(v.timelineNavigator().getHeight(), 0);

    v.setSize(200, 240);
    // The button would begin at 246, past the right edge at 200, so its width is held at 0 instead
    // of turning negative.
    EXPECT_EQ(v.insertButton.getWidth(), 0) << "never wider than what remains of the row";

    EXPECT_TRUE(v.timeline().contains(10, 110));
    EXPECT_FALSE(v.timeline().contains(10, 250));

    v.setShowTimeline(false);
    EXPECT_FALSE(v.timelineNavigator().isVisible());
}

TEST(ArrangerLayout, ControlsCarryTheirTitlesTipsAndColours)
{
    // Uses a bare view with no callbacks and no size, so these are the values the constructor
    // leaves behind.
    TestServices seams;
    ArrangerView v{seams.services};
    EXPECT_EQ(v.insertButton.getTitle(), "Timeline actions");
    EXPECT_EQ(v.barEditor.getTitle(), "Bar number");
    EXPECT_EQ(v.barEditor.getText(), "1");
    EXPECT_EQ(v.nameEditor.getTitle(), "Pattern name");
    EXPECT_EQ(v.setStopButton.getTitle(), "Set Stop cue");
    EXPECT_EQ(v.removeStopButton.getTitle(), "Remove Stop cue");
    EXPECT_EQ(v.addRestButton.getTitle(), "Add REST cue");
    EXPECT_EQ(v.setStopButton.getTooltip(), "Stop this instrument at the cursor bar. Live keeps playing.");
    EXPECT_EQ(v.addCueButton.findColour(juce::TextButton::buttonColourId), juce::Colour(0xff35c4d4));
    EXPECT_EQ(v.addCueButton.findColour(juce::TextButton::textColourOffId), juce::Colour(0xff131417));
    EXPECT_EQ(v.removeStartButton.findColour(juce::TextButton::buttonColourId), juce::Colour(0xff1c1d21));
    EXPECT_EQ(v.removeCueButton.findColour(juce::TextButton::textColourOffId), juce::Colour(0xffff9999));
    // A new view is a Rytm lane without an editable hardware stop or a verified REST pattern, so
    // these three commands begin disabled.
    EXPECT_FALSE(v.setStopButton.isEnabled());
    EXPECT_FALSE(v.removeStopButton.isEnabled());
    EXPECT_FALSE(v.addRestButton.isEnabled());
}

} // namespace kestrova::tamberlin::test::arranger_view_test
