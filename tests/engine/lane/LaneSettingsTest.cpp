// A lane's engine settings: the kind of every profile, the clock-group facts the audio thread
// reads, their hand-off between the threads, a block that never mixes two publications, and the
// rules of the lane's own choices.

#include "engine/lane/LaneSettings.h"
#include "engine/Master.h"
#include "engine/timing/CueWords.h"
#include "tests/engine/MasterRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/EngineHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kestrova::tamberlin::test::lane_settings_test
{
namespace
{
// A custom part as a definition would publish it.
int publishPart(const std::string& key, int runNote, bool transportOnly, int partCount,
                const std::string& definitionKey = {})
{
    // Builds a minimal entry and hands its ownership to publishCustomProfile. The returned index
    // is what the tests pass to profileKind and clockFamily. The name simply repeats the key, and
    // an omitted definitionKey leaves the part belonging to no definition.
    auto entry = std::make_unique<CustomProfileEntry>();
    entry->key = key;
    entry->name = key;
    entry->transportOnly = transportOnly;
    entry->partCount = partCount;
    entry->definitionKey = definitionKey;
    entry->profile.runNote = runNote;
    // A run note of 36 gives a stop note of 37. A negative run note means the part has none, so
    // the stop note is -1 as well instead of becoming note 0.
    entry->profile.stopNote = runNote < 0 ? -1 : runNote + 1;
    entry->profile.patternCount = transportOnly ? 0 : 4;
    return publishCustomProfile(std::move(entry));
}

// A host play head that runs an action the first time a block asks it for the position once it
// is armed: the message thread changing settings while the audio thread is inside the block.
class InterruptingPlayHead final : public juce::AudioPlayHead
{
public:
    // The action runs on the thread that asks for the position, in the middle of the block. That
    // makes the interleaving the same on every run, with no second thread to race against.
    juce::Optional<PositionInfo> getPosition() const override
    {
        // The exchange empties the member before the call, so an action that leads to another
        // position request cannot run itself again, and later requests see a plain play head. An
        // empty action afterwards is also how the tests know that it ran.
        if (action)
            std::exchange(action, nullptr)();
        return head.getPosition();
    }

    ScriptedPlayHead head;
    // Mutable because getPosition is const yet has to clear it.
    mutable std::function<void()> action;
};

// The Program Changes an output has sent once it has sent one of `program`; its output thread
// sends each at its due time.
std::vector<juce::MidiMessage> programsUntil(MasterRig& rig, const juce::String& outputId, int program)
{
    // The limit is three seconds. On a timeout the caller gets whatever was found, which may be
    // nothing, so callers check the result before they index into it.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    for (;;)
    {
        // The list is rebuilt from the whole output log on each pass, so the result holds the
        // Program Changes from the start of the rig and not just those sent since the call.
        std::vector<juce::MidiMessage> found;
        for (const auto& record : rig.ports->sent(outputId))
            if (record.message().isProgramChange())
                found.push_back(record.message());
        // The wait ends on the last Program Change, not on any earlier match. With 0 then 2 in the
        // log, waiting for 2 returns both, while waiting for 0 would run to the timeout.
        if (!found.empty() && found.back().getProgramChangeNumber() == program)
            return found;
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
} // namespace

// Checks one table twice: first against settings filled by hand from the profile and its kind,
// then against the settings a real lane publishes after selecting that profile.
TEST(LaneSettings, TheKindOfEveryBuiltInProfileFollowsTheProfile)
{
    struct Case
    {
        int index;
        ProfileKind kind;
    };
    const Case cases[] = {
        {0, ProfileKind::cuedHardware},
        {1, ProfileKind::software},
        {2, ProfileKind::software},
        {3, ProfileKind::software},
        {4, ProfileKind::software},
        {5, ProfileKind::software},
        {6, ProfileKind::software},
        {7, ProfileKind::software},
        {8, ProfileKind::transportOnly},
        {9, ProfileKind::bspRow},
        {10, ProfileKind::bspRow},
        {11, ProfileKind::bspRow},
        {unresolvedProfileIndex, ProfileKind::unresolved},
    };
    // A built-in profile added without a row here fails at this point, before the loops below
    // could pass without having covered it.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(builtInProfileCount + 1)) << "every built-in row and the stand-in";
    for (const auto& c : cases)
    {
        const auto& profile = profileAt(c.index);
        const std::string key(profile.key);
        EXPECT_EQ(profileKind(c.index), c.kind) << key;
        // Just the profile and the kind are set; the other fields keep their defaults, which is
        // enough for the questions asked below.
        LaneSettings settings;
        settings.profile = &profile;
        settings.kind = profileKind(c.index);
        EXPECT_EQ(settings.hardware(), profile.hardware()) << key;
        EXPECT_EQ(settings.transportOnly(), profile.transportOnly()) << key;
        EXPECT_EQ(settings.bsp(), profile.bsp()) << key;
        EXPECT_FALSE(settings.custom()) << key;
    }

    // Each built-in profile a lane takes is published with its kind, and with the lane's own
    // answers to the questions the audio thread asks.
    MasterRig rig;
    auto& lane = rig.lane(0);
    rig.master->addSingleLane(0);
    // Counting down from the last index makes each pass switch to a different profile from the
    // pass before, so the settings compared must come from a fresh selection.
    for (int index = builtInProfileCount - 1; index >= 0; --index)
    {
        lane.selectInstrument(index);
        const auto& settings = EngineHooks::laneSettings(lane);
        const std::string key(profileAt(index).key);
        EXPECT_EQ(settings.profileIndex, index) << key;
        EXPECT_EQ(settings.profile, &profileAt(index)) << key;
        EXPECT_EQ(settings.kind, cases[index].kind) << key;
        EXPECT_EQ(settings.direct, lane.status().directRouting) << key;
        EXPECT_EQ(settings.delayedStart, lane.status().delayedStart) << key;
        EXPECT_EQ(settings.groupSize, lane.clockGroupSize()) << key;
        EXPECT_EQ(settings.groupPart, lane.clockPart()) << key;
        EXPECT_EQ(settings.ownsGroup, lane.status().ownsClockGroup) << key;
    }
}

TEST(LaneSettings, TheKindOfACustomProfileFollowsItsEntry)
{
    // Each row gives the inputs for one published entry and the kind expected: transport only
    // wins, otherwise a run note of 0 or more means software and -1 means cued hardware. The part
    // count of "clock@1/a" does not alter its kind.
    struct Case
    {
        const char* key;
        int runNote;
        bool transportOnly;
        int partCount;
        ProfileKind kind;
    };
    // A custom key that reads like a built-in one still takes its kind from its entry.
    const Case cases[] = {
        {"pulse@1", 36, false, 0, ProfileKind::software},       {"cued@1", -1, false, 0, ProfileKind::cuedHardware},
        {"clock@1/a", -1, false, 2, ProfileKind::cuedHardware}, {"clock@2", -1, true, 0, ProfileKind::transportOnly},
        {"sq1", 64, false, 0, ProfileKind::software},           {"bsp-seq1", -1, false, 0, ProfileKind::cuedHardware},
    };
    for (const auto& c : cases)
    {
        const int index = publishPart(c.key, c.runNote, c.transportOnly, c.partCount);
        // An index below the custom range would make the next check read the kind of a built-in
        // profile.
        ASSERT_GE(index, firstCustomProfileIndex) << c.key;
        EXPECT_EQ(profileKind(index), c.kind) << c.key;
    }
}

// A family is a number shared by profiles that can run from one clock. For a definition it is the
// index of the part published first, so the order of the calls below matters.
TEST(LaneSettings, AClockFamilyIsTheBeatStepProOrOneDefinition)
{
    // Published before the snare, so its index becomes the family of "drums@2"; clockFamily(snare)
    // then returns the kick's index and not its own.
    const int kick = publishPart("drums@2/kick", -1, false, 2, "drums@2");
    const int snare = publishPart("drums@2/snare", -1, false, 2, "drums@2");
    const int other = publishPart("drums@3/kick", -1, false, 2, "drums@3");
    // No definition key and no parts, so there is nothing to share a clock with.
    const int single = publishPart("mono@1", -1, false, 0);

    EXPECT_EQ(clockFamily(kick), kick);
    EXPECT_EQ(clockFamily(snare), kick) << "the parts of one definition share the first one's family";
    EXPECT_EQ(clockFamily(other), other) << "another revision is another definition";
    EXPECT_EQ(clockFamily(single), noClockFamily);
    for (const int row : {9, 10, 11})
        EXPECT_EQ(clockFamily(row), bspClockFamily);
    for (const int index : {0, 1, 8, unresolvedProfileIndex})
        EXPECT_EQ(clockFamily(index), noClockFamily) << index;
}

TEST(LaneSettings, TheClockGroupFactsAgreeWithTheLanesOwnQueries)
{
    // Two BeatStep Pro groups and two groups of one two-part definition.
    MasterRig rig;
    auto& master = *rig.master;
    // One call adds a whole group: the first takes lanes 0 to 2, so the second starts at 3 and
    // fills 3 to 5. The definition's two parts then land on lanes 6 and 7, eight lanes in all.
    ASSERT_EQ(master.addLane(9), 0);
    ASSERT_EQ(master.addLane(9), 3);
    const auto definition = InstrumentDefinition::parse(edited(validatorBase, {{"playback.1", std::nullopt}}));
    ASSERT_EQ(master.loadInstrumentDefinition(definition), 6);

    // A second master loads the same definition. Its lanes match lanes 6 and 7 in instrument but
    // belong to another group, which a comparison by instrument alone would confuse.
    MasterRig second;
    ASSERT_EQ(second.master->loadInstrumentDefinition(definition), 0);
    std::vector<Lane*> lanes;
    for (int index = 0; index < 8; ++index)
        lanes.push_back(&rig.lane(index));
    lanes.push_back(&second.lane(0));
    lanes.push_back(&second.lane(1));

    for (auto* lane : lanes)
    {
        const auto& settings = EngineHooks::laneSettings(*lane);
        EXPECT_EQ(settings.group, lane->bspGroup());
        EXPECT_EQ(settings.groupSize, lane->clockGroupSize());
        EXPECT_EQ(settings.groupPart, lane->clockPart());
        EXPECT_EQ(settings.ownsGroup, lane->status().ownsClockGroup);
        EXPECT_TRUE(settings.inClockGroup());
    }
    int shared = 0;
    // Runs over all ordered pairs, each lane with itself included, so a group of three contributes
    // 3 * 3 = 9 and a group of two contributes 4.
    for (auto* a : lanes)
        for (auto* b : lanes)
        {
            const bool shares = a->sharesClockGroup(*b);
            EXPECT_EQ(EngineHooks::laneSettings(*a).sharesClockGroupWith(EngineHooks::laneSettings(*b)), shares)
                << master.laneIndexOf(*a) << " and " << master.laneIndexOf(*b);
            shared += shares ? 1 : 0;
        }
    // The total is 9 + 9 + 4 + 4 = 26. Comparing the two answers pair by pair would also pass if
    // both were wrong in the same way; the fixed total rules that out.
    EXPECT_EQ(shared, 3 * 3 + 3 * 3 + 2 * 2 + 2 * 2) << "each group shares with itself only";
}

TEST(LaneSettings, ATakeFindsTheLatestPublicationAndKeepsItUntilTheNextTake)
{
    // The hand-off is driven from one thread here, so each step is exact; the threaded test
    // further down covers publishing and taking at the same time.
    LaneSettingsHandOff handOff;
    EXPECT_EQ(handOff.take(1, 1.0).profileIndex, 0);
    EXPECT_EQ(handOff.currentGeneration(), 0u) << "the defaults before any publication";

    // Three publications with no take between them, so the next take has to skip bars 1 and 2 and
    // land on bar 3.
    for (int bar = 1; bar <= 3; ++bar)
    {
        LaneSettings settings;
        settings.startBar = bar;
        handOff.publish(settings);
    }
    EXPECT_EQ(handOff.publishedGeneration(), 3u);
    EXPECT_EQ(handOff.published().startBar, 3);
    // Channel and lead are not part of what was published: they are arguments of the take, written
    // into the settings it returns.
    const auto& taken = handOff.take(7, 2.5);
    EXPECT_EQ(taken.startBar, 3) << "a take skips the publications it did not see";
    EXPECT_EQ(taken.channel, 7) << "the parameters as the take found them";
    EXPECT_EQ(taken.lead, 2.5);
    EXPECT_EQ(handOff.currentGeneration(), 3u);

    LaneSettings later;
    later.startBar = 9;
    handOff.publish(later);
    // current() reads what the last take left, so it still shows bar 3 although bar 9 is already
    // published.
    EXPECT_EQ(handOff.current().startBar, 3) << "a publication does not reach settings already taken";
    EXPECT_EQ(handOff.take(7, 2.5).startBar, 9);
    // With nothing new to fetch, a take still refreshes the parameters: the channel becomes 8
    // while start bar 9 and generation 4 stay.
    EXPECT_EQ(handOff.take(8, 2.5).startBar, 9) << "taking again without a publication keeps them";
    EXPECT_EQ(handOff.current().channel, 8);
    EXPECT_EQ(handOff.currentGeneration(), 4u);
}

TEST(LaneSettingsThreads, TheAudioThreadNeverTakesHalfAPublication)
{
    // Every field of publication n is derived from n, so a torn copy shows.
    auto settingsOf = [](int n)
    {
        // For n = 13 this gives profile index 13 % 12 = 1, direct false, start bar 13, stop bar
        // 14, group 15 and solo false. Neighbouring publications differ in several fields, so a
        // mixture of two does not match either.
        LaneSettings settings;
        settings.profileIndex = n % builtInProfileCount;
        settings.profile = &profileAt(settings.profileIndex);
        settings.kind = profileKind(settings.profileIndex);
        settings.direct = n % 2 == 0;
        settings.startBar = n;
        settings.stopBar = n + 1;
        settings.group = n + 2;
        settings.solo = n % 3 == 0;
        return settings;
    };
    constexpr int publications = 200000;
    LaneSettingsHandOff handOff;
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            uint64_t previous = 0;
            int torn = 0;
            int backwards = 0;
            // Both conditions are needed. The publisher may finish before this thread has taken
            // the last publication, so the loop goes on after done until generation 200000 has
            // been taken.
            while (!done.load() || handOff.currentGeneration() < publications)
            {
                const auto& taken = handOff.take(1, 1.0);
                const auto generation = handOff.currentGeneration();
                // Generation 0 is the defaults, which settingsOf did not make, so there is nothing
                // to compare them with.
                if (generation == 0)
                    continue;
                // The start bar tells which publication the copy claims to be, and the other
                // fields are checked against that number.
                const int n = taken.startBar;
                const auto expected = settingsOf(n);
                // The generation must equal n too: there is one publisher and it counts from 1, so
                // publication n carries generation n. A mismatch would mean that the counter and
                // the contents came from different publications.
                torn += taken.profileIndex != expected.profileIndex || taken.profile != expected.profile ||
                                taken.kind != expected.kind || taken.direct != expected.direct ||
                                taken.stopBar != expected.stopBar || taken.group != expected.group ||
                                taken.solo != expected.solo || generation != static_cast<uint64_t>(n)
                            ? 1
                            : 0;
                // An equal generation is fine, since a take without a new publication keeps the
                // old one; going down is what counts as an error.
                backwards += generation < previous ? 1 : 0;
                previous = generation;
            }
            EXPECT_EQ(torn, 0);
            EXPECT_EQ(backwards, 0);
            EXPECT_EQ(handOff.current().startBar, publications) << "the last publication is found";
        });
    // Publishes without waiting for the reader, so takes fall at arbitrary points of a publication
    // and many publications are skipped.
    for (int n = 1; n <= publications; ++n)
        handOff.publish(settingsOf(n));
    done.store(true);
    // The thread uses handOff, done and settingsOf by reference, so it has to end before they go
    // out of scope. Its own checks have run by the time this returns.
    audio.join();
}

TEST(LaneSettings, ASettingChangedDuringABlockWaitsForTheNextBlock)
{
    // The changed lane decides where the messages are looked for afterwards: lane 1 moves from the
    // host bus to "hw", while lane 2 stays on one port throughout.
    struct Case
    {
        const char* what;
        int changedLane;
        juce::String outputId; // where the change sends the lane's programs, empty for the host bus
    };
    const Case cases[] = {
        {"lane 1 changes route and channel", 0, "hw"},
        {"lane 2 changes channel", 1, {}},
    };
    for (const auto& c : cases)
    {
        MasterRig rig;
        rig.ports->addOutput("hw", "Drum machine");
        InterruptingPlayHead head;
        rig.setPlayHead(&head);
        auto& master = *rig.master;
        master.addSingleLane(0);
        master.addSingleLane(0);
        auto& lane = rig.lane(c.changedLane);
        ASSERT_EQ(lane.commands().setArrangement("0 A01\n4 A03\n"), 0);
        // Channel 3 is in place before the first block and the action switches to 5, so the
        // channel of a message shows which settings its block used.
        setParameter(lane, "channel", 3.0f);
        setParameter(lane, "lead", 1.0f);

        // The block that primes slot A01 while the host stands at the start is interrupted
        // after it took the settings.
        head.action = [&]
        {
            if (c.outputId.isNotEmpty())
                lane.setRouting(true, c.outputId);
            setParameter(lane, "channel", 5.0f);
        };
        TransportStream stream(rig.rate);
        // Two stopped blocks come first: the first is interrupted while priming and the second is
        // the first to see the new settings. The playing stretch that follows brings the cue of
        // A03.
        stream.tempo(120).meter(4, 4).stop(512 * 2).play(24000 * 4);
        for (const auto& block : stream.fixedBlocks(512))
        {
            // The play head has to hold the block's position before the block runs, because the
            // lanes ask for it from inside runBlock.
            head.head.set(block);
            rig.runBlock(block);
        }
        // If the action had not run, the checks below would be comparing settings that never
        // changed.
        ASSERT_FALSE(head.action) << c.what << ": the action ran";

        // Lane 1 primes on the host bus before the change and on its hardware port after it;
        // lane 2 sends everything on its lane port.
        std::vector<juce::MidiMessage> before;
        std::vector<juce::MidiMessage> after;
        if (c.changedLane == 0)
        {
            for (const auto& event : programChanges(rig.hostEvents))
                before.push_back(event.message);
            // Waits for program 2, which is slot A03 (A01 is program 0), so the log is complete up
            // to the second cue when the channels are checked.
            after = programsUntil(rig, "hw", 2);
        }
        else
        {
            const auto sent = programsUntil(rig, rig.lanePortId(1), 2);
            // Guards the iterator arithmetic below, which needs at least one message.
            ASSERT_FALSE(sent.empty()) << c.what;
            // Both sets of settings send to the same port here, so the split is by order: the
            // first message belongs to the interrupted block and the rest to the blocks after it.
            before.assign(sent.begin(), sent.begin() + 1);
            after.assign(sent.begin() + 1, sent.end());
        }

        ASSERT_EQ(before.size(), 1u) << c.what << ": the interrupted block primes once";
        EXPECT_EQ(before[0].getChannel(), 3) << c.what << ": the interrupted block keeps the channel it took";
        EXPECT_EQ(before[0].getProgramChangeNumber(), 0) << c.what;
        ASSERT_FALSE(after.empty()) << c.what;
        for (const auto& message : after)
            EXPECT_EQ(message.getChannel(), 5) << c.what << ": the next blocks take the new settings";
        EXPECT_EQ(after.back().getProgramChangeNumber(), 2) << c.what << ": the cue of A03 follows";
    }
}

TEST(LaneSettings, ALaneResetDuringACallbackSitsOutThatCallback)
{
    // A reset or restore of lane 2 after the callback took the settings may leave the lane with
    // others: it plays again from the next callback on. Lane 1 reads the host position first,
    // after the take and before lane 2's block.
    MasterRig rig;
    InterruptingPlayHead head;
    rig.setPlayHead(&head);
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    auto& lane = rig.lane(1);
    ASSERT_EQ(lane.commands().setArrangement("0 A03\n"), 0);
    // Kept as the reference for the first callback: a lane that sits out sends nothing, so its
    // last send status must not move. The cast to int lets a failure print the value.
    const int statusBefore = static_cast<int>(lane.status().lastSendStatus);

    // Both blocks stand at the start, where a lane primes its first slot.
    TransportStream stream(rig.rate);
    // Twice 512 stopped samples cut into blocks of 512 gives two blocks, one for the interrupted
    // callback and one for the callback after it.
    stream.tempo(120).meter(4, 4).stop(512 * 2);
    const auto blocks = stream.fixedBlocks(512);
    // Counts a reset of lane 2 while lane 1 is being processed, so the lane has changed since the
    // callback took its settings but before its own turn.
    head.action = [&] { EngineHooks::countLaneReset(lane); };
    head.head.set(blocks[0]);
    rig.runBlock(blocks[0]);
    ASSERT_FALSE(head.action) << "the action ran";
    EXPECT_EQ(static_cast<int>(lane.status().lastSendStatus), statusBefore) << "lane 2 sat the callback out";

    head.head.set(blocks[1]);
    rig.runBlock(blocks[1]);
    EXPECT_EQ(static_cast<int>(lane.status().lastSendStatus), static_cast<int>(CueStatus::sentToHost))
        << "the next callback primes lane 2";
    const auto primed = programsUntil(rig, rig.lanePortId(1), 2);
    // The port's log covers both callbacks, so a single message also shows that the first one sent
    // nothing there.
    ASSERT_EQ(primed.size(), 1u) << "lane 2's port gets A03 once";
    EXPECT_EQ(primed[0].getProgramChangeNumber(), 2);
}

TEST(LaneChoices, TheRestSlotColourAndSoloKeepTheirRules)
{
    MasterRig rig;
    auto& lane = rig.lane(0);

    // A slot outside A01..H16 is refused and changes nothing (a damaged saved slot falls back as
    // the restore table says).
    struct RestCase
    {
        int slot;
        int kept;
        bool verifiedAfter; // the slot was verified before the choice
        bool refused;
    };
    // The rows run in order on one lane, so each starts from the slot the row before left. After 5
    // is chosen, 300 and -4 are refused and 5 stays; 0 is then a new slot and loses its
    // verification, and choosing 0 again keeps it.
    const RestCase rests[] = {{127, 127, true, false}, {5, 5, false, false}, {300, 5, true, true},
                              {-4, 5, true, true},     {0, 0, false, false}, {0, 0, true, false}};
    for (const auto& c : rests)
    {
        // Verifies the current slot anew before each row, so the flag afterwards depends on this
        // choice alone and not on the rows before it.
        EngineHooks::verifyRestSlot(lane);
        if (c.refused)
            EXPECT_THROW(lane.commands().setRestSlot(c.slot), std::runtime_error) << c.slot;
        else
            lane.commands().setRestSlot(c.slot);
        EXPECT_EQ(lane.status().restSlot, c.kept) << c.slot;
        EXPECT_EQ(lane.status().restIsOneBar, c.verifiedAfter)
            << c.slot << ": only another slot loses its verification";
    }

    struct ColourCase
    {
        int row;
        int kept;
        bool changed;
    };
    // Also runs in order. Rows 0 to 11 can be stored; anything outside becomes -1 without an
    // exception, unlike a rest slot. So 12 changes 3 to -1 and reports a change, while -5 gives -1
    // again and reports none.
    const ColourCase colours[] = {{3, 3, true}, {3, 3, false}, {12, -1, true}, {-5, -1, false}, {11, 11, true}};
    for (const auto& c : colours)
    {
        EXPECT_EQ(lane.commands().setLaneColourOverride(c.row), c.changed) << c.row;
        EXPECT_EQ(lane.status().colourOverride, c.kept) << c.row;
    }

    // Switches on and then off, so a setting that could be raised but not cleared would fail on
    // the second pass.
    for (const bool on : {true, false})
    {
        lane.commands().setSolo(on);
        EXPECT_EQ(lane.status().solo, on);
        EXPECT_EQ(EngineHooks::laneSettings(lane).solo, on) << "published for the audio thread";
    }
}

} // namespace kestrova::tamberlin::test::lane_settings_test
