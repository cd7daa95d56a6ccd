// The lane editor's status texts of the instruments other than the Rytm, per instrument family
// and lane state, and how they reach the editor's controls.

#include "ui/lane/InstrumentStatusTexts.h"
#include "engine/lane/LaneTexts.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ProfileIndexes.h"
#include "ui/lane/LanePorts.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::instrument_status_texts_test
{
namespace
{
// Profile index that the definition cases put into the lane status. The profile itself comes from
// customProfile and goes straight into the facts, so these cases do not look it up by this index.
constexpr int customIndex = 13;
// Marks an optional without a value, which keeps it apart from a text that was set to empty.
// Expected tables use it to demand that a control is left alone.
constexpr const char* unset = "<unset>";

// The shown overloads turn the optional types of a change into strings, so that one map can hold
// them all and a failure prints readable values.
juce::String shown(const std::optional<juce::String>& text)
{
    return text.value_or(unset);
}
juce::String shown(const std::optional<bool>& flag)
{
    return flag.has_value() ? (*flag ? "true" : "false") : unset;
}
// Both branches are spelled as juce::String because the conditional operator needs one common type
// for them.
juce::String shown(const std::optional<int>& id)
{
    return id.has_value() ? juce::String(*id) : juce::String(unset);
}
// Includes the alpha byte and uses lower case, so juce::Colour(0xff9da3ab) becomes "0xff9da3ab"
// and can be compared with a literal written that way.
juce::String shown(const std::optional<juce::Colour>& colour)
{
    return colour.has_value() ? "0x" + colour->toDisplayString(true).toLowerCase() : juce::String(unset);
}

// Everything a change sets, by "control.property", unset members as "<unset>".
std::map<std::string, juce::String> described(const InstrumentStatusChange& change)
{
    // nothingSet and expectChange see a change only through this map. A member added to
    // InstrumentStatusChange needs an entry here, or a value set in it goes unnoticed by them.
    std::map<std::string, juce::String> all;
    // A label's text is stored under the bare name, so "compact" is the text and "compact.colour"
    // its colour.
    const auto label = [&](const std::string& name, const LabelChange& c)
    {
        all[name] = shown(c.text);
        all[name + ".tooltip"] = shown(c.tooltip);
        all[name + ".colour"] = shown(c.colour);
    };
    // A control has no entry under its bare name: "output" is not a key, while "output.enabled"
    // is.
    const auto control = [&](const std::string& name, const ControlChange& c)
    {
        all[name + ".enabled"] = shown(c.enabled);
        all[name + ".title"] = shown(c.title);
        all[name + ".tooltip"] = shown(c.tooltip);
        all[name + ".id"] = shown(c.selectedId);
    };
    label("compact", change.compactStatusLabel);
    label("startNote", change.startModeNoteLabel);
    label("preparation", change.preparationLabel);
    label("connection", change.connectionSummaryLabel);
    label("rest", change.restStatusLabel);
    label("sync", change.syncStatusLabel);
    label("bspLengths", change.bspLengthsLabel);
    control("startMode", change.startModeBox);
    control("routing", change.routingBox);
    // These two belong to the single choices inside the routing box. They are separate from
    // "routing.enabled", which is about the box as a whole.
    all["routing.viaLive"] = shown(change.routingViaLiveEnabled);
    all["routing.direct"] = shown(change.routingDirectEnabled);
    control("output", change.outputBox);
    control("refreshPorts", change.refreshPortsButton);
    control("queue", change.queueButton);
    control("sendNow", change.sendNowButton);
    control("link", change.patternLinkBox);
    control("importLengths", change.importBspLengthsButton);
    control("readLiveCues", change.readLiveCuesButton);
    all["destination"] = shown(change.destinationButton.text);
    all["destination.colour"] = shown(change.destinationButton.buttonColour);
    all["destination.textColour"] = shown(change.destinationButton.textColour);
    all["bspEditor"] = shown(change.bspEditorStatus);
    return all;
}

using Expected = std::vector<std::pair<std::string, juce::String>>;

// Compares the listed keys and ignores the others, so a case names just what it is about. To
// require that something is not set, list it with the unset value.
void expectChange(const InstrumentStatusChange& change, const Expected& expected)
{
    const auto all = described(change);
    for (const auto& [key, value] : expected)
    {
        // Catches a misspelt key before at() would throw for it. The assertion leaves this helper
        // alone; the calling test goes on with its next statement.
        ASSERT_TRUE(all.count(key) == 1) << "no member " << key;
        EXPECT_EQ(all.at(key), value) << key;
    }
}

// Stronger than expectChange with a few unset entries: a single value anywhere in the change makes
// it false.
bool nothingSet(const InstrumentStatusChange& change)
{
    for (const auto& [key, value] : described(change))
        if (value != unset)
            return false;
    return true;
}

// The profile keeps a pointer to the entry, so the entry must outlive the profile and every facts
// object copied from it. The tests therefore hold their entries in named locals and never pass a
// temporary.
InstrumentProfile customProfile(const CustomProfileEntry& entry, int runNote = -1)
{
    return {"my.rig@1/part", "Rig Part", 4, runNote, -1, false, &entry};
}

// Lets a test fill in an entry and still declare it const in one statement. Fields that the
// callback does not touch keep their defaults.
CustomProfileEntry entryWith(const std::function<void(CustomProfileEntry&)>& set)
{
    CustomProfileEntry entry;
    set(entry);
    return entry;
}

// A stopped lane 1 of the profile with two cues, routed as given; the route line is "ROUTE".
InstrumentStatusFacts factsOf(const InstrumentProfile& profile, int index)
{
    InstrumentStatusFacts facts;
    facts.profile = profile;
    facts.status.profileIndex = index;
    // Without cues the software texts show "No variation cues" whatever the transport does, which
    // would hide the states that most cases are about.
    facts.status.cueCount = 2;
    // An unmistakable word, so that the expected texts show where the route line is passed
    // through, as in "SQ-1 USB MIDI output | ROUTE".
    facts.routingStatus = "ROUTE";
    // Set for lane 1 cases too. It must not appear in their texts, because secondaryLane and not
    // the presence of a name decides whether a definition's connection line shows it.
    facts.lanePortName = "Quillmarch AB12 Lane 3";
    return facts;
}

using Tweak = std::function<void(InstrumentStatusFacts&)>;
// Giving the lane a host position is what makes it count as playing. Whether its sequencer was
// started is the separate transportStarted flag, so a case can be playing and still waiting. The
// position has the unit of barLength.
void playingAt(InstrumentStatusFacts& facts, double position)
{
    facts.status.hostPosition = position;
}

struct Case
{
    const char* situation;
    // May be left empty for the plain situation; runCases tests it before the call, since calling
    // an empty std::function throws.
    Tweak tweak;
    Expected expected;
};

// Every case starts from new facts, so nothing carries over from one to the next. The base runs
// before the case's own tweak, which can therefore override it, for example by replacing a ready
// port with an unavailable one. The last argument chooses the text function under test.
void runCases(const InstrumentProfile& profile, int index, const Tweak& base, const std::vector<Case>& cases,
              const std::function<InstrumentStatusChange(const InstrumentStatusFacts&)>& texts)
{
    for (const auto& c : cases)
    {
        // expectChange reports just the key, so the trace is what names the failing situation.
        SCOPED_TRACE(c.situation);
        auto facts = factsOf(profile, index);
        if (base)
            base(facts);
        if (c.tweak)
            c.tweak(facts);
        expectChange(texts(facts), c.expected);
    }
}

// The start note for a lane that starts with Live. softwareDelayed replaces it as soon as
// delayedStart is set.
const juce::String softwareIntro{"The native sequencer starts with Live when an assigned variation is available. "
                                 "Cues select variations at their exact timeline boundaries."};
const juce::String softwareDelayed{
    "Live runs the intro; the Start cue launches the loaded native variation at step 1. No start cue means waiting."};
} // namespace

// softwareInstrumentTexts is tried with the TR-808 through its states, then both text functions
// are called with instruments they must leave alone.
TEST(InstrumentStatusTexts, SoftwareInstrumentsPerLaneState)
{
    const auto& eight = profileAt(tr808);
    runCases(
        eight, tr808, {},
        {
            {"stopped on lane 1",
             {},
             {{"compact", "Roland Cloud TR-808 | Stopped | Output via Live; instrument response unverified"},
              {"startNote", softwareIntro},
              {"startMode.enabled", "true"},
              {"preparation",
               "Software variations use boundary-timed MIDI notes. Manual Rytm opening preparation is not used."},
              {"connection", "Output: host MIDI to a separately routed Roland track. The Live clip bridge transfers "
                             "data; it does not route playback."},
              {"rest", "Native variations only | Edit notes and load patterns in Roland"},
              {"readLiveCues.tooltip", "Replace this lane's cues with the selected Live track's cue clips."},
              {"routing.enabled", unset},
              {"queue.enabled", unset}}},
            {"stopped on a secondary lane",
             [](auto& f) { f.secondaryLane = true; },
             {{"connection", "Output: dedicated virtual MIDI input to a separately routed Roland track. The Live "
                             "clip bridge transfers data; it does not route playback."}}},
            {"stopped but busy", [](auto& f) { f.busy = true; }, {{"startMode.enabled", "false"}}},
            {"no cues, even while playing",
             [](auto& f)
             {
                 // Combined with a playing position to show that missing cues take precedence over
                 // the transport states.
                 f.status.cueCount = 0;
                 playingAt(f, 8.0);
             },
             {{"compact", "No variation cues | Add cues or read Live variation clips"},
              {"startMode.enabled", "false"}}},
            {"delayed without a Start bar",
             [](auto& f) { f.status.delayedStart = true; },
             {{"compact", "Waiting | Add a Start cue"}, {"startNote", softwareDelayed}}},
            {"playing into the bar of the Stop cue",
             [](auto& f)
             {
                 f.status.stopBar = 8;
                 playingAt(f, 28.0); // (8 - 1) x 4
             },
             {{"compact", "Stopped at song Stop cue | Live continues"}}},
            {"playing before the Stop cue, started",
             [](auto& f)
             {
                 f.status.stopBar = 8;
                 f.status.transportStarted = true;
                 // Just short of 28, where bar 8 begins. The Stop cue has not been reached, so
                 // transportStarted decides the text.
                 playingAt(f, 27.9);
             },
             {{"compact", "Native sequencer: start submitted | Variation cues follow Live"}}},
            {"playing, not started",
             [](auto& f) { playingAt(f, 4.0); },
             {{"compact", "Waiting | Native sequencer starts at the song cue"}}},
            {"a Stop cue counts in bars of the lane's bar length",
             [](auto& f)
             {
                 // Bar 3 begins at (3 - 1) x 3 = 6 in bars of length 3. With a bar length of 4 it
                 // would begin at 8, and position 6 would still lie before the Stop cue.
                 f.status.stopBar = 3;
                 f.status.barLength = 3.0;
                 playingAt(f, 6.0);
             },
             {{"compact", "Stopped at song Stop cue | Live continues"}}},
        },
        softwareInstrumentTexts);

    // The family texts must not overwrite what softwareInstrumentTexts has set for a built-in
    // software instrument.
    EXPECT_TRUE(nothingSet(instrumentFamilyTexts(factsOf(eight, tr808)))) << "no family texts after the route line";
    // The reverse check: hardware and the unresolved profile get nothing from the software texts.
    for (const int hardware : {rytm, sq1, bspDrum, unresolvedIndex})
        EXPECT_TRUE(nothingSet(softwareInstrumentTexts(factsOf(profileAt(hardware), hardware)))) << hardware;
    EXPECT_TRUE(nothingSet(instrumentFamilyTexts(factsOf(profileAt(rytm), rytm)))) << "the Rytm keeps its texts";
}

TEST(InstrumentStatusTexts, TransportOnlyInstrumentsPerLaneState)
{
    // Common ground for the SQ-1 cases. The first case overrides the port status again, which
    // alone is enough to replace the ready text by the request to choose a port.
    const Tweak directAndReady = [](auto& f)
    {
        f.status.directRouting = true;
        f.status.hardwarePortStatus = DirectMidiOutput::ready;
    };
    runCases(
        profileAt(sq1), sq1, directAndReady,
        {
            {"port not open",
             [](auto& f) { f.status.hardwarePortStatus = DirectMidiOutput::unavailable; },
             {{"compact", "Choose SQ-1 CTRL in Setup > Connections"},
              {"compact.tooltip", "Open Status for connection and playback details."},
              {"startMode.title", "When the SQ-1 starts"},
              {"startMode.tooltip", "Play with Live, or wait for a Start cue."},
              {"startNote", "Quillmarch starts the SQ-1 with Live. Add a Stop cue to end its sequence while Live "
                            "keeps playing."},
              {"connection", "SQ-1 USB MIDI output | ROUTE"},
              {"preparation", "Set the steps, step resolution and playback direction on the SQ-1."},
              {"sync", "Check playback on the SQ-1 to confirm it is receiving clock and transport."},
              {"startMode.enabled", unset}}},
            {"stopped, port open", {}, {{"compact", "SQ-1 output ready | Start Live to send clock and transport"}}},
            {"playing, transport started",
             [](auto& f)
             {
                 playingAt(f, 4.0);
                 // The text says that the transport was queued and no more, because the lane knows
                 // what it has sent but not how the hardware responded.
                 f.status.transportStarted = true;
             },
             {{"compact", "SQ-1 transport queued | Hardware response unverified"}}},
            {"playing, delayed without a Start bar",
             [](auto& f)
             {
                 playingAt(f, 4.0);
                 // No Start bar is given, so the lane asks for a Start cue. The last case adds
                 // startBar and gets the text for waiting instead.
                 f.status.delayedStart = true;
             },
             {{"compact", "SQ-1 waiting | Set a Start cue"},
              {"startNote", "Live plays the intro. Place a Start cue on the SQ-1 lane to start its hardware "
                            "sequence at that bar."}}},
            {"playing past the Stop cue",
             [](auto& f)
             {
                 // Bar 4 begins at (4 - 1) x 4 = 12, so this is the exact boundary: the stop
                 // already holds at the first position of its bar.
                 playingAt(f, 12.0);
                 f.status.stopBar = 4;
             },
             {{"compact", "SQ-1 stopped at song cue | Live continues"}}},
            {"playing, waiting for its Start bar",
             [](auto& f)
             {
                 // Bar 5 begins at (5 - 1) x 4 = 16, so at 4 the lane is still waiting.
                 playingAt(f, 4.0);
                 f.status.delayedStart = true;
                 f.status.startBar = 5;
             },
             {{"compact", "SQ-1 waiting for Start cue"}}},
        },
        instrumentFamilyTexts);
}

TEST(InstrumentStatusTexts, DefinitionLanesPerRouteAndEntry)
{
    // Offers both routes but just one way to start, with the host. The start box is therefore
    // disabled even while stopped and stays on id 1.
    const auto external = entryWith(
        [](auto& e)
        {
            e.directRoute = true;
            e.dawRoute = true;
            e.hostEntry = true;
        });
    runCases(
        customProfile(external), customIndex, {},
        {
            {"via Live, stopped, lane 1",
             {},
             {{"compact", "Stopped | MIDI via Live"},
              {"startMode.title", "Instrument start"},
              {"startMode.enabled", "false"},
              {"startMode.id", "1"},
              {"routing.viaLive", "true"},
              {"routing.direct", "true"},
              {"routing.id", "1"},
              {"routing.enabled", unset},
              {"startNote",
               "Cues follow the Live timeline. Start the instrument with its own transport or sync source."},
              {"connection", "MIDI via plug-in output"},
              {"preparation", "Loaded JSON instrument definition"},
              {"output.enabled", unset},
              {"queue.enabled", unset},
              {"sync", unset}}},
            {"via Live, playing, a secondary lane",
             [](auto& f)
             {
                 playingAt(f, 2.0);
                 // On a secondary lane the connection line names the lane's port as the MIDI
                 // source, where lane 1 speaks of the plug-in output.
                 f.secondaryLane = true;
             },
             {{"compact", "Following Live | MIDI via Live"}, {"connection", "MIDI source: Quillmarch AB12 Lane 3"}}},
            {"direct",
             [](auto& f) { f.status.directRouting = true; },
             {{"compact", "ROUTE"}, {"connection", "ROUTE"}, {"routing.id", "2"}}},
        },
        instrumentFamilyTexts);

    // The counterpart of the entry above: two ways to start and one route. The start box becomes
    // usable while stopped, and the choice via Live is disabled because dawRoute is not set.
    const auto cued = entryWith(
        [](auto& e)
        {
            e.directRoute = true;
            e.startCueEntry = true;
            e.hostEntry = true;
        });
    runCases(customProfile(cued), customIndex, {},
             {
                 {"both entries, stopped, delayed",
                  [](auto& f) { f.status.delayedStart = true; },
                  {{"startMode.enabled", "true"},
                   {"startMode.id", "2"},
                   {"routing.viaLive", "false"},
                   {"routing.direct", "true"},
                   {"startNote", "Use the Start marker for cued entry."}}},
                 {"both entries, playing", [](auto& f) { playingAt(f, 1.0); }, {{"startMode.enabled", "false"}}},
             },
             instrumentFamilyTexts);
}

// A definition with two parts shares one output and one transport. The cases show who may edit the
// shared controls and which problem is reported when several hold at once.
TEST(InstrumentStatusTexts, DefinitionClockGroupsPerLaneState)
{
    const auto grouped = entryWith(
        [](auto& e)
        {
            e.partCount = 2;
            e.directRoute = true;
            e.startCueEntry = true;
            e.hostEntry = true;
            e.linkModes = 3;
        });
    // Describes a healthy group seen from its owner; the cases take away or add one condition
    // after another. directRouting is not set, and still the routing box is expected on id 2 and
    // locked, since a group is direct by nature.
    const Tweak ownerOfAGroup = [](auto& f)
    {
        f.status.clockGroupSize = 2;
        f.status.ownsClockGroup = true;
        // The box ids start at 1 and the link modes at 0, so mode 1 is expected as "link.id" 2.
        f.status.bspPatternLink = 1;
        f.status.hardwarePortStatus = DirectMidiOutput::ready;
    };
    runCases(customProfile(grouped), customIndex, ownerOfAGroup,
             {
                 {"the owner, stopped",
                  {},
                  {{"link.id", "2"},
                   {"link.enabled", "true"},
                   {"routing.enabled", "false"},
                   {"routing.id", "2"},
                   {"queue.enabled", "false"},
                   {"sendNow.enabled", "false"},
                   {"output.enabled", "true"},
                   {"refreshPorts.enabled", "true"},
                   {"compact", "ROUTE"},
                   {"connection", "ROUTE"},
                   {"startNote", "All lanes follow the same clock and Start/Stop."}}},
                 {"a part that does not own the group, stopped",
                  [](auto& f) { f.status.ownsClockGroup = false; },
                  {{"output.enabled", "false"}, {"refreshPorts.enabled", "false"}, {"link.enabled", "true"}}},
                 {"the owner, playing, delayed",
                  [](auto& f)
                  {
                      // Playing locks the link, the output and the start mode, which the owner
                      // could change while stopped.
                      playingAt(f, 3.0);
                      f.status.delayedStart = true;
                  },
                  {{"link.enabled", "false"},
                   {"output.enabled", "false"},
                   {"startMode.enabled", "false"},
                   {"startNote", "Place a shared Start marker in the arranger."}}},
                 {"links the arrangements cannot honour",
                  [](auto& f)
                  {
                      // All three problems are set together to pin their order. The link warning
                      // comes first, then the output held elsewhere, then the blocked group; the
                      // next two cases each drop the foremost one.
                      f.bspPatternLinkWarning = "Lane 2 has no cue where lane 1 changes.";
                      f.status.outputOwnedElsewhere = true;
                      f.status.clockGroupBlocked = true;
                  },
                  {{"compact", "Lane 2 has no cue where lane 1 changes."}}},
                 {"the output held by another group",
                  [](auto& f)
                  {
                      f.status.outputOwnedElsewhere = true;
                      f.status.clockGroupBlocked = true;
                  },
                  {{"compact", "Shared MIDI output already in use"}}},
                 {"a blocked group",
                  [](auto& f) { f.status.clockGroupBlocked = true; },
                  {{"compact", "Clock group blocked. Check channels and output, then stop Live."}}},
             },
             instrumentFamilyTexts);
}

// One part can belong to two families. The transport-only part gets both sets of texts from a
// single call, the note-pulse part gets them from two separate functions.
TEST(InstrumentStatusTexts, CustomPartsTakeTheirFamiliesInOrder)
{
    // A transport-only part: the SQ-1's texts first, the definition's over them.
    const auto transport = entryWith(
        [](auto& e)
        {
            e.transportOnly = true;
            e.directRoute = true;
            e.hostEntry = true;
        });
    auto facts = factsOf(customProfile(transport), customIndex);
    facts.status.directRouting = true;
    facts.status.hardwarePortStatus = DirectMidiOutput::ready;
    // The sync text and both tooltips come from the SQ-1 texts and survive because the definition
    // texts leave them unset. The compact text, title, start note, connection and preparation are
    // set by both, and the definition's wording wins.
    expectChange(
        instrumentFamilyTexts(facts),
        {{"sync", "Check playback on the SQ-1 to confirm it is receiving clock and transport."},
         {"compact.tooltip", "Open Status for connection and playback details."},
         {"compact", "ROUTE"},
         {"startMode.title", "Instrument start"},
         {"startMode.tooltip", "Play with Live, or wait for a Start cue."},
         {"startNote", "Cues follow the Live timeline. Start the instrument with its own transport or sync source."},
         {"connection", "ROUTE"},
         {"preparation", "Loaded JSON instrument definition"}});
    EXPECT_TRUE(nothingSet(softwareInstrumentTexts(facts))) << "a transport-only part is hardware";

    // A note-pulse part: a software instrument, then a definition.
    const auto pulse = entryWith(
        [](auto& e)
        {
            e.dawRoute = true;
            e.hostEntry = true;
        });
    // The run note of 32 is passed here in place of the default -1 that the other definition
    // profiles use.
    auto soft = factsOf(customProfile(pulse, 32), customIndex);
    expectChange(softwareInstrumentTexts(soft),
                 {{"compact", "Rig Part | Stopped | Output via Live; instrument response unverified"},
                  {"rest", "Native variations only | Edit notes and load patterns in Roland"}});
    // Both functions set the compact text, with different wording, so the one whose change is
    // applied last stays visible. "rest" is unset here, which leaves the software text for it in
    // place.
    expectChange(instrumentFamilyTexts(soft), {{"compact", "Stopped | MIDI via Live"},
                                               {"preparation", "Loaded JSON instrument definition"},
                                               {"rest", unset},
                                               {"routing.viaLive", "true"},
                                               {"routing.direct", "false"}});
}

// With an unresolved profile the compact line carries the problem, and every other control must be
// left as it is.
TEST(InstrumentStatusTexts, TheUnresolvedProfileShowsOnlyItsProblem)
{
    auto facts = factsOf(profileAt(unresolvedIndex), unresolvedIndex);
    facts.definitionProblem = "Load studio.rig@2 into the library.";
    // Even a direct lane gets no routing or connection text while its definition is unresolved.
    facts.status.directRouting = true;
    const auto change = instrumentFamilyTexts(facts);
    expectChange(change, {{"compact", "Playback inactive | Load studio.rig@2 into the library."}});
    // Works on a copy of the map without the one permitted entry, so that a value set anywhere
    // else is reported under its own key.
    auto rest = described(change);
    rest.erase("compact");
    for (const auto& [key, value] : rest)
        EXPECT_EQ(value, unset) << key;

    // An index with no profile behind it must end in the same text as unresolvedIndex itself.
    auto unpublished = factsOf(profileAt(customIndex + 500), customIndex + 500); // no such custom profile
    unpublished.definitionProblem = "Missing.";
    expectChange(instrumentFamilyTexts(unpublished), {{"compact", "Playback inactive | Missing."}});
}

// The three rows share one output and transport, so each case must give the same texts on all of
// them. The cases also fix which message wins when several problems hold together.
TEST(InstrumentStatusTexts, BeatStepProRowsPerLaneState)
{
    // Built with the same conversion as shown() for colours, so the palette can change without
    // these expectations having to follow.
    const auto textColour = "0x" + ui::textColour.toDisplayString(true).toLowerCase();
    const auto stopColour = "0x" + ui::stopColour.toDisplayString(true).toLowerCase();
    const auto rowOfAGroup = [](int row)
    {
        // The returned tweak is called after rowOfAGroup has ended, so it holds the row by value.
        return [row](InstrumentStatusFacts& f)
        {
            f.status.clockGroupSize = 3;
            // SEQ 1 alone owns the group, yet "output.enabled" is expected to be true on all three
            // rows. This differs from a definition group, where a part that is not the owner
            // cannot change the output.
            f.status.ownsClockGroup = row == bspSeq1;
            f.status.hardwarePortStatus = DirectMidiOutput::ready;
            // Shown in three places: the lengths label, the sync line and the rest line all repeat
            // this summary.
            f.bspTimingSummary = "16 pattern lengths from the BSP";
            f.bspDraftSummary = "Project draft: 3 patterns";
        };
    };

    for (const int row : {bspSeq1, bspSeq2, bspDrum})
    {
        // Adds the row to the trace that runCases sets for the situation, as the same cases run
        // three times.
        SCOPED_TRACE(row);
        runCases(
            profileAt(row), row, rowOfAGroup(row),
            {
                {"stopped, output open",
                 {},
                 {{"compact", "BSP shared output ready | Read and Write BSP in Pattern Editor"},
                  {"compact.colour", textColour},
                  {"destination", "BSP setup"},
                  {"destination.colour",
                   "0x" + juce::Colour(0xff9da3ab).darker(0.7f).toDisplayString(true).toLowerCase()},
                  {"destination.textColour", "0xff9da3ab"},
                  {"startMode.title", "When all three BSP sequencers start"},
                  {"startMode.tooltip", "Play with Live, or wait for a Start cue."},
                  {"startMode.enabled", "true"},
                  {"routing.enabled", "false"},
                  {"queue.enabled", "false"},
                  {"sendNow.enabled", "false"},
                  {"output.enabled", "true"},
                  {"refreshPorts.enabled", "true"},
                  {"startNote", "Shared BSP transport: Start and Stop affect SEQ 1, SEQ 2 and DRUM together. Start "
                                "when cued waits for the shared green Start marker; locating or looping into the "
                                "region restarts at step 1."},
                  {"link.id", "1"},
                  {"link.enabled", "true"},
                  {"link.tooltip", "Each BSP row follows its own pattern cues."},
                  {"bspEditor", "Project draft: 3 patterns"},
                  {"importLengths.enabled", "true"},
                  {"bspLengths", "16 pattern lengths from the BSP"},
                  {"connection", "BSP shared output | ROUTE"},
                  {"preparation", "Patterns stay on the BSP. Each row's channel must match its receive channel. "
                                  "Pattern changes are sent at the cue; validate Wait to Load Pattern and Preset Link "
                                  "behavior."},
                  {"sync", "16 pattern lengths from the BSP"},
                  {"rest", "16 pattern lengths from the BSP"}}},
                {"absolute link the arrangements cannot honour",
                 [](auto& f)
                 {
                     // Mode 1 selects box id 2, as in the definition groups. The warning is set
                     // together with an output held elsewhere and must win; it is also the case
                     // that turns the compact line to the stop colour.
                     f.status.bspPatternLink = 1;
                     f.bspPatternLinkWarning = "SEQ 2 has no cue at bar 5.";
                     f.status.outputOwnedElsewhere = true;
                 },
                 {{"compact", "BSP linking blocked | SEQ 2 has no cue at bar 5."},
                  {"compact.colour", stopColour},
                  {"link.id", "2"},
                  {"link.tooltip", "A cue on any BSP row selects the same pattern number on all three."}}},
                {"the output held by another group",
                 [](auto& f)
                 {
                     // Combined with an unselected port, to show that the conflict over the output
                     // is reported before the missing port.
                     f.status.outputOwnedElsewhere = true;
                     f.status.hardwarePortStatus = DirectMidiOutput::unselected;
                 },
                 {{"compact", "BSP OUTPUT IN USE by another Quillmarch group / instance - choose a dedicated output"},
                  {"compact.colour", textColour}}},
                {"the output failed to open",
                 [](auto& f)
                 {
                     // Combined with a blocked group, to show that a port that failed to open is
                     // reported first. The text for the blocked group appears in the next case,
                     // where the port is ready.
                     f.status.hardwarePortStatus = DirectMidiOutput::unavailable;
                     f.status.clockGroupBlocked = true;
                 },
                 {{"compact", "BSP disconnected | Choose the regular BSP output in Connections"}}},
                {"a blocked group",
                 [](auto& f) { f.status.clockGroupBlocked = true; },
                 {{"compact", "BSP STOPPED / channel conflict or output failure. Stop Live, check three distinct "
                              "receive channels and reconnect."}}},
                {"playing, started",
                 [](auto& f)
                 {
                     // While playing, the start mode, the output, the link and the import of
                     // lengths are all locked. The text depends on transportStarted, not on the
                     // position alone.
                     playingAt(f, 8.0);
                     f.status.transportStarted = true;
                 },
                 {{"compact", "BSP Start/clock queued | Shared by all three sequencers"},
                  {"startMode.enabled", "false"},
                  {"output.enabled", "false"},
                  {"link.enabled", "false"},
                  {"importLengths.enabled", "false"}}},
                {"playing, waiting for the Start cue",
                 [](auto& f) { playingAt(f, 8.0); },
                 {{"compact", "BSP stopped / waiting for shared Start cue"}}},
                {"a transfer of the group runs",
                 [](auto& f) { f.status.bspTransferBusy = true; },
                 {{"output.enabled", "false"}, {"refreshPorts.enabled", "false"}, {"startMode.enabled", "true"}}},
                {"messages of the editor",
                 [](auto& f)
                 {
                     // The two messages are treated differently: this one replaces the draft
                     // summary, while configMessage is added below the lengths summary after a
                     // line break.
                     f.bspMessage = "Read SEQ 1 pattern 3 first.";
                     f.configMessage = "Imported 48 lengths.";
                 },
                 {{"bspEditor", "Read SEQ 1 pattern 3 first."},
                  {"bspLengths", "16 pattern lengths from the BSP\nImported 48 lengths."}}},
                {"relative link",
                 [](auto& f) { f.status.bspPatternLink = 2; },
                 {{"link.id", "3"}, {"link.tooltip", "Move all three BSP pattern numbers by the same amount."}}},
            },
            instrumentFamilyTexts);
    }
}

// The cases fix when hardwareStopEditable holds. A Rytm needs a direct route and a delayed start,
// an SQ-1 just the direct route, and a lane in a clock group neither. A software instrument is
// refused even with both flags set.
TEST(InstrumentStatusTexts, HardwareStopIsEditableOnDirectGroupTransportAndDelayedRytmLanes)
{
    // Two parts are all that the group case needs. The entry must stay declared before the case
    // table, whose profile points to it.
    const auto grouped = entryWith([](auto& e) { e.partCount = 2; });
    struct StopCase
    {
        const char* situation;
        InstrumentProfile profile;
        int index;
        // 0 stands for a lane outside any group; 3 is used for a BeatStep Pro row and 2 for the
        // two-part definition.
        int groupSize;
        bool direct;
        bool delayed;
        bool editable;
    };
    const StopCase cases[] = {
        {"Rytm direct, delayed", profileAt(rytm), rytm, 0, true, true, true},
        {"Rytm direct, with Live", profileAt(rytm), rytm, 0, true, false, false},
        {"Rytm via Live, delayed", profileAt(rytm), rytm, 0, false, true, false},
        {"SQ-1 direct", profileAt(sq1), sq1, 0, true, false, true},
        {"SQ-1 via Live", profileAt(sq1), sq1, 0, false, false, false},
        {"a BeatStep Pro row", profileAt(bspDrum), bspDrum, 3, false, false, true},
        {"a definition group", customProfile(grouped), customIndex, 2, false, false, true},
        {"a software instrument", profileAt(tr808), tr808, 0, true, true, false},
    };
    for (const auto& c : cases)
    {
        auto facts = factsOf(c.profile, c.index);
        facts.status.clockGroupSize = c.groupSize;
        facts.status.directRouting = c.direct;
        facts.status.delayedStart = c.delayed;
        EXPECT_EQ(hardwareStopEditable(facts), c.editable) << c.situation;
    }
}

// The port line appears on a secondary lane that plays through its own virtual port. The last four
// cases each give a reason for no line: lane 1, a direct route, a transport-only instrument and a
// clock group, although the port is ready in all of them.
TEST(InstrumentStatusTexts, SecondaryLanesOnTheirLanePortShowThePortLine)
{
    struct LineCase
    {
        const char* situation;
        int index;
        bool secondary;
        bool direct;
        int groupSize;
        // Any status other than ready that is tried here, unavailable as well as unselected, gives
        // the same "OUTPUT UNAVAILABLE" text.
        DirectMidiOutput::PortStatus portStatus;
        const char* line; // null for none
    };
    const LineCase cases[] = {
        {"TR-808 on lane 3, port open", tr808, true, false, 0, DirectMidiOutput::ready,
         "Roland Cloud TR-808 | Quillmarch AB12 Lane 3 | Port open; instrument response unverified"},
        {"TR-808 on lane 3, port gone", tr808, true, false, 0, DirectMidiOutput::unavailable,
         "Roland Cloud TR-808 | Quillmarch AB12 Lane 3 | OUTPUT UNAVAILABLE - reload instance"},
        {"Rytm via Live on lane 3", rytm, true, false, 0, DirectMidiOutput::unselected,
         "Elektron Analog Rytm | Quillmarch AB12 Lane 3 | OUTPUT UNAVAILABLE - reload instance"},
        {"TR-808 on lane 1", tr808, false, false, 0, DirectMidiOutput::ready, nullptr},
        {"Rytm direct on lane 3", rytm, true, true, 0, DirectMidiOutput::ready, nullptr},
        {"SQ-1 on lane 3", sq1, true, false, 0, DirectMidiOutput::ready, nullptr},
        {"a BeatStep Pro row on lane 3", bspSeq2, true, false, 3, DirectMidiOutput::ready, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.situation);
        auto facts = factsOf(profileAt(c.index), c.index);
        facts.secondaryLane = c.secondary;
        facts.status.directRouting = c.direct;
        facts.status.clockGroupSize = c.groupSize;
        // This is the lane's own virtual port. It is a different field from hardwarePortStatus,
        // which the tests of direct and grouped lanes set.
        facts.status.lanePortStatus = c.portStatus;
        // The message of the check for no line dereferences the optional. That is sound because a
        // message is evaluated on failure alone, and then the line has a value.
        const auto line = lanePortLine(facts);
        if (c.line == nullptr)
            EXPECT_FALSE(line.has_value()) << *line;
        else
            EXPECT_EQ(line.value_or("<none>"), c.line);
    }
}

// The tests above invent their facts; this one has instrumentStatusFacts collect them from lanes
// of a running plug-in rig and compares them with what the lanes themselves report.
TEST(InstrumentStatusTexts, FactsOfRealLanes)
{
    PluginRig rig;
    auto& master = *rig.master;
    // Two lanes come first so that the TR-808 gets index 2, which is lane 3 in the port name.
    master.addSingleLane(rytm);
    master.addSingleLane(rytm);
    const int eight = master.addSingleLane(tr808); // lane 3
    // The returned index is that of SEQ 1. The DRUM row is reached at seq1 + 2, and its status
    // reports a clock group of 3.
    const int seq1 = master.addLane(bspSeq1);
    auto& lane = rig.lane(eight);
    ASSERT_EQ(eight, 2);

    const auto facts = instrumentStatusFacts(lane, lane.status());
    EXPECT_TRUE(facts.secondaryLane);
    EXPECT_EQ(facts.lanePortName, lane.texts().lanePortName());
    EXPECT_TRUE(facts.lanePortName.endsWith("Lane 3")) << facts.lanePortName;
    // A real route line in place of the "ROUTE" marker: this lane goes through Live, while the
    // BeatStep Pro row below has no port chosen yet.
    EXPECT_EQ(facts.routingStatus, "Send through the Live track");
    EXPECT_EQ(facts.profile.name, "Roland Cloud TR-808");
    EXPECT_EQ(lanePortLine(facts),
              "Roland Cloud TR-808 | " + lane.texts().lanePortName() + " | Port open; instrument response unverified");
    // The first lane is the one that does not count as secondary.
    EXPECT_FALSE(instrumentStatusFacts(rig.lane(0), rig.lane(0).status()).secondaryLane);

    auto& drum = rig.lane(seq1 + 2);
    const auto row = instrumentStatusFacts(drum, drum.status());
    EXPECT_EQ(row.bspTimingSummary, drum.bsp().bspTimingSummary());
    EXPECT_EQ(row.bspDraftSummary, drum.bsp().bspDraftSummary());
    // Keeps the comparison above from passing merely because both summaries are empty.
    EXPECT_FALSE(row.bspTimingSummary.isEmpty());
    EXPECT_EQ(row.status.clockGroupSize, 3);
    EXPECT_EQ(row.routingStatus, "Choose a port to send cues");
}

// The applyChange overloads are tried on a label, a combo box and a button. In each, what the
// change sets must arrive and what it leaves unset must keep its earlier value.
TEST(InstrumentStatusTexts, ChangesReachTheControlsAndLeaveTheRestAlone)
{
    juce::Label label;
    // Text, tooltip and colour all get a known value first, so that a change that carries the text
    // alone can be seen to spare the other two.
    label.setText("Rytm text", juce::dontSendNotification);
    label.setTooltip("Rytm tip");
    label.setColour(juce::Label::textColourId, ui::textColour);
    LabelChange text;
    text.text = "SQ-1 output ready | Start Live to send clock and transport";
    applyChange(text, label);
    EXPECT_EQ(label.getText(), "SQ-1 output ready | Start Live to send clock and transport");
    EXPECT_EQ(label.getTooltip(), "Rytm tip");
    EXPECT_EQ(label.findColour(juce::Label::textColourId), ui::textColour);
    LabelChange colour;
    colour.colour = ui::stopColour;
    applyChange(colour, label);
    EXPECT_EQ(label.findColour(juce::Label::textColourId), ui::stopColour);

    juce::ComboBox box;
    box.addItem("Start with Ableton", 1);
    box.addItem("Start when cued", 2);
    box.setSelectedId(1, juce::dontSendNotification);
    int changes = 0;
    // Counts notifications. Selecting an id while the texts are refreshed must not look like a
    // choice made by the user, which would run the box's handler.
    box.onChange = [&] { ++changes; };
    ControlChange start;
    start.selectedId = 2;
    start.title = "Instrument start";
    start.enabled = false;
    applyChange(start, box);
    bool delivered = false; // a change notification would be delivered before this
    // A combo box may deliver its change through the message queue, so a count read at once would
    // prove little. This call is queued after any such message, and once it has run the count is
    // final.
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    ASSERT_TRUE(pumpUntil([&delivered] { return delivered; }));
    EXPECT_EQ(box.getSelectedId(), 2);
    EXPECT_EQ(box.getTitle(), "Instrument start");
    EXPECT_FALSE(box.isEnabled());
    EXPECT_EQ(changes, 0) << "selected without notification";
    EXPECT_TRUE(box.getTooltip().isEmpty());

    juce::TextButton button("Pattern library...");
    ButtonLook look;
    look.text = "BSP setup";
    look.textColour = juce::Colour(0xff9da3ab);
    applyChange(look, button);
    EXPECT_EQ(button.getButtonText(), "BSP setup");
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId), juce::Colour(0xff9da3ab));
    // Asks whether the button has a colour of its own. findColour would fall back to the look and
    // feel and return some colour even though none was set.
    EXPECT_FALSE(button.isColourSpecified(juce::TextButton::buttonColourId));
    // The same button takes a second kind of change. Disabling it must not undo the text it got
    // from the ButtonLook.
    ControlChange disabled;
    disabled.enabled = false;
    applyChange(disabled, button);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.getButtonText(), "BSP setup");
}

// The rule that lets family texts be layered: then() takes the later value where there is one and
// otherwise keeps the first.
TEST(InstrumentStatusTexts, ALaterChangeWinsOnlyWhereItSetsSomething)
{
    InstrumentStatusChange first;
    first.compactStatusLabel.text = "first";
    first.compactStatusLabel.tooltip = "first tip";
    first.outputBox.enabled = true;
    first.destinationButton.text = "first";
    InstrumentStatusChange later;
    later.compactStatusLabel.text = "later";
    // false is a value that was set, not a missing one, so it has to override the earlier true. A
    // merge that tested the flag itself instead of its presence would lose it.
    later.outputBox.enabled = false;
    later.bspEditorStatus = "later";

    // The five expected entries cover the possible origins: set in both, set in the first alone
    // ("first tip" and the button text) and set in the later alone (the editor status).
    const auto merged = first.then(later);
    expectChange(merged, {{"compact", "later"},
                          {"compact.tooltip", "first tip"},
                          {"output.enabled", "false"},
                          {"destination", "first"},
                          {"bspEditor", "later"}});
}

} // namespace kestrova::tamberlin::test::instrument_status_texts_test
