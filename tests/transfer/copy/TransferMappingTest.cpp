/*
 * Pins down how copied drum tracks are named, listed, paired and checked before any notes move.
 * Track lists come from the fixed Rytm set, a BSP drum map or a Live rack reply; their roles and
 * notes then drive the default mapping, the warnings about inexact pairs and the final mapping
 * check. A mapping is a vector with one entry per source track, holding a destination index or -1
 * for a skipped track, and the mapping tests depend on that form. Expected texts are compared in
 * full, so a change of wording in the tested code has to be repeated here.
 */
#include "transfer/copy/TransferMapping.h"

#include "transfer/copy/TransferSources.h"

#include "tests/support/BspProjectFixture.h"
#include "tests/support/ErrorText.h"
#include "tests/transfer/copy/TransferFixtures.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::transfer_mapping_test
{
namespace
{

// Lower case, upper case, spaces, hyphens and underscores must not matter to the search. A name
// without a known word gives an empty role, and so do "BD", a bare "Cymbal" and "Floor Tom", which
// are too vague for a role in this scheme.
TEST(TransferDrumRoles, NameForms)
{
    // Names holding two known words fix the order of the rules: "Snare Rim" and "Snare Tom" give
    // snare, "Cowbell Hat" gives cowbell, and "Open Hat Kick" stays a hat. Qualifiers split a
    // family, so "Conga Hi" is conga-high while "Conga" alone falls to conga-low. Moving a rule in
    // the search would change these rows first.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Kick 808", "kick"},
        {"Bass Drum", "kick"},
        {"BASSDRUM_02", "kick"},
        {"Side Stick", "rim"},
        {"Rimshot", "rim"},
        {"Snare Rim", "snare"},
        {"Hi-Hat Open", "hat-open"},
        {"Closed Hat", "hat-closed"},
        {"Hi-Hat", ""},
        {"Hat Kick", ""}, // a plain hat ends the search without a role
        {"Open Hat Kick", "hat-open"},
        {"Conga Hi", "conga-high"},
        {"Conga", "conga-low"},
        {"Cowbell Hat", "cowbell"},
        {"Cabasa", "cabasa"},
        {"Shaker", "shaker"},
        {"Tamb 1", "tambourine"},
        {"Tambourine", "tambourine"},
        {"Clap", "clap"},
        {"Crash Cymbal", "crash"},
        {"Ride Bell", "ride"},
        {"Bass Tom", "tom-bass"},
        {"Low Tom", "tom-low"},
        {"Mid Tom", "tom-mid"},
        {"Hi Tom", "tom-high"},
        {"Floor Tom", ""},
        {"Snare Tom", "snare"},
        {"Cymbal", ""},
        {"BD", ""},
        {"", ""},
    };

    for (const auto& [name, role] : cases)
        EXPECT_EQ(drumRoleFromName(name), role) << name;

    // Only a to z and 0 to 9 are kept: letters with accents are left out, not folded.
    EXPECT_EQ(drumRoleFromName(juce::String::fromUTF8("K\xc3\xaf"
                                                      "ck")),
              "");
    // Dropping the accented letter leaves "snre", which no longer contains "snare", so the role is
    // empty.
    EXPECT_EQ(drumRoleFromName(juce::String::fromUTF8("Sn\xc3\xa4"
                                                      "re")),
              "");
    // Here the dropped letter stands outside the word: "lectrokick" remains and still contains
    // "kick".
    EXPECT_EQ(drumRoleFromName(juce::String::fromUTF8("\xc3\x89lectro Kick")), "kick");
}

// Names as long as a whole reply: the words are found wherever they stand, also when the
// characters left out split them or the words of earlier rules come after them.
TEST(TransferDrumRoles, LongNames)
{
    // Of the 17 characters, 12 survive the filter as "layer07ghost". Neither one copy nor the seam
    // between two copies spells a drum word, so a role found in the long names comes from the text
    // added around the run.
    const juce::String filler = "Layer 07 - Ghost/";
    const auto repeated = [](const juce::String& text, int times) { return juce::String::repeatedString(text, times); };
    const auto run = repeated(filler, 3500); // about 60,000 characters

    // "Kick" wins over a "Snare" that stands some 59,500 characters earlier, because the order of
    // the rules decides and not the position in the name. Likewise "Tom" and "Hi" combine to
    // tom-high across the whole run, and the hyphens in "S-n-a-r-e" vanish before the search.
    const std::vector<std::pair<juce::String, const char*>> cases{
        {run, ""},
        {run + "Hi-Hat Open", "hat-open"},
        {"Snare " + run + "Kick", "kick"},
        {run + "S-n-a-r-e", "snare"},
        {run + juce::String::fromUTF8("Sn\xc3\xa4re"), ""},
        {"Tom" + run + "Hi", "tom-high"},
        {repeated("x", 59999) + "Cowbell" + repeated("y", 59999), "cowbell"},
        {repeated(juce::String::fromUTF8("\xc3\xa9-"), 30000) + "RIDE", "ride"},
    };

    // Only the last 40 characters go into the failure message, since a full name would flood the
    // log. Each name here is far longer than 40, so the start index stays positive.
    for (const auto& [name, role] : cases)
        EXPECT_EQ(drumRoleFromName(name), role) << name.substring(name.length() - 40);
}

// A label is built from up to three parts: the track's own label, a sound, and the note number in
// brackets.
TEST(TransferTrackLabels, SoundAndNote)
{
    // The role supplies the sound when there is one, with "unknown" and "empty" spelled out as
    // phrases. Without a role the GM name of the note is used if the code has one: 44 gives "GM
    // Pedal hat", while 60 and 0 add nothing. The bracket is dropped only for the note -1, so note
    // 0 still shows as "(note 0)".
    const std::vector<std::pair<TransferTrack, const char*>> cases{
        {rytmTransferTracks()[0], "BD / kick (note 36)"},
        {{"midi-36", "MIDI note 36", 36, ""}, "MIDI note 36 / GM Kick (note 36)"},
        {{"bsp-drum-0", "Drum 1", 60, ""}, "Drum 1 (note 60)"},
        {{"x", "Alone", -1, ""}, "Alone"},
        {{"x", "Pad", 36, "unknown"}, "Pad / Unrecognized sound (note 36)"},
        {{"x", "Pad", 38, "empty"}, "Pad / Empty pad (note 38)"},
        {{"x", "Pad", -1, "snare"}, "Pad / snare"},
        {{"x", "Drum 9", 44, ""}, "Drum 9 / GM Pedal hat (note 44)"},
        {{"x", "Drum 3", 0, ""}, "Drum 3 (note 0)"},
    };

    for (const auto& [track, label] : cases)
        EXPECT_EQ(transferTrackLabel(track), label) << track.label;
}

// Other tests use these positions as plain indices, such as 8 for CH, so the order of the list is
// part of what is checked and not just its contents.
TEST(TransferTrackLists, RytmTracks)
{
    const auto tracks = rytmTransferTracks();
    ASSERT_EQ(tracks.size(), 12u);
    // The three arrays run in parallel: index 2 is RS with note 37 and role rim. Notes do not rise
    // with the index, as SD has 38 and RS after it 37, so an index cannot be worked out from a
    // note.
    const char* labels[] = {"BD", "SD", "RS", "CP", "BT", "LT", "MT", "HT", "CH", "OH", "CY", "CB"};
    const int notes[] = {36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 56};
    const char* roles[] = {"kick",    "snare",    "rim",        "clap",     "tom-bass", "tom-low",
                           "tom-mid", "tom-high", "hat-closed", "hat-open", "crash",    "cowbell"};

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        EXPECT_EQ(tracks[i].id, "rytm-" + juce::String(static_cast<int>(i)));
        EXPECT_EQ(tracks[i].label, labels[i]);
        EXPECT_EQ(tracks[i].note, notes[i]);
        EXPECT_EQ(tracks[i].role, roles[i]);
    }
}

// Notes must come from the drum map stored in the project, while ids count from 0 and labels from
// 1: the last track is "bsp-drum-15" and "Drum 16".
TEST(TransferTrackLists, BspTracksFromTheDrumMap)
{
    // Two entries are moved off their defaults so that a list made from the defaults alone would
    // fail. The value -1 means a drum without a note and has to pass through unchanged.
    auto notes = defaultDrumNotes();
    notes[0] = 60;
    notes[15] = -1;
    const auto tracks = bspTransferTracks(drumSlotDraft(3, {}, notes));
    ASSERT_EQ(tracks.size(), 16u);
    EXPECT_EQ(tracks[0].id, "bsp-drum-0");
    EXPECT_EQ(tracks[0].label, "Drum 1");
    EXPECT_EQ(tracks[0].note, 60);
    EXPECT_EQ(tracks[1].note, 37);
    EXPECT_EQ(tracks[15].id, "bsp-drum-15");
    EXPECT_EQ(tracks[15].label, "Drum 16");
    EXPECT_EQ(tracks[15].note, -1);
    // BSP drums carry no role, which is why mapping onto them goes by note and why their labels
    // fall back to GM names.
    for (const auto& track : tracks)
        EXPECT_TRUE(track.role.isEmpty());

    // A whole MCC project, trailing commas and all.
    const auto projectText = mccText(fullBspMembers());
    // The string view only borrows the text, so the text is held in a named variable that outlives
    // the import.
    const auto project = BspProjectDraft::import(std::string_view(projectText), "song.beatsteppro");
    const auto projectTracks = bspTransferTracks(project);
    // The project's map is the plain run from 36 to 51, one note per drum in order.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projectTracks[static_cast<size_t>(i)].note, 36 + i);
}

// Two kinds of trouble are treated differently: a missing or non-integer entry quietly takes the
// default note of its drum, whereas an integer outside the allowed range stops the listing with an
// error.
TEST(TransferTrackLists, BspTracksWithoutOrWithBadNotes)
{
    // The map is a shared dynamic object, so the edits below act on the same object that is later
    // handed to the preview.
    auto map = drumMapOf(defaultDrumNotes());
    map.getDynamicObject()->removeProperty("112_3");
    map.getDynamicObject()->setProperty("113_3", 37.5); // not an integer: the default note
    const auto tracks = bspTransferTracks(bsp::previewDrum(0, map));
    // Both damaged entries come back as the defaults 36 and 37, and the untouched third drum shows
    // that they do not disturb their neighbours.
    EXPECT_EQ(tracks[0].note, 36);
    EXPECT_EQ(tracks[1].note, 37);
    EXPECT_EQ(tracks[2].note, 38);

    // The values lie just outside or far outside -1 to 127: 130 is above the MIDI range, -2 is
    // below the marker for no note, and the last one does not even fit in a 32-bit integer.
    for (const juce::var& bad : {juce::var(130), juce::var(-2), juce::var(juce::int64(99999999999))})
    {
        // A new map for each value keeps one bad entry from remaining in the next round.
        auto badMap = drumMapOf(defaultDrumNotes());
        badMap.getDynamicObject()->setProperty("120_3", bad);
        // Building the draft outside the error helper shows that the preview itself accepts the
        // value and that the refusal comes from listing the tracks.
        const auto draft = bsp::previewDrum(0, badMap);
        EXPECT_EQ(errorOf([&] { (void)bspTransferTracks(draft); }), "Invalid BSP drum MIDI note assignment.")
            << bad.toString();
    }
}

// Only "r1" and "r3" are usable. "r2" has no snapshot, the third rack has an empty id, and the
// last element is no object at all. Two pads of "r1" share note 36, to settle which one wins.
constexpr const char* racksReply = R"({"kits": [
    {"id": "r1", "name": "808 Kit", "track": "t1", "track_name": "Drums", "snapshot": "s1",
     "pads": [{"note": 36, "name": "Kick A"}, {"note": 36, "name": "Kick B"}, {"note": 38, "name": "Thing"},
              {"note": 42, "name": "Hi-Hat Closed"}]},
    {"id": "r2", "name": "No stamp", "track": "t2", "track_name": "Perc", "pads": []},
    {"id": "", "name": "No id", "track": "t2", "track_name": "Perc", "snapshot": "s0"},
    {"id": "r3", "name": "Bare", "track": "t3", "track_name": "Keys", "snapshot": "s3"},
    "not a rack"]})";

// Each usable rack yields a full copy of the destination tracks, relabelled with the pads that sit
// on their notes.
TEST(TransferKitChoices, UsableRacksWithTheirPads)
{
    // Three Rytm tracks on notes 36, 38 and 42 find pads in the first rack. The fourth has no
    // note, so no pad can belong to it.
    const std::vector<TransferTrack> tracks{rytmTransferTracks()[0], rytmTransferTracks()[1], rytmTransferTracks()[8],
                                            trackOf("x", -1, "", "None")};
    const auto choices = liveDrumKitChoices(tracks, replyData(racksReply));
    ASSERT_EQ(choices.size(), 2u);

    EXPECT_EQ(choices[0].id, "r1");
    EXPECT_EQ(choices[0].label, "Drums / 808 Kit");
    EXPECT_EQ(choices[0].snapshot, "s1");
    ASSERT_EQ(choices[0].tracks.size(), 4u);
    // The first pad on a note wins, hence "Kick A" for 36. A pad whose name gives no role becomes
    // "unknown" even though SD itself is a snare: the sound in the rack counts, not the role the
    // track had. A track without a pad becomes "empty".
    const std::vector<std::pair<const char*, const char*>> first{{"BD / Kick A", "kick"},
                                                                 {"SD / Thing", "unknown"},
                                                                 {"CH / Hi-Hat Closed", "hat-closed"},
                                                                 {"None / Empty Live pad", "empty"}};
    // Label and role change, but id and note stay those of the destination track, so the index in
    // a mapping keeps its meaning.
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(choices[0].tracks[i].label, first[i].first);
        EXPECT_EQ(choices[0].tracks[i].role, first[i].second);
        EXPECT_EQ(choices[0].tracks[i].id, tracks[i].id);
        EXPECT_EQ(choices[0].tracks[i].note, tracks[i].note);
    }

    // A rack without pads supplies only empty pads.
    EXPECT_EQ(choices[1].id, "r3");
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        EXPECT_EQ(choices[1].tracks[i].label, tracks[i].label + " / Empty Live pad");
        EXPECT_EQ(choices[1].tracks[i].role, "empty");
    }

    // A reply without kits, or with kits that are not an array, gives an empty list and no error.
    EXPECT_TRUE(liveDrumKitChoices(tracks, replyData("{}")).empty());
    EXPECT_TRUE(liveDrumKitChoices(tracks, replyData(R"({"kits": {"id": "r1"}})")).empty());
}

// The result counts from 1 within the usable racks, and 0 means that no rack is clearly the right
// one.
TEST(TransferKitChoices, PreferredKit)
{
    struct Case
    {
        const char* what;
        const char* data;
        const char* trackId;
        const char* input;
        // Position in the filtered list, not in the raw reply.
        int expected;
    };

    // The lane's track is tried first. One usable rack there is chosen, several give 0 at once,
    // and only with none does the input name decide. For that, a rack needs the same input,
    // compared without regard to case, and monitoring 0, or 1 while armed. Again just one may
    // qualify. In the row with unusable racks, the first two entries are dropped, "b" becomes 1
    // and "c" becomes 2.
    const std::vector<Case> cases{
        {"no kits", "{}", "t1", "BSP", 0},
        {"empty kits", R"({"kits": []})", "t1", "BSP", 0},
        {"one rack on the lane's track",
         R"({"kits": [{"id": "a", "snapshot": "s", "track": "t2"}, {"id": "b", "snapshot": "s", "track": "t1"}]})",
         "t1", "", 2},
        {"two racks on the lane's track do not fall back to the input",
         R"({"kits": [{"id": "a", "snapshot": "s", "track": "t1", "monitoring": 0, "input_type": "BSP"},
                      {"id": "b", "snapshot": "s", "track": "t1"}]})",
         "t1", "BSP", 0},
        {"an unusable rack before the chosen one does not shift it",
         R"({"kits": [{"id": "a", "track": "t1"}, {"id": "", "snapshot": "s", "track": "t1"},
                      {"id": "b", "snapshot": "s", "track": "t2"}, {"id": "c", "snapshot": "s", "track": "t1"}]})",
         "t1", "", 2},
        {"no rack on the lane's track goes on to the input",
         R"({"kits": [{"id": "a", "snapshot": "s", "track": "t2", "monitoring": 0, "input_type": "beatstep pro"}]})",
         "t9", "BeatStep Pro", 1},
        {"one monitored rack whose input matches",
         R"({"kits": [{"id": "a", "snapshot": "s", "monitoring": 0, "input_type": "Other"},
                      {"snapshot": "s", "monitoring": 0, "input_type": "BSP"},
                      {"id": "b", "snapshot": "s", "monitoring": 0, "input_type": "bsp"}]})",
         "", "BSP", 2},
        {"auto monitoring counts only while armed",
         R"({"kits": [{"id": "a", "snapshot": "s", "monitoring": 1, "armed": false, "input_type": "BSP"},
                      {"id": "b", "snapshot": "s", "monitoring": 1, "armed": true, "input_type": "BSP"}]})",
         "", "BSP", 2},
        {"monitoring off is not eligible",
         R"({"kits": [{"id": "a", "snapshot": "s", "monitoring": 2, "input_type": "BSP"}]})", "", "BSP", 0},
        {"a monitored rack not armed alone",
         R"({"kits": [{"id": "a", "snapshot": "s", "monitoring": 1, "armed": false, "input_type": "BSP"}]})", "", "BSP",
         0},
        {"two eligible racks",
         R"({"kits": [{"id": "a", "snapshot": "s", "monitoring": 0, "input_type": "BSP"},
                      {"id": "b", "snapshot": "s", "monitoring": 1, "armed": true, "input_type": "BSP"}]})",
         "", "BSP", 0},
        {"no input name", R"({"kits": [{"id": "a", "snapshot": "s", "monitoring": 0, "input_type": ""}]})", "", "", 0},
    };

    for (const auto& c : cases)
    {
        const auto data = replyData(c.data);
        const auto position = preferredLiveDrumKit(data, c.trackId, c.input);
        EXPECT_EQ(position, c.expected) << c.what;

        // The position names the entry of the kit choices the copy window offers.
        if (position > 0)
        {
            // Both functions have to filter racks alike. If one of them counted an entry that the
            // other drops, the position would point at the wrong rack.
            const auto choices = liveDrumKitChoices(rytmTransferTracks(), data);
            ASSERT_LE(static_cast<size_t>(position), choices.size()) << c.what;
            const auto* kits = data["kits"].getArray();
            // This recounts the usable racks by hand. The increment comes last in the condition,
            // so it runs only for entries with both id and snapshot. With unusable entries 0 and 1
            // and position 2, entry 2 raises the count to 1 and entry 3 to 2, so raw becomes 3.
            int raw = 0;
            for (int i = 0, usable = 0; i < kits->size(); ++i)
                if ((*kits)[i]["id"].toString().isNotEmpty() && (*kits)[i]["snapshot"].toString().isNotEmpty() &&
                    ++usable == position)
                    raw = i;
            EXPECT_EQ(choices[static_cast<size_t>(position - 1)].id, (*kits)[raw]["id"].toString()) << c.what;
        }
    }

    // The filtered position in the example with an unusable rack first is that of rack "c".
    const auto data = replyData(cases[4].data);
    // The row is picked by its index in the table, so inserting a row above it changes which reply
    // is read here.
    EXPECT_EQ(liveDrumKitChoices(rytmTransferTracks(), data)[1].id, "c");
}

// Gives each of the 12 tracks one hit, a sixteenth apart, the last at 2.75 and so inside the loop.
// With hits everywhere, no track is put off to the second sweep of the default mapping.
TransferPattern rytmPattern()
{
    auto pattern = patternOn(rytmTransferTracks());
    for (int track = 0; track < 12; ++track)
        addHit(pattern, track, 0.25 * track);
    return pattern;
}

// Source and destination share ids, roles and notes, so each track meets itself and there is
// nothing to warn about.
TEST(TransferDefaultMapping, RytmOntoRytmIsTheIdentity)
{
    const auto mapping = defaultTransferMapping(rytmPattern(), rytmTransferTracks());
    EXPECT_EQ(mapping, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(transferMappingWarnings(rytmPattern(), rytmTransferTracks(), mapping).isEmpty());
}

TEST(TransferDefaultMapping, RytmOntoBspDrumNotes)
{
    // The destination has no roles and covers notes 36 to 51 in order, so a matching note n lands
    // on index n - 36: SD with 38 goes to 2 and CY with 49 to 13.
    const auto destination = bspTransferTracks(drumSlotDraft(0));
    const auto pattern = rytmPattern();
    const auto mapping = defaultTransferMapping(pattern, destination);
    // BD 36, SD 38, RS 37, CP 39, BT 41, LT 43, MT 45, HT 47, CH 42, OH 46, CY 49 by note; CB (56)
    // finds no drum and takes the first one left (Drum 5, note 40).
    EXPECT_EQ(mapping, (std::vector<int>{0, 2, 1, 3, 5, 7, 9, 11, 6, 10, 13, 4}));
    // Only CB is reported, as the other eleven tracks found their exact note. The text speaks of a
    // GM note and not of the role cowbell because the destination track has no role to compare
    // with.
    EXPECT_EQ(transferMappingWarnings(pattern, destination, mapping),
              "\nMapping differences:\nCB: GM note 56 has no exact match; included on Drum 5 / GM Electric snare (note "
              "40). Review this "
              "assignment.");
}

// Every row isolates one preference of the matching, with destinations arranged so that a weaker
// rule would give another index.
TEST(TransferDefaultMapping, PassesAndSweeps)
{
    struct Case
    {
        const char* what;
        TransferPattern pattern;
        std::vector<TransferTrack> destination;
        // One entry per source track; -1 marks a track that got no destination.
        std::vector<int> expected;
    };

    // Two destinations for four tracks. The tracks with hits, b and d, take them in order, and a
    // and c are left at -1 although a comes first in the list.
    auto scarce = patternOn({trackOf("a", -1), trackOf("b", -1), trackOf("c", -1), trackOf("d", -1)});
    addHit(scarce, 1, 0.0);
    addHit(scarce, 3, 1.0);

    // After a has taken the first destination, b gets the remaining one in the second sweep
    // despite having no hits, and c finds nothing left.
    auto secondSweep = patternOn({trackOf("a", -1), trackOf("b", -1), trackOf("c", -1)});
    addHit(secondSweep, 0, 0.0);

    // The patterns from here on hold a track but no hit, which is still valid; their single track
    // is placed in the second sweep.
    auto roleAndNote = patternOn({trackOf("k", 36, "kick")});
    auto roleOnly = patternOn({trackOf("k", 60, "kick")});
    auto noteWithRole = patternOn({trackOf("k", 36, "kick")});
    // No destination has this very role. The first free tom in list order is taken, here tom-high,
    // although tom-mid stands nearer in pitch.
    auto tom = patternOn({trackOf("x", -1, "tom-low")});
    auto plain = patternOn({trackOf("p", -1)});
    // The id points to SD while role and note point to BD, so the result tells which of them is
    // asked first.
    auto sameIdFirst = patternOn({trackOf("rytm-1", 36, "kick")});

    // A destination is used at most once. The last resort ignores roles, so a plain track may land
    // on a tom; with an empty destination list each entry stays -1.
    const std::vector<Case> cases{
        {"tracks with hits first, the others skipped", scarce, {trackOf("x", -1), trackOf("y", -1)}, {-1, 0, -1, 1}},
        {"tracks without hits in a second sweep", secondSweep, {trackOf("x", -1), trackOf("y", -1)}, {0, 1, -1}},
        {"same role on the same note before the first same role",
         roleAndNote,
         {trackOf("a", 35, "kick"), trackOf("b", 36, "kick")},
         {1}},
        {"same role on another note", roleOnly, {trackOf("a", 38, "snare"), trackOf("b", 36, "kick")}, {1}},
        {"by note only onto tracks without a role when the source has one",
         noteWithRole,
         {trackOf("a", 36, "snare"), trackOf("b", 36)},
         {1}},
        {"a tom goes to the first free tom",
         tom,
         {trackOf("a", -1, "kick"), trackOf("b", -1, "tom-high"), trackOf("c", -1, "tom-mid")},
         {1}},
        {"anything else to the first free track", plain, {trackOf("a", -1, "tom-high"), trackOf("b", -1)}, {0}},
        {"the same id before the same role", sameIdFirst, rytmTransferTracks(), {1}},
        {"no destination", plain, {}, {-1}},
    };

    for (const auto& c : cases)
        EXPECT_EQ(defaultTransferMapping(c.pattern, c.destination), c.expected) << c.what;
}

TEST(TransferDefaultMapping, RytmMapClipMatchesByRole)
{
    // A clip in the Rytm note map, as the bridge delivers it.
    const auto pattern = transferFromLive(
        replyData(R"({"name": "Rytm map", "duration": 4, "notes": [[0, 0, 0.25, 100], [1, 1, 0.25, 100]]})"));
    // Pitches 0 and 1 match no Rytm track by note, since those begin at 36. They are matched as
    // the kick and snare of the Rytm note map, which gives indices 0 and 1.
    const auto mapping = defaultTransferMapping(pattern, rytmTransferTracks());
    EXPECT_EQ(mapping, (std::vector<int>{0, 1}));
    EXPECT_TRUE(transferMappingWarnings(pattern, rytmTransferTracks(), mapping).isEmpty());

    // Its tracks are compared as the Rytm tracks they stand for, under their own labels.
    EXPECT_EQ(transferMappingWarnings(pattern, rytmTransferTracks(), {2, -1}),
              "\nMapping differences:\nMIDI note 0: kick has no exact match; included on RS / rim (note 37). Review "
              "this assignment.");
}

// The mapping validates the pattern before it looks for partners, so the caller receives the
// pattern's own refusal.
TEST(TransferDefaultMapping, RefusesAnInvalidPattern)
{
    auto pattern = rytmPattern();
    pattern.length = 0.0;
    EXPECT_EQ(errorOf([&] { (void)defaultTransferMapping(pattern, rytmTransferTracks()); }),
              "Use a pattern of up to 128 quarter notes.");
}

TEST(TransferMappingWarnings, Table)
{
    // One source track has a role and the other only a note, because a role is compared when both
    // sides have one and the note otherwise.
    const auto pattern = patternOn({trackOf("k", 36, "kick", "BD"), trackOf("n", 40, "", "Drum 5")});
    const std::vector<TransferTrack> destination{trackOf("s", 38, "snare", "SD"), trackOf("g", 41, "", "Drum 6"),
                                                 trackOf("k2", 60, "kick", "Kick")};

    struct Case
    {
        std::vector<int> mapping;
        const char* expected;
    };

    // Kick onto kick is quiet even though the notes 36 and 60 differ. Kick onto snare is reported
    // by role, and kick onto a drum without a role by note, 36 against 41. Entries of -1 or out of
    // range produce no line; refusing a bad index is left to the mapping check.
    const std::vector<Case> cases{
        {{-1, -1}, ""},
        {{2, -1}, ""}, // same role on another note
        {{0, -1},
         "\nMapping differences:\nBD: kick has no exact match; included on SD / snare (note 38). Review this "
         "assignment."},
        {{1, 0},
         "\nMapping differences:\nBD: GM note 36 has no exact match; included on Drum 6 / GM Low floor tom (note 41). "
         "Review this assignment.\nDrum 5: GM note 40 has no exact match; included on SD / snare (note 38). Review "
         "this assignment."},
        {{3, -2}, ""}, // out of range
    };

    for (const auto& c : cases)
        EXPECT_EQ(transferMappingWarnings(pattern, destination, c.mapping), c.expected);
}

TEST(TransferMappingCheck, RefusalsAndReport)
{
    // Three hits on the second track and one on the first make the copied and skipped counts
    // differ, so swapping them would show.
    auto pattern = patternOn({trackOf("a", 36), trackOf("b", 38)});
    pattern.warnings.add("Accents become fixed note data; native behavior is not reproduced (2 found).");
    addHit(pattern, 1, 0.0);
    addHit(pattern, 1, 1.0);
    addHit(pattern, 1, 2.0);
    addHit(pattern, 0, 3.0);

    // With 12 destinations the valid entries run from -1 to 11, and the vector must have exactly
    // one entry for each of the two source tracks.
    const std::vector<std::pair<std::vector<int>, const char*>> cases{
        {{0, -1}, "(no error)"},
        {{0}, "Track mapping is incomplete."},
        {{0, 1, 2}, "Track mapping is incomplete."},
        {{0, 12}, "Invalid destination track mapping."},
        {{-2, 0}, "Invalid destination track mapping."},
        {{11, -1}, "(no error)"},
    };

    // The init capture gives the lambda a real reference, since C++17 does not let a lambda
    // capture a structured binding directly.
    for (const auto& [mapping, expected] : cases)
        EXPECT_EQ(errorOf([&, &mapping = mapping] { validateMapping(pattern, mapping, 12); }), expected);

    // The mapping is too short as well, yet the note error comes out: the pattern is validated
    // before the mapping.
    auto invalid = pattern;
    invalid.notes[0].velocity = 0;
    EXPECT_EQ(errorOf([&] { validateMapping(invalid, {0}, 12); }), "Invalid source note.");

    // The second track is skipped, so its three hits count as skipped and one is copied. Rounding
    // and length changes stay 0 at this stage. The pattern's own warnings precede the one about
    // skipped tracks.
    const auto report = reportFor(pattern, {0, -1});
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.skipped, 3);
    EXPECT_EQ(report.quantized, 0);
    EXPECT_EQ(report.lengthsAdjusted, 0);
    EXPECT_EQ(report.warnings,
              juce::StringArray({"Accents become fixed note data; native behavior is not reproduced (2 found).",
                                 "3 hits on skipped tracks will be omitted."}));
    // With both tracks mapped the warning about skipped hits is absent, and only the one carried
    // by the pattern remains.
    EXPECT_EQ(reportFor(pattern, {0, 1}).warnings.size(), 1);
}

} // namespace
} // namespace kestrova::tamberlin::test::transfer_mapping_test
