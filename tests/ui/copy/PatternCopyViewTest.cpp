// The copy window: the mapping it offers for each source and destination, the rows and slot
// the user changes, the preview with its report, warnings and refusals, the local and the
// device copy with cancel, the Live Drum Rack choice, a restored mapping, and closing without a
// result.

#include "tests/support/ComboBoxClicks.h"
#include "tests/support/CopyPreviewScenes.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RepaintCount.h"
#include "ui/copy/PatternCopyDialog.h"
#include "ui/look/BrandLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <typeinfo>

namespace kestrova::tamberlin::test::pattern_copy_view_test
{
namespace
{
// One direction of copying, from which Window builds a view. Source and destination are functions,
// so every window gets its own pattern and tracks, and a mapping or kit chosen in one test cannot
// leak into the next.
struct Pair
{
    const char* name;
    std::function<TransferPattern()> source;
    std::function<std::vector<TransferTrack>()> destination;
    // One callback both previews and makes the local copy. It is given the CopyCalls record, where
    // the tests find the slot and mapping of the last preview and of every copy applied.
    std::function<PatternCopyView::PreviewOrCopy(TransferPattern, std::shared_ptr<CopyCalls>)> preview;
    const char* title;
    // With 0 slots, as for a Live clip, the slot box is hidden and the preview is asked for slot
    // -1.
    int slotCount;
    // Counts from 0. For the Rytm, 16 slots make a bank: 17 is one bank and one slot on, shown as
    // B02, and 33 is C02. For the BeatStep Pro, 4 is shown as Pattern 5.
    int initialSlot;
};

const Pair rytmToBsp{"Rytm to BeatStep Pro DRUM",
                     [] { return rytmGroove(); },
                     [] { return bspDestinationTracks(); },
                     bspPreview,
                     "Lane 2 / Arturia BeatStep Pro DRUM / Project 1",
                     16,
                     4};
const Pair bspToRytm{"BeatStep Pro DRUM to Rytm",
                     bspDrumGroove,
                     rytmTransferTracks,
                     rytmPreview,
                     "Lane 1 / Elektron Analog Rytm",
                     128,
                     17};
const Pair rytmToLive{
    "Rytm to a Live clip", [] { return rytmGroove(); }, liveNoteTracks, livePreview, "Live / Drums", 0, 0};
const Pair liveToRytm{
    "a Live clip to Rytm", liveClipGroove, rytmTransferTracks, rytmPreview, "Lane 1 / Elektron Analog Rytm", 128, 0};
const Pair rytmToRytm{"lane to lane",
                      [] { return rytmGroove(); },
                      rytmTransferTracks,
                      rytmPreview,
                      "Lane 3 / Elektron Analog Rytm",
                      128,
                      33};

// A copy view of a pair in a parent of the master window's size, in the window's look.
struct Window
{
    // The raw view pointer is taken before ownership moves to the dialog, or to standalone when
    // the test wants the view without a dialog around it. It dangles once that owner is reset.
    explicit Window(const Pair& pair, bool inDialog = true) : pattern(pair.source())
    {
        parent.setLookAndFeel(&look);
        parent.setSize(1100, 760);
        auto made = std::make_unique<PatternCopyView>(pattern, pair.destination(), pair.title, "Cue at bar 5.00",
                                                      pair.slotCount, pair.initialSlot, pair.preview(pattern, calls));
        view = made.get();
        if (inDialog)
            dialog = std::make_unique<PatternCopyDialog>(parent, std::move(made));
        else
            standalone = std::move(made);
    }

    // The view is deleted while the parent still has its look, and the parent then lets go of the
    // look before either member is destroyed.
    ~Window()
    {
        dialog.reset();
        standalone.reset();
        parent.setLookAndFeel(nullptr);
    }

    juce::ComboBox& row(size_t i) { return view->rows.box(i); }
    juce::String preview() const { return view->preview.getText(); }

    // Declared before the parent so that it is destroyed after it; JUCE components only refer to a
    // look and do not own it.
    BrandLookAndFeel look;
    juce::Component parent;
    TransferPattern pattern;
    std::shared_ptr<CopyCalls> calls = std::make_shared<CopyCalls>();
    PatternCopyView* view = nullptr;
    std::unique_ptr<PatternCopyDialog> dialog;
    std::unique_ptr<PatternCopyView> standalone;
};

// The notification is synchronous, so the view has rebuilt its mapping and preview by the time
// this returns and tests can check them without pumping. Ids count from 1.
void choose(juce::ComboBox& box, int itemId)
{
    box.setSelectedId(itemId, juce::sendNotificationSync);
}

// The item texts of a combo box.
std::vector<juce::String> itemsOf(juce::ComboBox& box)
{
    std::vector<juce::String> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back(box.getItemText(i));
    return items;
}

// Dispatches every message posted so far.
void flushMessages()
{
    // Messages are handled in the order they were posted, so once this marker runs, everything
    // queued before it has run too. Tests use it to show that a click had no effect, where there
    // is no event to wait for.
    bool reached = false;
    juce::MessageManager::callAsync([&] { reached = true; });
    ASSERT_TRUE(pumpUntil([&] { return reached; }));
}

// Waits for a number of ticks of a 20 Hz timer: longer than the window's status polls apart.
void waitTicks(int ticks)
{
    struct Ticks : juce::Timer
    {
        int count = 0;
        void timerCallback() override { ++count; }
    } clock;
    // Four ticks, for example, take about 200 ms. Timer callbacks arrive on the message thread, so
    // the wait has to pump messages; sleeping would stop this clock and the window's polling
    // alike.
    clock.startTimerHz(20);
    ASSERT_TRUE(pumpUntil([&] { return clock.count >= ticks; }));
}

// A device copy the test completes by hand.
struct HeldCopy
{
    struct Call
    {
        juce::String kitId;
        juce::String kitSnapshot;
        // Neither a real slot nor the -1 that stands for no slot, so a call that never had its
        // slot set cannot pass for either.
        int slot = -2;
        std::vector<int> mapping;
    };

    // Records the request and keeps the completion without calling it, which leaves the view busy
    // for as long as the test likes. The function refers to this object, so the HeldCopy must be
    // alive whenever a copy starts.
    PatternCopyView::AsyncCopy function()
    {
        return [this](juce::String kitId, juce::String snapshot, int slot, std::vector<int> mapping,
                      std::function<void(juce::String)> finish)
        {
            calls.push_back({kitId, snapshot, slot, mapping});
            done = std::move(finish);
        };
    }

    std::vector<Call> calls;
    // The completion of the latest call; a second copy replaces it. An empty text reports success
    // and closes the window, any other text is a failure that the window shows.
    std::function<void(juce::String)> done;
};
} // namespace

TEST(PatternCopyView, ShowsTheDefaultMappingOfEachSourceAndDestination)
{
    struct Case
    {
        const Pair& pair;
        const char* title;
        std::vector<std::tuple<size_t, const char*, const char*>> rows; // row, its label, its chosen entry
        // Indexed by source row, with the chosen destination as value. For Rytm to BeatStep Pro,
        // SD is row 1 and maps to 2, which is Drum 3. CB finds no cowbell and gets 4, the lowest
        // drum no other row uses. For a Live clip the values equal the MIDI notes. Left empty, the
        // mapping is not compared.
        std::vector<int> mapping;
        const char* report; // the preview's first line
        bool slotShown;
        const char* slotText;
        int previewSlot;
    };
    const Case cases[] = {
        {rytmToBsp,
         "A01 \xe2\x86\x92 Lane 2 / Arturia BeatStep Pro DRUM / Project 1",
         {{0, "BD / kick (note 36)", "Drum 1 / GM Kick (note 36)"},
          {1, "SD / snare (note 38)", "Drum 3 / GM Snare (note 38)"},
          {2, "RS / rim (note 37)", "Drum 2 / GM Side stick (note 37)"},
          {11, "CB / cowbell (note 56)", "Drum 5 / GM Electric snare (note 40)"}},
         {0, 2, 1, 3, 5, 7, 9, 11, 6, 10, 13, 4},
         "16 notes copied",
         true,
         "Pattern 5",
         4},
        {bspToRytm,
         "Pattern 3 \xe2\x86\x92 Lane 1 / Elektron Analog Rytm",
         {{0, "Drum 1 / GM Kick (note 36)", "BD / kick (note 36)"},
          {1, "Drum 2 / GM Side stick (note 37)", "RS / rim (note 37)"},
          {2, "Drum 3 / GM Snare (note 38)", "SD / snare (note 38)"},
          {6, "Drum 7 / GM Closed hat (note 42)", "CH / hat-closed (note 42)"}},
         {},
         "10 notes copied",
         true,
         "B02",
         17},
        {rytmToLive,
         "A01 \xe2\x86\x92 Live / Drums",
         {{0, "BD / kick (note 36)", "MIDI note 36 / GM Kick (note 36)"},
          {1, "SD / snare (note 38)", "MIDI note 38 / GM Snare (note 38)"},
          {8, "CH / hat-closed (note 42)", "MIDI note 42 / GM Closed hat (note 42)"}},
         {36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 56},
         "16 notes copied",
         false,
         "",
         -1},
        {liveToRytm,
         "Drums 4 \xe2\x86\x92 Lane 1 / Elektron Analog Rytm",
         {{0, "MIDI note 36 / GM Kick (note 36)", "BD / kick (note 36)"},
          {1, "MIDI note 42 / GM Closed hat (note 42)", "CH / hat-closed (note 42)"},
          {2, "MIDI note 38 / GM Snare (note 38)", "SD / snare (note 38)"},
          {3, "MIDI note 51 / GM Ride (note 51)", "RS / rim (note 37)"}},
         {0, 8, 1, 2},
         "9 notes copied",
         true,
         "A01",
         0},
        {rytmToRytm,
         "A01 \xe2\x86\x92 Lane 3 / Elektron Analog Rytm",
         {{0, "BD / kick (note 36)", "BD / kick (note 36)"}, {11, "CB / cowbell (note 56)", "CB / cowbell (note 56)"}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         "16 notes copied",
         true,
         "C02",
         33},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pair.name);
        Window w(c.pair);
        auto& v = *w.view;
        EXPECT_EQ(v.getName(), "Copy pattern preview");
        EXPECT_EQ(v.getWidth(), PatternCopyView::defaultWidth);
        EXPECT_EQ(v.getHeight(), PatternCopyView::defaultHeight);
        EXPECT_EQ(v.titleLabel.getText(), juce::String(juce::CharPointer_UTF8(c.title)));
        EXPECT_EQ(v.subtitleLabel.getText(),
                  "Cue at bar 5.00. Copies notes; sounds stay with the destination instrument.");
        EXPECT_EQ(v.destinationLabel.getText(), c.slotShown ? "Destination pattern" : "Destination");
        EXPECT_EQ(v.slotBox.isVisible(), c.slotShown);
        EXPECT_EQ(v.slotBox.getText(), c.slotText);
        EXPECT_EQ(v.slotBox.getNumItems(), c.pair.slotCount);

        ASSERT_EQ(v.rows.size(), w.pattern.tracks.size());
        for (const auto& [row, label, entry] : c.rows)
        {
            EXPECT_EQ(v.rows.label(row).getText(), label) << row;
            EXPECT_EQ(w.row(row).getText(), entry) << row;
            EXPECT_EQ(w.row(row).getTitle(), "Map " + w.pattern.tracks[row].label);
            // Skip comes first in every row, so it has id 1 and destination n has id n + 2. This
            // also explains the one extra item counted below.
            EXPECT_EQ(w.row(row).getItemText(0), "Skip");
        }
        EXPECT_EQ(w.row(0).getNumItems(), static_cast<int>(c.pair.destination().size()) + 1);
        if (!c.mapping.empty())
        {
            EXPECT_EQ(v.mapping(), c.mapping);
        }

        // Building the window previews exactly once. A second call would mean that filling the
        // boxes had set off their change handlers.
        EXPECT_EQ(w.calls->previews, 1);
        EXPECT_EQ(w.calls->lastPreviewSlot, c.previewSlot);
        EXPECT_EQ(w.calls->lastPreviewMapping, v.mapping()) << "the preview is of the mapping shown";
        EXPECT_TRUE(w.preview().startsWith(c.report)) << w.preview();
        EXPECT_TRUE(v.copyButton.isEnabled());
        // The sound destination row stays hidden until setKitChoices offers at least one rack.
        EXPECT_FALSE(v.kitBox.isVisible());
    }
}

TEST(PatternCopyView, TheLayoutKeepsEveryControlInsideTheWindow)
{
    // Built without a dialog, so the sizes set below are the view's own and no title bar or parent
    // resizes it.
    Window w(rytmToBsp, false);
    auto& v = *w.view;
    EXPECT_EQ(v.titleLabel.getBounds(), juce::Rectangle<int>(16, 16, 668, 30));
    EXPECT_EQ(v.subtitleLabel.getBounds(), juce::Rectangle<int>(16, 46, 668, 40));
    EXPECT_EQ(v.destinationLabel.getBounds(), juce::Rectangle<int>(16, 86, 160, 30));
    EXPECT_EQ(v.slotBox.getBounds(), juce::Rectangle<int>(176, 86, 220, 30));
    EXPECT_EQ(v.copyButton.getBounds(), juce::Rectangle<int>(494, 632, 190, 32));
    EXPECT_EQ(v.cancelButton.getBounds(), juce::Rectangle<int>(386, 632, 100, 32));
    // Twelve rows of 30 are more than the viewport shows: it scrolls, ends on a whole row (the
    // 12 px of a part row go to the report), and the rows leave room for the scroll bar.
    EXPECT_EQ(v.preview.getBounds(), juce::Rectangle<int>(16, 462, 668, 162));
    // The list has room for 342 px, which is 11 rows of 30 and 12 px over. It takes 330 and ends
    // at 454; after a gap of 8 the report starts at 462.
    EXPECT_EQ(v.viewport.getBounds(), juce::Rectangle<int>(16, 124, 668, 330));
    EXPECT_EQ(v.rows.getHeight(), 360);
    EXPECT_EQ(v.rows.getWidth(), v.viewport.getMaximumVisibleWidth());
    EXPECT_LT(v.rows.getWidth(), 668);
    EXPECT_TRUE(v.viewport.isVerticalScrollBarShown());
    EXPECT_FALSE(v.viewport.isHorizontalScrollBarShown());
    // Row 3 starts at 3 x 30 = 90. Its controls are 26 high, which leaves 4 px between rows.
    EXPECT_EQ(v.rows.label(3).getBounds(), juce::Rectangle<int>(0, 90, 240, 26));
    EXPECT_EQ(v.rows.box(3).getBounds(), juce::Rectangle<int>(250, 90, v.rows.getWidth() - 256, 26));

    v.setSize(300, 500); // narrow: boxes keep a usable width, nothing has a negative size
    // At this width the margins leave 268 px and the label column and gaps take 256 of them, so
    // the box would get 12 px or less without its lower limit of 100.
    EXPECT_EQ(v.rows.box(0).getWidth(), 100);
    // Smaller than the two margins of 16 together, so a plain subtraction would give negative
    // widths and heights.
    v.setSize(20, 20);
    for (auto* child : v.getChildren())
    {
        EXPECT_GE(child->getWidth(), 0);
        EXPECT_GE(child->getHeight(), 0);
    }

    v.setSize(PatternCopyView::defaultWidth, PatternCopyView::defaultHeight);
    // Offering racks makes the view taller and puts the kit row between the slot row and the list,
    // which moves the list down by 36 px, from 124 to 160. The list must still end on a whole row,
    // 8 px above the report.
    v.setKitChoices(liveDrumKitChoices(bspDestinationTracks(), drumMapsData()), 0, "Kits", false);
    EXPECT_EQ(v.getHeight(), PatternCopyView::heightWithKits);
    EXPECT_EQ(v.kitLabel.getBounds(), juce::Rectangle<int>(16, 122, 160, 30));
    EXPECT_EQ(v.kitBox.getBounds(), juce::Rectangle<int>(176, 122, 508, 30));
    EXPECT_EQ(v.viewport.getY(), 160);
    EXPECT_EQ(v.viewport.getHeight() % CopyMappingRows::rowHeight, 0) << v.viewport.getHeight();
    EXPECT_EQ(v.viewport.getBottom(), v.preview.getY() - 8);
}

TEST(PatternCopyView, RowAndSlotChangesRefreshThePreviewAndReachTheCopy)
{
    Window w(rytmToRytm);
    auto& v = *w.view;

    // A skipped row is -1 in the mapping. BD has 4 of the 16 hits, so 12 are left to copy.
    choose(w.row(0), 1); // BD: Skip
    EXPECT_EQ(v.mapping()[0], -1);
    EXPECT_EQ(w.calls->lastPreviewMapping[0], -1);
    EXPECT_TRUE(w.preview().startsWith("12 notes copied, 4 skipped\n4 hits on skipped tracks will be omitted.\n"))
        << w.preview();

    // Id 2 is destination 0, the BD track, which is free since its own row was skipped. A snare on
    // a kick is allowed but listed as a difference to review.
    choose(w.row(1), 2); // SD onto BD: sounds differ
    EXPECT_EQ(v.mapping()[1], 0);
    EXPECT_TRUE(w.preview().contains("\nMapping differences:\nSD: snare has no exact match; included on BD / kick "
                                     "(note 36). Review this assignment."))
        << w.preview();

    // The slot box has no Skip entry, so its ids are just one above the slot: 9 is slot 8.
    choose(v.slotBox, 9);
    EXPECT_EQ(w.calls->lastPreviewSlot, 8);

    v.copyButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return !w.calls->applied.empty(); }));
    EXPECT_EQ(w.calls->applied.size(), 1u);
    EXPECT_EQ(w.calls->applied[0].first, 8);
    // The copy gets the mapping as the rows show it, with the skipped row as -1 still in its
    // place, so that index and source track keep matching.
    EXPECT_EQ(w.calls->applied[0].second, (std::vector<int>{-1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_FALSE(w.dialog->isVisible()) << "a local copy closes the window";
    EXPECT_FALSE(w.dialog->isCurrentlyModal());
    EXPECT_EQ(w.dialog->getParentComponent(), &w.parent) << "closing only hides it";
}

TEST(PatternCopyView, APreviewRefusalDisablesCopyingUntilTheMappingPreviewsAgain)
{
    Window w(rytmToLive);
    auto& v = *w.view;
    // The id is read from the kick's row because the Live list covers many notes; giving CH the
    // same id puts both tracks on one note at the same time.
    const auto bdNote = w.row(0).getSelectedId();

    choose(w.row(8), bdNote); // CH onto the kick's note: both hit at 0
    EXPECT_EQ(w.preview(), "Two source tracks produce duplicate Live MIDI notes. Adjust the mapping first.");
    EXPECT_FALSE(v.copyButton.isEnabled());
    // JUCE drops a triggered click on a disabled button. The flush makes sure that the click was
    // handled, so the empty list below is a result and not just a message still in the queue.
    v.copyButton.triggerClick();
    flushMessages();
    EXPECT_TRUE(w.calls->applied.empty()) << "a refused preview offers no copy";
    EXPECT_TRUE(w.dialog->isVisible());

    choose(w.row(8), 1); // CH skipped
    EXPECT_TRUE(v.copyButton.isEnabled());
    EXPECT_TRUE(w.preview().startsWith("8 notes copied, 8 skipped\nCreates a new Arrangement MIDI clip"))
        << w.preview();

    // A copy that refuses keeps the window open with the refusal shown.
    Window bsp(rytmToBsp);
    // No device copy is set on this window, so the button runs the local one. That answers with a
    // refusal, which replaces the preview text and leaves the window modal.
    bsp.view->copyButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return bsp.preview() == "Use Copy to BSP to write and verify this pattern."; }));
    EXPECT_TRUE(bsp.dialog->isVisible());
    EXPECT_TRUE(bsp.dialog->isCurrentlyModal());
}

TEST(PatternCopyView, CancelAndCloseGiveNoResult)
{
    const std::function<void(PatternCopyDialog&)> closers[] = {
        [](PatternCopyDialog& d) { d.view().cancelButton.triggerClick(); },
        [](PatternCopyDialog& d) { d.closeButtonPressed(); },
        [](PatternCopyDialog& d)
        { static_cast<juce::Component&>(d).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)); },
    };
    for (const auto& close : closers)
    {
        Window w(rytmToRytm);
        HeldCopy device;
        // The device copy is set so that a close that started one by mistake would be recorded in
        // device.calls.
        w.view->asyncCopy = device.function();
        EXPECT_TRUE(w.dialog->isCurrentlyModal());
        EXPECT_FALSE(w.dialog->isOnDesktop());
        close(*w.dialog);
        // The Cancel button's click is only posted and needs pumping, while the other two ways act
        // at once. One wait serves all three.
        ASSERT_TRUE(pumpUntil([&] { return !w.dialog->isVisible(); }));
        EXPECT_FALSE(w.dialog->isCurrentlyModal());
        EXPECT_TRUE(w.calls->applied.empty());
        EXPECT_TRUE(device.calls.empty());
        EXPECT_FALSE(w.view->cancelled()) << "nothing ran, so nothing was cancelled";
    }

    // The message-only window closes the same way.
    juce::Component parent;
    parent.setSize(1100, 760);
    PatternCopyDialog problem(parent, std::make_unique<PatternCopyView>("Stop Live before copying a pattern."));
    auto& v = problem.view();
    EXPECT_EQ(v.getWidth(), PatternCopyView::defaultWidth);
    EXPECT_EQ(v.getHeight(), PatternCopyView::messageHeight);
    EXPECT_EQ(v.titleLabel.getText(), "Copy pattern needs attention");
    EXPECT_EQ(v.preview.getText(), "Stop Live before copying a pattern.");
    EXPECT_TRUE(v.preview.isReadOnly());
    EXPECT_EQ(v.cancelButton.getButtonText(), "Close");
    // Comparing the whole set of visible children also catches a mapping, slot or copy control
    // that should have stayed hidden in the message-only window.
    std::set<const juce::Component*> shown;
    for (auto* child : v.getChildren())
        if (child->isVisible())
            shown.insert(child);
    EXPECT_EQ(shown, (std::set<const juce::Component*>{&v.titleLabel, &v.preview, &v.cancelButton}));
    v.refresh(); // nothing to preview: the message stays
    EXPECT_EQ(v.preview.getText(), "Stop Live before copying a pattern.");
    v.cancelButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return !problem.isVisible(); }));
    EXPECT_FALSE(problem.isCurrentlyModal());
}

TEST(PatternCopyView, ADeviceCopyIsBusyUntilItsCompletionAndCancelOnlyAsks)
{
    Window w(rytmToBsp);
    auto& v = *w.view;
    HeldCopy device;
    int statusPolls = 0;
    int cancels = 0;
    // The first function supplies the status text and is polled while a copy runs; the second
    // passes on the wish to cancel. Neither ends the busy state: only the completion given to
    // asyncCopy does.
    v.useHardwareFlow(
        [&]
        {
            ++statusPolls;
            return juce::String("Writing DRUM pattern 5...");
        },
        [&] { ++cancels; });
    v.asyncCopy = device.function();
    EXPECT_EQ(v.copyButton.getButtonText(), "Copy to BSP");
    EXPECT_EQ(v.copyButton.getTitle(), "Copy to BSP");
    EXPECT_TRUE(v.copyButton.getTooltip().startsWith("Replace the selected saved Project 1 drum slot"));

    // Changes one row from its default, so the mapping check below would notice a copy started
    // with the initial mapping.
    choose(w.row(0), 1);
    v.copyButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return device.calls.size() == 1; }));
    EXPECT_TRUE(v.busy());
    // Without a chosen rack, the kit and its snapshot are passed as empty texts.
    EXPECT_EQ(device.calls[0].kitId, "");
    EXPECT_EQ(device.calls[0].kitSnapshot, "");
    EXPECT_EQ(device.calls[0].slot, 4);
    EXPECT_EQ(device.calls[0].mapping, v.mapping());
    EXPECT_EQ(device.calls[0].mapping[0], -1);
    // Slot and rows are locked because the device is already working with the values it was given.
    // Row 3 stands for the rows in general. Cancel stays usable as the only way to ask for an
    // early end.
    for (auto* control : std::initializer_list<juce::Component*>{&v.copyButton, &v.slotBox, &w.row(3)})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(v.cancelButton.isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return w.preview() == "Writing DRUM pattern 5..."; })) << "the status is polled";

    // Escape and the close button only ask the owner to cancel; the window waits for the device.
    static_cast<juce::Component&>(*w.dialog).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(v.cancelled());
    EXPECT_EQ(w.preview(), "Cancelling transfer; waiting for the device operation to finish...");
    w.dialog->closeButtonPressed();
    // Each attempt to close is passed on again, so the owner's cancel function must cope with
    // being called more than once for the same copy.
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(w.dialog->isVisible());
    EXPECT_TRUE(w.dialog->isCurrentlyModal());

    // A failure shows its message, ends the busy state and lets the user retry.
    device.done("Copy cancelled. No cue was added.");
    EXPECT_FALSE(v.busy());
    EXPECT_EQ(w.preview(), "Copy cancelled. No cue was added.");
    for (auto* control : std::initializer_list<juce::Component*>{&v.copyButton, &v.slotBox, &w.row(3)})
        EXPECT_TRUE(control->isEnabled());
    const auto polls = statusPolls;
    // Four ticks are longer than the gap between two polls, so a poll timer still running would
    // raise the count and write its status over the failure message.
    waitTicks(4);
    EXPECT_EQ(statusPolls, polls) << "no polling once idle";
    EXPECT_EQ(w.preview(), "Copy cancelled. No cue was added.");
    EXPECT_TRUE(w.dialog->isVisible());

    // Success closes the window.
    v.copyButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return device.calls.size() == 2; }));
    EXPECT_TRUE(v.busy());
    device.done("");
    EXPECT_FALSE(v.busy());
    EXPECT_FALSE(w.dialog->isVisible());
    EXPECT_FALSE(w.dialog->isCurrentlyModal());
    EXPECT_TRUE(w.calls->applied.empty()) << "the device copy does not go through the local copy";

    // A completion that arrives after the window was deleted is ignored.
    auto late = device.done;
    // This deletes the view too, so v and w.view must not be used afterwards. The completion was
    // copied out first and has to find out for itself that its window is gone.
    w.dialog.reset();
    late("Hardware verified, but destination cues changed; add the cue manually. No cue was added.");
}

TEST(PatternCopyView, ARefreshOrStatusPollThatChangesNothingRepaintsNothing)
{
    Window w(rytmToBsp, false);
    auto& v = *w.view;
    RepaintCount repaints(v);
    // The preview is computed again but gives the same text, so nothing on screen may be touched.
    v.refresh();
    EXPECT_EQ(repaints.take(), 0);

    choose(w.row(0), 1);
    EXPECT_GT(repaints.take(), 0) << "a new mapping shows a new preview";

    HeldCopy device;
    int polls = 0;
    v.useHardwareFlow(
        [&]
        {
            ++polls;
            return juce::String("Verifying DRUM pattern 5...");
        },
        [] {});
    v.asyncCopy = device.function();
    v.copyButton.triggerClick();
    // The first poll replaces the preview text and the click flashes the button, and both repaint
    // rightly. Three polls let that pass, the count is then emptied, and only the repeated status
    // of the next three is measured.
    ASSERT_TRUE(pumpUntil([&] { return polls >= 3; })); // the copy button's flash is over
    repaints.take();
    ASSERT_TRUE(pumpUntil([&] { return polls >= 6; }));
    EXPECT_EQ(repaints.take(), 0) << "the same status polled again repaints nothing";
    // Completes the copy so that the window is not torn down while it is busy and polling.
    device.done("Device did not answer. No cue was added.");
}

TEST(PatternCopyView, AKitRelabelsTheTracksItFeedsAndRebuildsTheMapping)
{
    // A BeatStep Pro destination: the rack's pads name the destination tracks.
    {
        Window w(rytmToBsp);
        auto& v = *w.view;
        std::vector<int> told;
        // Receives the position among the offered racks: 0 for the first and -1 for the external
        // hardware entry.
        v.onKitChanged = [&](int kit) { told.push_back(kit); };
        v.setKitChoices({}, 0, "Live kit not detected.", false);
        EXPECT_FALSE(v.kitBox.isVisible()) << "no racks: no sound destination row";
        EXPECT_EQ(v.getHeight(), PatternCopyView::defaultHeight);
        EXPECT_TRUE(told.empty());

        const auto info = juce::String("Live pad names determine sound roles for a selected Drum Rack.");
        // The number is the position in the box, with 0 for external hardware. The last argument
        // says which side the pads name: false relabels the destination tracks, true the source
        // rows.
        v.setKitChoices(liveDrumKitChoices(bspDestinationTracks(), drumMapsData()), 0, info, false);
        EXPECT_TRUE(v.kitBox.isVisible());
        EXPECT_TRUE(v.kitLabel.isVisible());
        EXPECT_EQ(v.kitLabel.getText(), "Sound destination");
        EXPECT_EQ(v.kitBox.getTitle(), "Copy sound destination");
        EXPECT_EQ(itemsOf(v.kitBox), (std::vector<juce::String>{"External hardware / BSP MIDI map",
                                                                "Drums / 808 Core Kit", "Beat Bus / Tape Kit"}));
        EXPECT_EQ(v.kitBox.getText(), "External hardware / BSP MIDI map");
        // The handler is told of the initial selection as well, so the owner knows the kit even if
        // the user never touches the box.
        EXPECT_EQ(told, std::vector<int>{-1});
        EXPECT_EQ(w.row(1).getText(), "Drum 3 / GM Snare (note 38)") << "the external entry keeps the given tracks";
        EXPECT_TRUE(w.preview().contains("\n" + info)) << w.preview();

        choose(v.kitBox, 2);
        EXPECT_EQ(told, (std::vector<int>{-1, 0}));
        EXPECT_EQ(v.rows.label(1).getText(), "SD / snare (note 38)") << "the source keeps its names";
        EXPECT_EQ(w.row(1).getText(), "Drum 3 / Snare 808 / snare (note 38)");
        // Item 0 is Skip, so item 5 is Drum 5. Pads without a sound stay in the list and can be
        // chosen.
        EXPECT_EQ(w.row(1).getItemText(5), "Drum 5 / Empty Live pad / Empty pad (note 40)");
        EXPECT_EQ(w.row(8).getText(), "Drum 7 / Closed Hat / hat-closed (note 42)");
        EXPECT_EQ(w.row(9).getText(), "Drum 11 / Hi-Hat Open / hat-open (note 46)");
        EXPECT_EQ(w.row(4).getText(), "Drum 5 / Empty Live pad / Empty pad (note 40)")
            << "BT finds no tom among the pads: the first free pad";
        EXPECT_TRUE(w.preview().contains("BT: tom-bass has no exact match; included on Drum 5 / Empty Live pad / "
                                         "Empty pad (note 40). Review this assignment."))
            << w.preview();
        EXPECT_EQ(w.calls->lastPreviewMapping, v.mapping());

        // Returning to the external entry brings back the tracks given at construction and maps
        // again from them: BT finds a floor tom on Drum 6 once more instead of the empty pad.
        choose(v.kitBox, 1);
        EXPECT_EQ(told.back(), -1);
        EXPECT_EQ(w.row(1).getText(), "Drum 3 / GM Snare (note 38)") << "back to the BeatStep Pro's own map";
        EXPECT_EQ(w.row(4).getText(), "Drum 6 / GM Low floor tom (note 41)");
    }

    // A Rytm destination fed from a BeatStep Pro source: the pads rename the source tracks.
    {
        Window w(bspToRytm);
        auto& v = *w.view;
        const auto given = w.pattern.tracks;
        // Position 2 is the second rack. With true, the pad names go to the source rows and the
        // Rytm destinations keep theirs.
        v.setKitChoices(liveDrumKitChoices(given, drumMapsData()), 2, {}, true);
        EXPECT_EQ(v.kitBox.getText(), "Beat Bus / Tape Kit");
        EXPECT_EQ(v.rows.label(0).getText(), "Drum 1 / Bass Drum / kick (note 36)");
        EXPECT_EQ(w.row(0).getText(), "BD / kick (note 36)");
        // Note 42 is a closed hat in General MIDI, but this rack has a shaker on that pad, and the
        // pad's name wins over the note.
        EXPECT_EQ(v.rows.label(6).getText(), "Drum 7 / Shaker / shaker (note 42)");
        EXPECT_EQ(v.rows.label(7).getText(), "Drum 8 / Low Tom / tom-low (note 43)");
        EXPECT_EQ(w.row(7).getText(), "LT / tom-low (note 43)") << "mapped by the pad's role";
        EXPECT_EQ(v.rows.label(1).getText(), "Drum 2 / Empty Live pad / Empty pad (note 37)");

        choose(v.kitBox, 1);
        EXPECT_EQ(v.rows.label(0).getText(), "Drum 1 / GM Kick (note 36)");
        EXPECT_EQ(v.rows.label(6).getText(), "Drum 7 / GM Closed hat (note 42)");
    }
}

TEST(PatternCopyView, TheKitIsChosenByItsPlaceAmongTheOfferedRacks)
{
    // The reply's first rack has no snapshot and is never offered: positions count the racks the
    // box shows, so the rack to preselect is found after it.
    struct Case
    {
        const char* trackId;
        const char* input;
        const char* shown;
        int told;
        const char* kitId;
        const char* snapshot;
    };
    // Position in the box and rack number differ by one: Tape Kit is the third entry, after the
    // external one and 808 Core Kit, and is reported as 1. A rack can be picked by its track or by
    // the input it listens to.
    const Case cases[] = {
        {"t2", "", "Beat Bus / Tape Kit", 1, "rack-2", "s2"},
        {"t1", "", "Drums / 808 Core Kit", 0, "rack-1", "s1"},
        {"", "bsp", "Beat Bus / Tape Kit", 1, "rack-2", "s2"},
        {"", "All Ins", "External hardware / BSP MIDI map", -1, "", ""}, // monitored only when armed
    };
    const auto data = drumMapsData();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        Window w(rytmToBsp);
        auto& v = *w.view;
        std::vector<int> told;
        // The handler has to be in place before setKitChoices, which reports the preselected rack
        // during the call.
        v.onKitChanged = [&](int kit) { told.push_back(kit); };
        HeldCopy device;
        v.asyncCopy = device.function();
        v.setKitChoices(liveDrumKitChoices(bspDestinationTracks(), data),
                        preferredLiveDrumKit(data, c.trackId, c.input), {}, false);
        EXPECT_EQ(v.kitBox.getText(), c.shown);
        EXPECT_EQ(told, std::vector<int>{c.told});

        v.copyButton.triggerClick();
        // A device function alone does not send external hardware to the device. That takes
        // useHardwareFlow as well, which this test leaves out, so the local copy runs and refuses.
        // A chosen rack goes to the device function in either case.
        if (c.told < 0)
        {
            ASSERT_TRUE(pumpUntil([&] { return w.preview() == "Use Copy to BSP to write and verify this pattern."; }))
                << "external hardware without the device flow is the local copy";
            EXPECT_TRUE(device.calls.empty());
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return !device.calls.empty(); }));
        ASSERT_EQ(device.calls.size(), 1u);
        // The snapshot travels with the rack's id so that the receiver can tell whether the pads
        // have changed since the window read them.
        EXPECT_EQ(device.calls[0].kitId, c.kitId);
        EXPECT_EQ(device.calls[0].kitSnapshot, c.snapshot);
        EXPECT_FALSE(v.kitBox.isEnabled());
        device.done("The Live kit or pad assignments changed. Close this window and open Copy again to refresh the "
                    "mapping.");
        EXPECT_TRUE(v.kitBox.isEnabled());
        EXPECT_TRUE(w.preview().startsWith("The Live kit or pad assignments changed."));
    }
}

TEST(PatternCopyView, RestoresOnlyAMappingMadeForThisWindow)
{
    Window w(rytmToBsp, false);
    auto& v = *w.view;
    // A restored mapping must be an array with one integer per source track, 12 here, each from -1
    // to 15. Every refused array begins with something other than the default's 0, so even a
    // partly applied one would show.
    const auto defaults = v.mapping();
    const auto array = [](std::initializer_list<juce::var> values)
    { return juce::var(juce::Array<juce::var>(values)); };

    const juce::var refused[] = {
        array({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5}),       // one entry too few
        array({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3}), // one too many
        array({15, 14, 2.0, 12, 11, 10, 9, 8, 7, 6, 5, 4}),   // 2.0 is not an integer
        array({16, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}),    // 16 destination tracks: 0..15
        array({-2, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}),    //
        array({"15", 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}),  //
        array({true, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}),  //
        juce::JSON::parse(R"({"0": 15})"),                    // not an array
        juce::var(),
    };
    for (const auto& saved : refused)
    {
        // All the bad values go to the same window in turn, so the mapping must survive each one
        // untouched for the next comparison to hold.
        v.restoreMapping(saved);
        EXPECT_EQ(v.mapping(), defaults) << juce::JSON::toString(saved, true);
    }

    const auto previews = w.calls->previews;
    v.restoreMapping(juce::JSON::parse("[15, -1, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4]"));
    EXPECT_EQ(v.mapping(), (std::vector<int>{15, -1, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}));
    EXPECT_EQ(w.row(1).getText(), "Skip");
    // Twelve rows change but the preview runs once, after the whole mapping is in place; no
    // preview sees a mixture of old and new rows.
    EXPECT_EQ(w.calls->previews, previews + 1);
    EXPECT_EQ(w.calls->lastPreviewMapping, v.mapping());
}

namespace
{
// chooseWithClicks reports trouble by throwing. The wrapper turns that into a test failure that
// names the item it was looking for.
void clickAndChoose(juce::ComboBox& box, const juce::String& item)
{
    ASSERT_NO_THROW(chooseWithClicks(box, item)) << item;
}
} // namespace

TEST(PatternCopyViewDesktop, ClicksOnTheBoxesChooseTheMappingThatIsCopied)
{
    Window w(rytmToRytm);
    // Clicks need a real native window, so the parent goes on the desktop; the dialog stays a
    // child inside it.
    w.parent.addToDesktop(0);
    w.parent.setVisible(true);
    auto& v = *w.view;

    clickAndChoose(w.row(1), "Skip");
    // Choices made by clicking arrive through the message queue, unlike those of choose, so each
    // one is awaited before the next click.
    ASSERT_TRUE(pumpUntil([&] { return w.calls->lastPreviewMapping[1] == -1; }));
    EXPECT_TRUE(w.preview().startsWith("14 notes copied, 2 skipped")) << w.preview();

    clickAndChoose(w.row(8), "OH / hat-open (note 46)");
    // Destination 9 is OH, which row 9 already uses. Two rows may share a destination as long as
    // the preview accepts the result.
    ASSERT_TRUE(pumpUntil([&] { return w.calls->lastPreviewMapping[8] == 9; }));
    EXPECT_TRUE(w.preview().contains("CH: hat-closed has no exact match; included on OH / hat-open (note 46)."));

    clickAndChoose(v.slotBox, "C01");
    // C01 is the first slot of the third bank: 2 x 16 = 32.
    ASSERT_TRUE(pumpUntil([&] { return w.calls->lastPreviewSlot == 32; }));

    v.copyButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return !w.calls->applied.empty(); }));
    EXPECT_EQ(w.calls->applied[0].first, 32);
    EXPECT_EQ(w.calls->applied[0].second[1], -1);
    EXPECT_EQ(w.calls->applied[0].second[8], 9);
    EXPECT_EQ(w.calls->applied[0].second[9], 9) << "the window takes no track away from another row";
    EXPECT_FALSE(w.dialog->isVisible());
    w.parent.removeFromDesktop();
}

TEST(PatternCopyViewDesktop, EveryControlCarriesItsAccessibleTitle)
{
    // Walks the whole component tree and gathers the titles of the visible buttons, combo boxes
    // and text editors. Only a component's own visible flag is tested, and children are visited
    // even below a hidden parent. Equal titles merge in the set.
    const auto titlesOf = [](juce::Component& root)
    {
        std::set<juce::String> titles;
        std::function<void(juce::Component&)> walk = [&](juce::Component& c)
        {
            const bool interactive = dynamic_cast<juce::Button*>(&c) != nullptr ||
                                     dynamic_cast<juce::ComboBox*>(&c) != nullptr ||
                                     dynamic_cast<juce::TextEditor*>(&c) != nullptr;
            if (interactive && c.isVisible())
            {
                EXPECT_NE(c.getAccessibilityHandler(), nullptr) << typeid(c).name();
                EXPECT_TRUE(c.getTitle().isNotEmpty()) << typeid(c).name();
                titles.insert(c.getTitle());
            }
            for (auto* child : c.getChildren())
                walk(*child);
        };
        walk(root);
        return titles;
    };

    Window w(rytmToBsp);
    // A rack is offered so that the sound destination box is visible and takes part in the check.
    w.view->setKitChoices(liveDrumKitChoices(bspDestinationTracks(), drumMapsData()), 1, {}, false);
    // JUCE gives out accessibility handlers only for components inside a native window, so the
    // parent must be on the desktop before the titles are gathered.
    w.parent.addToDesktop(0);
    const auto titles = titlesOf(*w.view);
    for (const auto* title : {"Copy destination pattern", "Copy sound destination", "Map BD", "Map CB",
                              "Copy preview and conversion warnings", "Copy pattern and cue", "Cancel"})
        EXPECT_EQ(titles.count(title), 1u) << title;
    w.parent.removeFromDesktop();

    juce::Component parent;
    parent.setSize(1100, 760);
    PatternCopyDialog problem(parent, std::make_unique<PatternCopyView>("Destination lane no longer exists."));
    parent.addToDesktop(0);
    // Here the exact set is compared, which also proves that no other interactive control is
    // visible. The close button's accessible title is longer than the plain Close written on it.
    EXPECT_EQ(titlesOf(problem.view()),
              (std::set<juce::String>{"Copy preview and conversion warnings", "Close copy instructions"}));
    parent.removeFromDesktop();
}

} // namespace kestrova::tamberlin::test::pattern_copy_view_test
