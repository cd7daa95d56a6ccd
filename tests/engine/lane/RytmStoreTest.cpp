// The pattern store of a lane, driven on the message thread: undo steps, drafts, the working
// pattern, cycle lengths, the handling of Rytm results as the worker delivers them, and the
// pattern-library discovery's bookkeeping.

#include "engine/Master.h"
#include "platform/Json.h"
#include "tests/engine/MasterRig.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace kestrova::tamberlin::test::rytm_store_test
{
namespace
{
// Drives a lane's pattern store without a device: tests hand finished results to the transfer's
// onResult handler and then read back records, drafts, timing, undo steps, names and status.
// EngineHooks puts the store into states that would otherwise need a transfer or a playing host. A
// result goes one of two ways: if discovery awaits that slot it updates timing only, otherwise a
// good read replaces the record and draft and pushes an undo step. Revision counters and host
// notifications are read before and after an action, so setup has to come first. The closing test
// calls the writers from a second thread to check their message-thread assertion.
const std::string zeros(NativePattern::draftLength, '0');

// A draft with the given cells set to c.
juce::String draftWith(std::initializer_list<int> cells, char c = '1')
{
    std::string text = zeros;
    for (const int cell : cells)
        text[static_cast<size_t>(cell)] = c;
    return juce::String(text);
}

// The tests work on the second of two lanes, so a store change has to pass through the master to
// reach the host, and lane numbers in the log differ from those of the first lane.
class RytmStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.master->addSingleLane(0); // lane 1
        rig.master->addSingleLane(0); // lane 2
    }

    Lane& lane() { return rig.lane(1); }

    // Calls the result handler directly on the calling thread, so its effects are complete on
    // return and no test has to pump messages or wait for a worker.
    void deliver(Lane& target, const NativeRytm::Result& result) { target.rytmStore().rytmTransfer().onResult(result); }

    // Other parts of the engine may log to the same activity list, so tests that count events look
    // at this category alone.
    std::vector<SupportActivity::Event> transferEvents()
    {
        std::vector<SupportActivity::Event> found;
        for (const auto& event : rig.master->supportActivity().events())
            if (event.category == "Rytm transfer")
                found.push_back(event);
        return found;
    }

    // GoogleTest builds a new fixture object for each test, so no records, undo steps or events
    // carry over between tests. Tests that loop over cases share it, unless they build their own
    // rig.
    MasterRig rig;
};
} // namespace

TEST_F(RytmStore, ReadResultStoresRecordDraftAndTimingAndTellsTheMaster)
{
    const StateNotifications host(rig);
    auto& store = lane();
    const auto pattern = rytmPattern(9, 3, true);
    // The slot starts with a draft, a confirmed dump and an edit that all differ from the incoming
    // pattern, so each check below shows a replacement and not a first write.
    store.rytmStore().setPatternDraft(9, draftWith({1, 2, 3}));
    EngineHooks::putNativeRecord(store, 9, {dumpOf(rytmPattern(9, 4, false)), dumpOf(rytmPattern(9, 5, true))});
    const int revision = store.status().patternStoreRevision;

    deliver(store, rytmResult(true, false, 9, dumpOf(pattern), "Read native A10; ready to edit"));

    const auto natives = store.rytmStore().nativePatterns();
    ASSERT_EQ(natives.count(9), 1u);
    EXPECT_EQ(natives.at(9).confirmed, dumpOf(pattern));
    EXPECT_TRUE(natives.at(9).edited.empty()) << "a read replaces an edit";
    EXPECT_EQ(store.rytmStore().patternDrafts().at(9).toStdString(), pattern.draft())
        << "the draft shows the device's trigs";

    const auto library = store.rytmStore().patternLibrary();
    ASSERT_EQ(library.count(9), 1u);
    const auto& info = library.at(9);
    EXPECT_TRUE(info.fresh);
    EXPECT_EQ(info.mode, 0);
    // rytmPattern sets drum track 1 to 32 steps when it has trigs. At four steps to a quarter note
    // that is the cycle of 8.0 checked below.
    EXPECT_EQ(info.steps, 32) << "normal mode: the length of drum track 1";
    EXPECT_EQ(info.change, 1);
    EXPECT_EQ(info.speed, 2);
    ASSERT_TRUE(info.cycle.has_value());
    EXPECT_DOUBLE_EQ(*info.cycle, 8.0);

    // Record, draft and timing change together but count as one store revision and one host
    // notification.
    EXPECT_EQ(store.status().patternStoreRevision, revision + 1);
    EXPECT_EQ(host.count(), 1) << "a secondary lane's store change reaches the host through the master";
    const auto events = transferEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "read completed");
    // Events number lanes from 1, so rig.lane(1) is logged as lane 2.
    EXPECT_EQ(events[0].lane, 2);
}

TEST_F(RytmStore, TimingRecordOfAnAdvancedModePatternTakesTheMasterLength)
{
    // The trigs also give drum track 1 a length of 32, so a result of 256 steps shows that the
    // mode decides which length is used.
    auto pattern = rytmPattern(0, 8, true);
    at(pattern, NativePattern::Offset::timeMode) = 1;
    // Two-byte values are stored high byte first: 0x01, 0x00 is 256, and 0x02, 0x03 below is
    // 0x0203. Unequal bytes make a swapped order show.
    at(pattern, NativePattern::Offset::masterLength) = 0x01;
    at(pattern, NativePattern::Offset::masterLength + 1) = 0x00; // 256 steps
    at(pattern, NativePattern::Offset::masterChange) = 0x02;
    at(pattern, NativePattern::Offset::masterChange + 1) = 0x03;
    at(pattern, NativePattern::Offset::masterSpeed) = 4; // half speed

    const auto info = RytmPatternStore::libraryRecordOf(pattern);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(info.steps, 256);
    EXPECT_EQ(info.change, 0x0203);
    EXPECT_EQ(info.speed, 4);
    ASSERT_TRUE(info.cycle.has_value());
    // 256 steps are 64 quarter notes at normal speed, and half speed doubles that to 128.
    EXPECT_DOUBLE_EQ(*info.cycle, 128.0);
}

TEST_F(RytmStore, ReadOfAnEmptyPatternErasesTheDraftAndTheWorkingPatternHasNoTrigs)
{
    auto& store = lane();
    // Old trigs in the first, a middle and a late cell. If the read left this draft in place,
    // workingNative would lay it over the empty pattern.
    store.rytmStore().setPatternDraft(4, draftWith({0, 64, 700}, '2'));
    deliver(store, rytmResult(true, false, 4, dumpOf(rytmPattern(4, 11, false))));

    EXPECT_EQ(store.rytmStore().patternDrafts().count(4), 0u);
    const auto working = store.rytmStore().workingNative(4);
    EXPECT_EQ(working.draft(), zeros);
    // rytmPattern gives the same bytes for the same arguments, so building it again stands for the
    // dump that was read.
    EXPECT_EQ(working.raw, rytmPattern(4, 11, false).raw);
}

TEST_F(RytmStore, OnlyAReadPushesAnUndoStep)
{
    struct Case
    {
        const char* what;
        bool sent;
        size_t steps;
    };
    const Case cases[] = {{"read", false, 1}, {"verified write", true, 0}};
    for (const auto& c : cases)
    {
        // A rig per case keeps the first case's undo step and record from being counted in the
        // second.
        MasterRig fresh;
        fresh.master->addSingleLane(0); // lane 1
        fresh.master->addSingleLane(0); // lane 2
        auto& store = fresh.lane(1);
        store.rytmStore().setPatternDraft(2, draftWith({5}));

        deliver(store, rytmResult(true, c.sent, 2, dumpOf(rytmPattern(2, 1, true))));

        const auto undo = store.rytmStore().patternUndo();
        ASSERT_EQ(undo.size(), c.steps) << c.what;
        if (c.steps == 1)
        {
            // The step is taken before the result is stored. Slot 2 therefore has the local draft
            // but no native record in it, and undoing the read brings back exactly that.
            EXPECT_TRUE(undo[0].natives.empty()) << "the step holds the store before the read";
            EXPECT_EQ(undo[0].drafts.at(2), draftWith({5}));
            EXPECT_FALSE(undo[0].hasCopiedCue);
        }
    }
}

TEST_F(RytmStore, NinthUndoStepDropsTheOldest)
{
    auto& store = lane();
    // Each edit's step holds the draft before it: the first an empty store, then drafts 0 to 8.
    for (int i = 0; i < 10; ++i)
        store.rytmStore().editDraft(0, draftWith({i}));
    const auto undo = store.rytmStore().patternUndo();
    // Ten edits make ten steps, and the list holds eight, so the first two are gone: the empty
    // store and draft 0. The front is then draft 1 and the back is draft 8, the draft in place
    // before the last edit.
    ASSERT_EQ(undo.size(), 8u);
    EXPECT_EQ(undo.front().drafts.at(0), draftWith({1}));
    EXPECT_EQ(undo.back().drafts.at(0), draftWith({8}));
}

TEST_F(RytmStore, UndoPatternEditTakesStepsBackNewestFirst)
{
    const StateNotifications host(rig);
    auto& store = lane();
    const auto pattern = rytmPattern(9, 3, true);
    deliver(store, rytmResult(true, false, 9, dumpOf(pattern))); // pushes the empty store as a step
    store.rytmStore().editDraft(9, draftWith({5}));
    // Sets the REST flag after the edit, so that the check below sees the undo clear it. The flag
    // vouches for the contents of the REST slot, which an undo may replace.
    test::EngineHooks::verifyRestSlot(store);
    const int revision = store.status().patternStoreRevision;
    const int notified = host.count();

    ASSERT_TRUE(store.patterns().undoPatternEdit());
    EXPECT_EQ(store.rytmStore().patternDrafts().at(9).toStdString(), pattern.draft()) << "the read's draft is back";
    EXPECT_EQ(store.rytmStore().nativePatterns().at(9).confirmed, dumpOf(pattern));
    // The read and the edit made one step each, and one has been taken back.
    EXPECT_EQ(store.rytmStore().patternUndoCount(), 1u);
    EXPECT_FALSE(store.status().restIsOneBar);
    EXPECT_GT(store.status().patternStoreRevision, revision);
    EXPECT_EQ(host.count(), notified + 1);

    ASSERT_TRUE(store.patterns().undoPatternEdit());
    EXPECT_TRUE(store.rytmStore().patternDrafts().empty()) << "the store before the read";
    EXPECT_TRUE(store.rytmStore().nativePatterns().empty());

    // An undo on an empty list returns false and must leave the revision alone, as readers use it
    // to detect changes.
    const int emptyRevision = store.status().patternStoreRevision;
    EXPECT_FALSE(store.patterns().undoPatternEdit());
    EXPECT_EQ(store.status().patternStoreRevision, emptyRevision);
    EXPECT_EQ(host.count(), notified + 2) << "nothing to take back tells the host nothing";
}

TEST_F(RytmStore, UndoOfACopyTakesItsCueOutOfTheArrangement)
{
    auto& store = lane();
    // B03 is slot 18 (16 for bank A, then the third of bank B). The same slot stands at 16 and at
    // 32, so removing cues by slot alone would take both.
    ASSERT_EQ(store.commands().setArrangement("0 A01\n16 B03\n32 B03\n"), 0);
    RytmPatternStore::PatternSnapshot step;
    step.copiedCue = {16.0, 18};
    step.hasCopiedCue = true;
    // Pushed by hook to test the undo on its own, apart from applyRytmCopy, which normally records
    // the cue in the step.
    test::EngineHooks::pushUndoStep(store, step);
    const int edits = store.status().arrangementEditCount;

    ASSERT_TRUE(store.patterns().undoPatternEdit());
    EXPECT_EQ(store.arrangement().arrangementText(), "0 A01\n32 B03\n") << "only the copied cue goes";
    EXPECT_EQ(store.status().cueCount, 2);
    EXPECT_EQ(store.status().arrangementEditCount, edits + 1);
}

TEST_F(RytmStore, ARytmCopyIsOneUndoStepWithItsCueAndTheUndoRestoresThePreviousPattern)
{
    auto& store = lane();
    const auto previous = rytmPattern(5, 3, false);
    EngineHooks::putNativeRecord(store, 5, {dumpOf(previous), {}});
    store.rytmStore().setPatternDraft(5, draftWith({3}));
    ASSERT_EQ(store.commands().setArrangement("0 A01\n"), 0);
    // The encoded working pattern, draft included, serves as the copy's base. applyRytmCopy
    // compares it with the state at the time of the call and refuses if the slot has changed
    // since.
    const auto base = store.rytmStore().workingNative(5).encode(-1);
    const auto draftBefore = store.rytmStore().patternDrafts();
    const auto nativesBefore = store.rytmStore().nativePatterns();
    const int revision = store.status().patternStoreRevision;
    const int edits = store.status().arrangementEditCount;
    // Created after the setup, so its count covers the copy alone.
    const StateNotifications host(rig);

    const auto copied = rytmPattern(5, 9, true);
    // True means that a cue was added. Slot 5 is A06, so the arrangement gains that cue at 16.
    EXPECT_TRUE(store.patterns().applyRytmCopy({16.0, 5}, base, copied));

    EXPECT_EQ(store.rytmStore().nativePatterns().at(5).edited, copied.encode(-1));
    EXPECT_EQ(store.rytmStore().nativePatterns().at(5).confirmed, dumpOf(previous)) << "the device's dump stays";
    EXPECT_EQ(store.rytmStore().patternDrafts().at(5).toStdString(), copied.draft());
    EXPECT_EQ(store.arrangement().arrangementText(), "0.0000000000 A01\n16.0000000000 A06\n");
    EXPECT_EQ(store.status().arrangementEditCount, edits + 1);
    EXPECT_GT(store.status().patternStoreRevision, revision);
    // Record, draft and cue are three changes, but the host hears of them once.
    EXPECT_EQ(host.count(), 1);
    ASSERT_EQ(store.rytmStore().patternUndoCount(), 1u);

    ASSERT_TRUE(store.patterns().undoPatternEdit());
    EXPECT_EQ(store.rytmStore().patternDrafts(), draftBefore);
    // The slot had no edit before the copy, so the undo has to leave this dump empty again and not
    // merely restore the draft.
    EXPECT_EQ(store.rytmStore().nativePatterns().at(5).edited, nativesBefore.at(5).edited);
    EXPECT_EQ(store.rytmStore().workingNative(5).encode(-1), base) << "the previous pattern is back";
    EXPECT_EQ(store.arrangement().arrangementText(), "0 A01\n") << "and the copied cue is gone";
}

TEST_F(RytmStore, ARytmCopyOntoItsOwnCueAddsNoCueAndItsUndoRemovesNone)
{
    auto& store = lane();
    EngineHooks::putNativeRecord(store, 5, {dumpOf(rytmPattern(5, 3, false)), {}});
    ASSERT_EQ(store.commands().setArrangement("16 A06\n"), 0);
    const auto base = store.rytmStore().workingNative(5).encode(-1);

    // The destination already holds A06 at 16, so the pattern is copied and no cue is added, which
    // false reports. The step must record that as well; otherwise the undo would remove a cue the
    // copy did not make.
    EXPECT_FALSE(store.patterns().applyRytmCopy({16.0, 5}, base, rytmPattern(5, 9, true)));
    EXPECT_FALSE(store.rytmStore().patternUndo().back().hasCopiedCue);
    ASSERT_TRUE(store.patterns().undoPatternEdit());
    EXPECT_EQ(store.arrangement().arrangementText(), "16 A06\n") << "the cue was there before the copy";
}

TEST_F(RytmStore, ARefusedRytmCopyChangesNothing)
{
    auto& store = lane();
    EngineHooks::putNativeRecord(store, 5, {dumpOf(rytmPattern(5, 3, false)), {}});
    ASSERT_EQ(store.commands().setArrangement("16 A02\n"), 0);
    const auto base = store.rytmStore().workingNative(5).encode(-1);
    const auto copied = rytmPattern(5, 9, true);

    struct Case
    {
        const char* what;
        ArrangementCue cue;
        std::function<void()> before;
        const char* refusal;
    };
    // The cases run in order on one store. The second leaves its draft behind, so the base is
    // stale for the third too, yet the third is refused for its missing record. The cues at 32
    // keep clear of A02 at 16, which is there for the first case.
    const std::vector<Case> cases = {
        {"another cue at the bar",
         {16.0, 5},
         [] {},
         "The destination already has a different cue at this bar. Move or remove it before copying."},
        {"the draft changed meanwhile",
         {32.0, 5},
         [&] { store.rytmStore().setPatternDraft(5, draftWith({7})); },
         "Rytm draft changed. Review the copy again."},
        {"a slot never read", {32.0, 6}, [] {}, nullptr},
    };
    for (const auto& c : cases)
    {
        // Runs before the comparison values are taken, so that the case's own draft change is not
        // mistaken for an effect of the refused copy.
        c.before();
        const auto drafts = store.rytmStore().patternDrafts();
        const auto natives = store.rytmStore().nativePatterns();
        const auto steps = store.rytmStore().patternUndoCount();
        const auto error = errorOf([&] { store.patterns().applyRytmCopy(c.cue, base, copied); });
        // The full text for an unread slot is checked in the workingNative test; here its
        // beginning is enough, which a null refusal stands for.
        if (c.refusal != nullptr)
            EXPECT_EQ(error, c.refusal) << c.what;
        else
            EXPECT_TRUE(juce::String(error).startsWith("Read this Rytm slot first")) << c.what << ": " << error;
        EXPECT_EQ(store.rytmStore().patternDrafts(), drafts) << c.what;
        EXPECT_EQ(store.rytmStore().nativePatterns().size(), natives.size()) << c.what;
        EXPECT_EQ(store.rytmStore().nativePatterns().at(5).edited, natives.at(5).edited) << c.what;
        EXPECT_EQ(store.rytmStore().patternUndoCount(), steps) << c.what;
        EXPECT_EQ(store.arrangement().arrangementText(), "16 A02\n") << c.what;
    }
}

TEST_F(RytmStore, DiscoveryStatusIsClearedOnlyBetweenRuns)
{
    auto& run = lane().patternDiscovery();
    run.startDiscovery({3}, 0);
    ASSERT_EQ(run.state().status, "Pattern library queued (read only)");
    run.clearDiscoveryStatus();
    EXPECT_EQ(run.state().status, "Pattern library queued (read only)") << "a run is active";

    // Cancelling ends the run but not the wait for a read in flight. The hook sets that wait,
    // which gives the state between cancel and reply.
    run.cancelDiscovery();
    test::EngineHooks::awaitDiscoveryReply(lane());
    run.clearDiscoveryStatus();
    EXPECT_FALSE(run.state().status.isEmpty()) << "a reply is awaited";

    // The result must carry the awaited slot, as a result for any other slot is handled as an
    // ordinary transfer and leaves the wait in place.
    deliver(lane(), rytmResult(false, false, run.state().slot, {}, "No reply"));
    run.clearDiscoveryStatus();
    EXPECT_TRUE(run.state().status.isEmpty());
}

TEST_F(RytmStore, SetPatternDraftErasesEmptyTextsAndClearsTheRestFlagOnTheRestSlot)
{
    struct Case
    {
        const char* what;
        int slot;
        juce::String text;
        bool kept;
        bool restFlagAfter;
    };
    const Case cases[] = {
        {"empty text on the REST slot", 127, "", false, false},
        {"all zeros on the REST slot", 127, juce::String(zeros), false, false},
        {"a draft on the REST slot", 127, draftWith({3}), true, false},
        {"all zeros elsewhere", 3, juce::String(zeros), false, true},
        {"a draft elsewhere", 3, draftWith({767}, '2'), true, true},
    };
    for (const auto& c : cases)
    {
        auto& store = lane();
        // The order matters: a draft written to the REST slot clears the flag, so the draft goes
        // in first and the flag is set after it. The second write then acts on a present draft and
        // a set flag in every case.
        store.rytmStore().setPatternDraft(c.slot, draftWith({10}));
        EngineHooks::verifyRestSlot(store);
        store.rytmStore().setPatternDraft(c.slot, c.text);
        const auto drafts = store.rytmStore().patternDrafts();
        EXPECT_EQ(drafts.count(c.slot), c.kept ? 1u : 0u) << c.what;
        if (c.kept)
        {
            EXPECT_EQ(drafts.at(c.slot), c.text) << c.what;
        }
        // On the REST slot even a text that erases the draft clears the flag, since the flag was
        // set for the contents before the write.
        EXPECT_EQ(store.status().restIsOneBar, c.restFlagAfter) << c.what;
    }
}

TEST_F(RytmStore, WorkingNativeAppliesTheDraftToTheEditedElseTheConfirmedDump)
{
    auto& store = lane();
    // With neither dump there is nothing to lay a draft over, so the call throws with instructions
    // for the user instead of starting from an empty pattern.
    EXPECT_EQ(errorOf([&] { store.rytmStore().workingNative(20); }),
              "Read this Rytm slot first: close this window, open the Rytm cue Pattern Editor, expand transfer tools, "
              "and choose Read Rytm. A cue contains a pattern number, not the hardware notes.");

    // Both dumps are without trigs, so any trig in the working pattern must come from the draft,
    // and the differing seeds show which dump was the base.
    const auto confirmed = rytmPattern(20, 1, false);
    const auto edited = rytmPattern(20, 2, false);
    const auto draft = draftWith({0, 767}, '2');
    struct Case
    {
        const char* what;
        std::vector<uint8_t> edited;
        std::optional<juce::String> draft;
        const NativePattern* base;
    };
    const Case cases[] = {
        {"confirmed, no draft", {}, std::nullopt, &confirmed},
        {"confirmed with draft", {}, draft, &confirmed},
        {"edited with draft", dumpOf(edited), draft, &edited},
    };
    for (const auto& c : cases)
    {
        EngineHooks::putNativeRecord(store, 20, {dumpOf(confirmed), c.edited});
        // An empty text erases the draft left by the case before.
        store.rytmStore().setPatternDraft(20, c.draft.value_or(juce::String()));
        auto expected = *c.base;
        // A missing draft acts as all zeros, not as "leave the dump's trigs alone".
        expected.applyDraft(c.draft ? c.draft->toStdString() : zeros);
        const auto working = store.rytmStore().workingNative(20);
        EXPECT_EQ(working.raw, expected.raw) << c.what;
        EXPECT_EQ(working.draft(), c.draft ? c.draft->toStdString() : zeros) << c.what;
    }

    // setPatternDraft does not check the text; a draft of the wrong length is reported only when
    // it is applied to a pattern.
    store.rytmStore().setPatternDraft(20, "0123"); // stored as given
    EXPECT_EQ(errorOf([&] { store.rytmStore().workingNative(20); }), "Invalid grid draft");
    store.rytmStore().setPatternDraft(20, {});
    // An edit that does not decode raises an error. The good confirmed dump beside it is not used
    // as a fallback.
    EngineHooks::putNativeRecord(store, 20, {dumpOf(confirmed), {0xF0, 0x01, 0xF7}});
    EXPECT_EQ(errorOf([&] { store.rytmStore().workingNative(20); }), "Incomplete pattern SysEx");
}

TEST_F(RytmStore, APatternEditKeepsTheConfirmedDumpAndMakesAMissingRecord)
{
    auto& store = lane().rytmStore();
    const auto confirmed = rytmPattern(20, 1, false);
    const auto edited = rytmPattern(20, 2, false); // no trigs, so no draft is needed to read it back
    EngineHooks::putNativeRecord(lane(), 20, {dumpOf(confirmed), {}});
    // Held across the edit, so the two values of patternData can be compared: an edit has to give
    // readers a different one.
    const auto before = store.patternData();

    store.applyPatternEdit({20, dumpOf(edited), juce::String(edited.draft()), {}, {}});
    EXPECT_EQ(store.nativePatterns().at(20).confirmed, dumpOf(confirmed));
    EXPECT_EQ(store.workingNative(20).raw, edited.raw);
    EXPECT_NE(store.patternData(), before) << "readers see the change";

    // Slot 31 has no record, so the edit creates one with an empty confirmed dump. workingNative
    // can use it at once because it prefers the edited dump.
    store.applyPatternEdit({31, dumpOf(edited), juce::String(edited.draft()), {}, {}});
    ASSERT_EQ(store.nativePatterns().count(31), 1u);
    EXPECT_TRUE(store.nativePatterns().at(31).confirmed.empty());
    EXPECT_EQ(store.workingNative(31).raw, edited.raw);
}

TEST_F(RytmStore, VerifiedRestWriteNamesTheRestSlot)
{
    struct Case
    {
        const char* names;
        juce::var expected; // the names afterwards
    };
    auto object = [](std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        // The juce::var returned below takes a counted reference to the object and so frees it;
        // nothing here deletes it.
        auto* names = new juce::DynamicObject();
        for (const auto& [label, name] : entries)
            names->setProperty(label, name);
        return juce::var(names);
    };
    // H16 is slot 127 (7 * 16 + 15), the REST slot here. Existing names stay and an old name for
    // H16 is replaced, while empty text, an array or text that is not JSON gives way to a new
    // object with this one name.
    const Case cases[] = {
        {R"({"A01": "Intro", "B02": "Verse"})", object({{"A01", "Intro"}, {"B02", "Verse"}, {"H16", "REST"}})},
        {R"({"H16": "Old name"})", object({{"H16", "REST"}})},
        {"", object({{"H16", "REST"}})},
        {"[1, 2]", object({{"H16", "REST"}})},
        {"not json", object({{"H16", "REST"}})},
    };
    for (const auto& c : cases)
    {
        auto& store = lane();
        store.rytmStore().setPatternNames(c.names);
        // The lane is shared by the cases, so the flag is cleared to make each delivery set it
        // again.
        store.commands().forgetRestVerification();
        deliver(store, rytmResult(true, true, 127, dumpOf(rytmPattern(127, 5, false))));
        EXPECT_TRUE(store.status().restIsOneBar) << c.names;
        const auto text = store.rytmStore().patternNames();
        juce::var names;
        ASSERT_TRUE(JsonText::parseTrusted(text, names).wasOk()) << text;
        // juce::var compares objects by identity, so two separate objects with the same names
        // would differ; their JSON text is compared instead.
        EXPECT_TRUE(juce::JSON::toString(names, true) == juce::JSON::toString(c.expected, true))
            << c.names << " -> " << text;
        EXPECT_EQ(text, JsonText::write(c.expected, false)) << "the multi-line form";
    }
}

TEST_F(RytmStore, RestFlagFollowsTheRestSlotOnly)
{
    struct Case
    {
        const char* what;
        int restSlot;
        int slot;
        bool rest;
        bool flag;
        bool named;
    };
    const Case cases[] = {
        {"one-bar rest read from the REST slot", 5, 5, true, true, true},
        {"a pattern with trigs in the REST slot", 5, 5, false, false, false},
        {"a one-bar rest in another slot", 5, 6, true, true, false},
    };
    for (const auto& c : cases)
    {
        // The cases share one lane, so the REST slot, flag and names are set anew each time. The
        // flag starts out set: the second case shows it being cleared, and the third that a read
        // of another slot leaves it alone.
        auto& store = lane();
        store.commands().setRestSlot(c.restSlot);
        EngineHooks::verifyRestSlot(store);
        store.rytmStore().setPatternNames(R"({"A01": "Intro"})");
        deliver(store, rytmResult(true, false, c.slot, dumpOf(rytmPattern(c.slot, 9, !c.rest))));
        EXPECT_EQ(store.status().restIsOneBar, c.flag) << c.what;
        // Because the flag is already set beforehand, the new name is what proves in the first
        // case that the read was recognised as a rest.
        EXPECT_EQ(store.rytmStore().patternNames().contains("REST"), c.named) << c.what;
    }
}

TEST_F(RytmStore, FailedOrUndecodableResultsChangeNothingButTheLog)
{
    struct Case
    {
        const char* what;
        NativeRytm::Result result;
        const char* code;
    };
    // The code follows ok and sent, not the decoding: ok false is "failed" whether or not
    // something was sent, and an ok read of bytes that do not decode is still logged as "read
    // completed" although nothing is stored.
    const Case cases[] = {
        {"failed read", rytmResult(false, false, 1, {}, "No valid pattern reply"), "failed"},
        {"failed write after sending", rytmResult(false, true, 1, {}, "Write sent but read-back differs."), "failed"},
        {"ok read of bytes that do not decode", rytmResult(true, false, 1, {0xF0, 0x00, 0xF7}), "read completed"},
    };
    for (const auto& c : cases)
    {
        MasterRig fresh;
        fresh.master->addSingleLane(0);
        auto& store = fresh.lane(0);
        // The slot starts with a record and a draft, so a result that wrongly stored or erased
        // something would show.
        const auto natives = dumpOf(rytmPattern(1, 1, true));
        EngineHooks::putNativeRecord(store, 1, {natives, {}});
        store.rytmStore().setPatternDraft(1, draftWith({2}));
        const int revision = store.status().patternStoreRevision;

        store.rytmStore().rytmTransfer().onResult(c.result);

        EXPECT_EQ(store.rytmStore().nativePatterns().at(1).confirmed, natives) << c.what;
        EXPECT_EQ(store.rytmStore().patternDrafts().at(1), draftWith({2})) << c.what;
        EXPECT_TRUE(store.rytmStore().patternUndo().empty()) << c.what;
        EXPECT_TRUE(store.rytmStore().patternLibrary().empty()) << c.what;
        EXPECT_EQ(store.status().patternStoreRevision, revision) << c.what;
        const auto events = fresh.master->supportActivity().events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().category, "Rytm transfer") << c.what;
        EXPECT_EQ(events.back().code, c.code) << c.what;
    }
}

TEST_F(RytmStore, WriteEventIsLoggedAsWriteCompleted)
{
    // A result that is ok and has sent set stands for a write, which is the one difference from a
    // read in this log.
    deliver(lane(), rytmResult(true, true, 3, dumpOf(rytmPattern(3, 2, true))));
    const auto events = transferEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "write completed");
}

TEST_F(RytmStore, TransportTestSeesTheHostAndTheAudition)
{
    auto& store = lane();
    // Checked before the first call, as calling an empty std::function throws.
    ASSERT_TRUE(store.rytmStore().rytmTransfer().transportRunning);
    EXPECT_FALSE(store.rytmStore().rytmTransfer().transportRunning());
    EngineHooks::setHostPosition(store, 0.0);
    EXPECT_TRUE(store.rytmStore().rytmTransfer().transportRunning()) << "position 0 is playing";
    // A negative position means the host is stopped. Resetting it before the audition starts makes
    // the audition the sole reason for the next true.
    EngineHooks::setHostPosition(store, -1.0);
    EngineHooks::setAuditionRunning(store, true);
    EXPECT_TRUE(store.rytmStore().rytmTransfer().transportRunning());
    EngineHooks::setAuditionRunning(store, false);
    EXPECT_FALSE(store.rytmStore().rytmTransfer().transportRunning());
}

TEST_F(RytmStore, PatternCycle)
{
    const auto nativeOnly = dumpOf(rytmPattern(1, 1, true)); // drum track 1 of 32 steps: 8 quarter notes
    struct Case
    {
        const char* what;
        int profile;
        std::optional<RytmPatternStore::LibraryInfo> library;
        std::vector<uint8_t> confirmed;
        std::optional<double> expected;
    };
    // The library cycle of 6.0 differs from the 8.0 of the native dump, so the result tells which
    // record was used.
    RytmPatternStore::LibraryInfo withCycle;
    withCycle.cycle = 6.0;
    const RytmPatternStore::LibraryInfo withoutCycle;
    // A library record hides the native one even when it has no cycle; the native dump is decoded
    // only if the slot has no library record. Profiles 6 and 9 give no cycle although both records
    // are present.
    const Case cases[] = {
        {"neither record", 0, std::nullopt, {}, std::nullopt},
        {"native record only", 0, std::nullopt, nativeOnly, 8.0},
        {"native record that does not decode", 0, std::nullopt, {0xF0, 0xF7}, std::nullopt},
        {"library record wins", 0, withCycle, nativeOnly, 6.0},
        {"library record without a cycle wins too", 0, withoutCycle, nativeOnly, std::nullopt},
        {"a software instrument", 6, withCycle, nativeOnly, std::nullopt},
        {"a BeatStep Pro row", 9, withCycle, nativeOnly, std::nullopt},
    };
    for (const auto& c : cases)
    {
        MasterRig fresh;
        fresh.master->addLane(c.profile);
        auto& store = fresh.lane(0);
        if (c.library)
            EngineHooks::putLibraryRecord(store, 1, *c.library);
        // An empty dump in the table means that no record is put in at all, which is not the same
        // as a record that fails to decode.
        if (!c.confirmed.empty())
            EngineHooks::putNativeRecord(store, 1, {c.confirmed, {}});
        EXPECT_EQ(store.patterns().patternCycle(1), c.expected) << c.what;
    }
}

TEST_F(RytmStore, CycleOfANativeRecordFollowsAReplacedStore)
{
    auto& store = lane();
    // The pattern with trigs has 32 steps, a cycle of 8.0, and the one without has 16 steps, a
    // cycle of 4.0. Swapping them shows whether a value is cached or newly worked out.
    EngineHooks::putNativeRecord(store, 1, {dumpOf(rytmPattern(1, 1, true)), {}});
    ASSERT_EQ(store.patterns().patternCycle(1), 8.0);

    // An undo puts back another record and counts the store's revision.
    EngineHooks::putNativeRecord(store, 1, {dumpOf(rytmPattern(1, 1, false)), {}});
    // The hook swaps the record without counting a change, so the old value is still returned.
    // Code that replaces records has to count a revision, or readers keep the stale cycle.
    EXPECT_EQ(store.patterns().patternCycle(1), 8.0) << "cached for the store as it was counted";
    EngineHooks::countStoreChange(store);
    EXPECT_EQ(store.patterns().patternCycle(1), 4.0);

    // A restore replaces the store and counts the lane's revision.
    EngineHooks::putNativeRecord(store, 1, {dumpOf(rytmPattern(1, 1, true)), {}});
    EngineHooks::countLaneReset(store);
    // The store revision is unchanged here, so the cache has to depend on the lane's revision as
    // well.
    EXPECT_EQ(store.patterns().patternCycle(1), 8.0);
}

TEST_F(RytmStore, StartDiscoveryQueuesEachValidSlotOnce)
{
    auto& store = lane();
    // The repeated 3 is queued once, and 200 and -1 are out of range, so two slots remain, in the
    // order given. The total counts those two and not the five requested.
    store.patternDiscovery().startDiscovery({3, 3, 200, 5, -1}, 7);
    EXPECT_EQ(
        std::vector<int>(store.patternDiscovery().state().queue.begin(), store.patternDiscovery().state().queue.end()),
        (std::vector<int>{3, 5}));
    EXPECT_EQ(store.patternDiscovery().state().total, 2);
    EXPECT_EQ(store.patternDiscovery().state().device, 7);
    EXPECT_EQ(store.patternDiscovery().state().done, 0);
    // No slot has been taken from the queue yet; -1 marks that.
    EXPECT_EQ(store.patternDiscovery().state().slot, -1);
    EXPECT_TRUE(store.patternDiscovery().state().active);
    EXPECT_EQ(store.patternDiscovery().state().status, "Pattern library queued (read only)");

    // The second request differs from the first, so a total of still 2 shows that it was ignored
    // rather than merged or started over.
    store.patternDiscovery().startDiscovery({9}, 7);
    EXPECT_EQ(store.patternDiscovery().state().total, 2) << "a running discovery is not restarted";
}

TEST_F(RytmStore, StartDiscoveryRefusals)
{
    struct Case
    {
        const char* what;
        std::function<void(Lane&)> arrange;
        int device;
        std::vector<int> slots;
    };
    // Devices run from 0 to 15, so 16 is the first one refused. A reply still awaited from an
    // earlier run also blocks a start, since it could be taken for an answer to the new one.
    const Case cases[] = {
        {"the host plays", [](Lane& p) { EngineHooks::setHostPosition(p, 0.0); }, 0, {1}},
        {"device 16", [](Lane&) {}, 16, {1}},
        {"a reply is awaited", [](Lane& p) { EngineHooks::awaitDiscoveryReply(p); }, 0, {1}},
        {"no slot in range", [](Lane&) {}, 0, {128, -3}},
    };
    for (const auto& c : cases)
    {
        MasterRig fresh;
        fresh.master->addSingleLane(0);
        auto& store = fresh.lane(0);
        c.arrange(store);
        store.patternDiscovery().startDiscovery(c.slots, c.device);
        EXPECT_FALSE(store.patternDiscovery().state().active) << c.what;
        EXPECT_TRUE(store.patternDiscovery().state().queue.empty()) << c.what;
        // A refused start is silent: it leaves no message in the status.
        EXPECT_TRUE(store.patternDiscovery().state().status.isEmpty()) << c.what;
    }
}

TEST_F(RytmStore, DiscoveryReplyRecordsTimingOnlyAndSummarises)
{
    auto& store = lane();
    // The stored dump is the 16-step pattern and the reply the 32-step one, so the cycle of 8.0
    // can only come from the reply, and an overwritten record would show.
    EngineHooks::putNativeRecord(store, 3, {dumpOf(rytmPattern(3, 1, false)), {}});
    store.patternDiscovery().startDiscovery({3}, 0);
    // Takes the slot as the editor's step does but queues no read, which leaves the run waiting
    // for a reply that the test delivers itself.
    ASSERT_EQ(takeDiscoverySlot(store), 3);
    const int revision = store.status().patternStoreRevision;

    deliver(store, rytmResult(true, false, 3, dumpOf(rytmPattern(3, 2, true))));

    EXPECT_FALSE(store.patternDiscovery().state().awaitingReply);
    EXPECT_FALSE(store.patternDiscovery().state().active);
    // Slot 3 was the whole queue, so its reply also ends the run and writes the summary line.
    EXPECT_EQ(store.patternDiscovery().state().done, 1);
    EXPECT_EQ(store.patternDiscovery().state().status,
              "Pattern library: 1/1 read. Hardware and local drafts unchanged.");
    const auto library = store.rytmStore().patternLibrary();
    ASSERT_EQ(library.count(3), 1u);
    EXPECT_EQ(library.at(3).cycle, 8.0);
    EXPECT_EQ(store.rytmStore().nativePatterns().at(3).confirmed, dumpOf(rytmPattern(3, 1, false)))
        << "records are not touched";
    EXPECT_TRUE(store.rytmStore().patternDrafts().empty());
    EXPECT_TRUE(store.rytmStore().patternUndo().empty());
    // Discovery adds no undo step, but the new timing still counts as a store change, so that
    // readers such as the cycle cache notice it.
    EXPECT_EQ(store.status().patternStoreRevision, revision + 1);
    EXPECT_TRUE(transferEvents().empty()) << "a successful timing read is not logged";
}

TEST_F(RytmStore, DiscoveryReplyThatDoesNotDecodeStopsTheRun)
{
    auto& store = lane();
    store.patternDiscovery().startDiscovery({3, 4}, 0);
    // Slot 4 is still queued at this point, so the empty queue checked below shows that the error
    // discards the rest of the run and does not move on.
    ASSERT_EQ(takeDiscoverySlot(store), 3);
    auto broken = dumpOf(rytmPattern(3, 2, true));
    broken[20] ^= 0x01; // checksum no longer matches

    deliver(store, rytmResult(true, false, 3, broken));

    EXPECT_FALSE(store.patternDiscovery().state().active);
    EXPECT_TRUE(store.patternDiscovery().state().queue.empty());
    // The decoder's message becomes the status as it stands, and no timing is recorded for the
    // slot.
    EXPECT_EQ(store.patternDiscovery().state().status, "Pattern checksum failed");
    EXPECT_TRUE(store.rytmStore().patternLibrary().empty());
}

// Cancel leaves the read in flight to finish; its reply, whatever it is, ends the run with the
// canceled line and is never retried.
TEST_F(RytmStore, TheReplyAwaitedAtCancelEndsTheRunWithTheCanceledLine)
{
    struct Case
    {
        const char* what;
        NativeRytm::Result reply;
        juce::String status;
        size_t records;
    };
    // The reply still counts after a cancel: a good pattern gives one timing record and "1/2
    // read", a failed one gives its message after the canceled prefix. Slot 4 is not read in
    // either case.
    const Case cases[] = {
        {"a pattern", rytmResult(true, false, 3, dumpOf(rytmPattern(3, 2, true))),
         "Pattern discovery canceled: 1/2 read. Hardware and local drafts unchanged.", 1},
        {"no reply", rytmResult(false, false, 3, {}, "No valid pattern reply for A04 (ignored 0)."),
         "Pattern discovery canceled: No valid pattern reply for A04 (ignored 0).", 0},
    };
    for (const auto& c : cases)
    {
        MasterRig fresh;
        fresh.master->addSingleLane(0);
        auto& store = fresh.lane(0);
        store.patternDiscovery().startDiscovery({3, 4}, 0);
        // The slot has to be taken before the cancel. Otherwise no reply would be awaited and the
        // delivery would be handled as an ordinary read.
        ASSERT_EQ(takeDiscoverySlot(store), 3);
        store.patternDiscovery().cancelDiscovery();

        deliver(store, c.reply);

        const auto& run = store.patternDiscovery().state();
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_FALSE(run.active) << c.what;
        EXPECT_FALSE(run.awaitingReply) << c.what;
        EXPECT_TRUE(run.queue.empty()) << c.what << ": nothing is read again";
        EXPECT_EQ(store.rytmStore().patternLibrary().size(), c.records) << c.what;
    }
}

TEST_F(RytmStore, ReadOfAnotherSlotDuringDiscoveryIsAnOrdinaryRead)
{
    auto& store = lane();
    store.patternDiscovery().startDiscovery({3, 4}, 0);
    ASSERT_EQ(takeDiscoverySlot(store), 3);

    // Slot 8 is not the awaited one, so this result stores a record and pushes an undo step, and
    // the run keeps waiting for slot 3.
    deliver(store, rytmResult(true, false, 8, dumpOf(rytmPattern(8, 2, true))));

    EXPECT_TRUE(store.patternDiscovery().state().awaitingReply) << "still waiting for slot 3";
    EXPECT_TRUE(store.patternDiscovery().state().active);
    EXPECT_EQ(store.rytmStore().nativePatterns().count(8), 1u);
    EXPECT_EQ(store.rytmStore().patternUndo().size(), 1u);
}

TEST_F(RytmStore, CancelDiscoveryKeepsCompletedRecords)
{
    auto& store = lane();
    EngineHooks::putLibraryRecord(store, 2, {});
    store.patternDiscovery().startDiscovery({3, 4}, 0);
    // No slot was taken, so the cancel has no reply to wait for; the status line is the same as
    // when one is in flight.
    store.patternDiscovery().cancelDiscovery();
    EXPECT_FALSE(store.patternDiscovery().state().active);
    EXPECT_TRUE(store.patternDiscovery().state().queue.empty());
    EXPECT_EQ(store.patternDiscovery().state().status,
              "Pattern discovery canceled. Completed timing records kept; current reply may finish.");
    // Slot 2 stands for timing from an earlier run, which a cancel must not remove.
    EXPECT_EQ(store.rytmStore().patternLibrary().count(2), 1u);
}

// The store's writers belong to the message thread. Called on another thread, each meets the
// Debug build's message-thread assertion, which the test main turns into a failure of the running
// test: exactly one, from the store.
TEST_F(RytmStore, EachWriterCalledOffTheMessageThreadFailsItsAssertion)
{
#if !(JUCE_DEBUG || JUCE_LOG_ASSERTIONS)
    // jassert does nothing in such a build, so the failures expected below could not occur.
    // GTEST_SKIP returns from the test at once.
    GTEST_SKIP() << "the framework's assertions are off in this build";
#endif
    auto& store = lane().rytmStore();
    const auto pattern = rytmPattern(9, 3, true);
    // Slot 9 gets a record first because reading the working pattern of a slot without one throws,
    // and an exception that leaves a std::thread function ends the whole test program.
    EngineHooks::putNativeRecord(lane(), 9, {dumpOf(pattern), {}});
    struct Case
    {
        const char* writer;
        // The calls capture locals by reference. That is sound because each thread is joined
        // within the statement that starts it, while the test thread waits.
        std::function<void()> call;
    };
    const Case cases[] = {
        {"setPatternDraft", [&] { store.setPatternDraft(9, draftWith({1})); }},
        {"editDraft", [&] { store.editDraft(9, draftWith({2})); }},
        {"applyPatternEdit",
         [&] {
             store.applyPatternEdit({9, dumpOf(pattern), draftWith({3}), {}, {}});
         }},
        {"undoPatternEdit", [&] { (void)store.undoPatternEdit(); }},
        {"setPatternNames", [&] { store.setPatternNames(R"({"A10": "Verse"})"); }},
        {"saveNativeSettings", [&] { store.saveNativeSettings("rytm-in", "rytm-out", 1); }},
        {"recordTiming", [&] { store.recordTiming(9, {}); }},
        {"writeRytm", [&] { (void)store.writeRytm(9, 0); }},
        {"restoreBackup", [&] { (void)store.restoreBackup(9, 0, pattern); }},
        {"the worker's result handler",
         [&] { deliver(lane(), rytmResult(true, false, 9, dumpOf(rytmPattern(9, 4, true)))); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.writer);
        // The failure is raised on the new thread, so the variant that collects failures from all
        // threads is needed. It requires exactly one failure containing this text: a writer that
        // asserts twice, or whose assertion comes from another source file, fails the case.
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread(c.call).join(),
                                               "JUCE Assertion failure in RytmPatternStore.cpp");
    }
}

} // namespace kestrova::tamberlin::test::rytm_store_test
