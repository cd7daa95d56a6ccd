/*
 * Decides which destination track receives each source track's hits, and builds the track lists,
 * labels, warnings and counts around that decision. defaultTransferMapping proposes a mapping and
 * transferMappingWarnings words its mismatches; both see a source through effectiveSounds, so they
 * judge it by the same roles and notes. liveDrumKitChoices and preferredLiveDrumKit both count
 * racks through usableRacks, which keeps a preselected position in step with the list. A mapping
 * has to pass validateMapping before reportFor, which indexes it unchecked. The only shared data
 * is the constant Rytm table.
 */
#include "transfer/copy/TransferMapping.h"

#include "platform/Json.h"

#include "transfer/bsp/BspDraftNumbers.h"
#include "transfer/bsp/BspProtocol.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin
{
namespace
{

struct RytmTrackRow
{
    const char* label;
    int note;
    const char* role;
};

// The position in this table is the track's identity: rytmTransferTracks turns it into the
// "rytm-<i>" id, and effectiveSounds looks up notes 0..11 by it. Reordering rows would change
// both.
constexpr std::array<RytmTrackRow, 12> rytmTracks{{{"BD", 36, "kick"},
                                                   {"SD", 38, "snare"},
                                                   {"RS", 37, "rim"},
                                                   {"CP", 39, "clap"},
                                                   {"BT", 41, "tom-bass"},
                                                   {"LT", 43, "tom-low"},
                                                   {"MT", 45, "tom-mid"},
                                                   {"HT", 47, "tom-high"},
                                                   {"CH", 42, "hat-closed"},
                                                   {"OH", 46, "hat-open"},
                                                   {"CY", 49, "crash"},
                                                   {"CB", 56, "cowbell"}}};

// The General MIDI drum names the labels use; other notes have none.
juce::String generalMidiDrumName(int note)
{
    switch (note)
    {
    case 35:
        return "Acoustic kick";
    case 36:
        return "Kick";
    case 37:
        return "Side stick";
    case 38:
        return "Snare";
    case 39:
        return "Clap";
    case 40:
        return "Electric snare";
    case 41:
        return "Low floor tom";
    case 42:
        return "Closed hat";
    case 43:
        return "High floor tom";
    case 44:
        return "Pedal hat";
    case 45:
        return "Low tom";
    case 46:
        return "Open hat";
    case 47:
        return "Low-mid tom";
    case 48:
        return "High-mid tom";
    case 49:
        return "Crash";
    case 50:
        return "High tom";
    case 51:
        return "Ride";
    case 56:
        return "Cowbell";
    default:
        return {};
    }
}

bool isUsableRack(const juce::var& rack)
{
    // A rack entry that is not an object yields empty strings here, so it is dropped instead of
    // raising an error.
    return rack["id"].toString().isNotEmpty() && rack["snapshot"].toString().isNotEmpty();
}

// The racks of a "drum_maps" reply's data that the copy window offers, in the reply's order.
std::vector<juce::var> usableRacks(const juce::var& data)
{
    std::vector<juce::var> racks;

    if (const auto* kits = data["kits"].getArray())
        for (const auto& rack : *kits)
            if (isUsableRack(rack))
                racks.push_back(rack);

    return racks;
}

// A Live clip written in the Rytm note map: every track a "midi-" track on note 0..11.
bool isRytmMapSource(const TransferPattern& pattern)
{
    // One track outside the map decides for the whole clip: with "midi-0" and "midi-36" present,
    // neither is read as a Rytm track. An empty track list counts as a match, which has no effect
    // because there is nothing to translate.
    for (const auto& track : pattern.tracks)
        if (!track.id.startsWith("midi-") || track.note < 0 || track.note > 11)
            return false;

    return true;
}

// The role and note a source track is matched and compared by.
struct Effective
{
    juce::String role;
    int note = -1;
};

std::vector<Effective> effectiveSounds(const TransferPattern& pattern)
{
    const bool rytmMap = isRytmMapSource(pattern);
    std::vector<Effective> sounds;
    sounds.reserve(pattern.tracks.size());

    for (const auto& track : pattern.tracks)
    {
        if (rytmMap)
        {
            // isRytmMapSource has checked that the note is 0..11, so the index stays inside the
            // table. Note 8 becomes "hat-closed" on note 42.
            const auto& row = rytmTracks[static_cast<size_t>(track.note)];
            sounds.push_back({row.role, row.note});
        }
        else
        {
            sounds.push_back({track.role, track.note});
        }
    }

    return sounds;
}

} // namespace

std::vector<TransferTrack> rytmTransferTracks()
{
    std::vector<TransferTrack> tracks;
    tracks.reserve(rytmTracks.size());

    for (size_t i = 0; i < rytmTracks.size(); ++i)
        tracks.push_back(
            {"rytm-" + juce::String(static_cast<int>(i)), rytmTracks[i].label, rytmTracks[i].note, rytmTracks[i].role});

    return tracks;
}

std::vector<TransferTrack> bspTransferTracks(const BspProjectDraft& draft)
{
    std::vector<TransferTrack> tracks;
    tracks.reserve(bsp::drumTrackCount);

    for (int i = 0; i < bsp::drumTrackCount; ++i)
    {
        // A track the project does not assign falls back to consecutive notes, so the first is on
        // 36 and the sixteenth on 51.
        const auto note = bspProjectInteger(draft, bsp::settingKey(112 + i, bsp::drumMapGroup)).value_or(36 + i);

        if (note < -1 || note > 127)
            throw std::runtime_error("Invalid BSP drum MIDI note assignment.");

        // The role stays empty, so the automatic mapping can pair these tracks by id or note, but
        // not by role.
        tracks.push_back({"bsp-drum-" + juce::String(i), "Drum " + juce::String(i + 1), note, {}});
    }

    return tracks;
}

juce::String drumRoleFromName(const juce::String& name)
{
    // Pad names come from outside and may be as long as a whole reply: the kept characters are
    // collected in one buffer, in time linear in the name's length.
    std::string text;
    // Only ASCII letters and digits are kept, one byte each, so the name's character count is
    // enough room.
    text.reserve(static_cast<size_t>(name.length()));

    for (auto c : name)
    {
        // Dropping spaces and punctuation lets one word test cover many spellings: "Hi-Hat (Open)"
        // becomes "hihatopen".
        c = juce::CharacterFunctions::toLowerCase(c);

        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            text.push_back(static_cast<char>(c));
    }

    const auto has = [&](const char* word) { return text.find(word) != std::string::npos; };

    // The first matching word wins, so the order of these tests is part of the result. "Custom
    // Kick" contains "tom" but is a kick because that test comes earlier, and "Snare Rim" is a
    // snare.
    if (has("cowbell"))
        return "cowbell";
    if (has("cabasa"))
        return "cabasa";
    if (has("conga"))
        return has("hi") ? "conga-high" : "conga-low";
    if (has("shaker"))
        return "shaker";
    if (has("tamb"))
        return "tambourine";
    // A hat named neither open nor closed returns an empty role at once and does not go on to the
    // later words; liveDrumKitChoices then marks such a pad "unknown".
    if (has("hat"))
        return has("open") ? "hat-open" : has("closed") ? "hat-closed" : "";
    if (has("kick") || has("bassdrum"))
        return "kick";
    if (has("snare"))
        return "snare";
    if (has("rim") || has("sidestick"))
        return "rim";
    if (has("clap"))
        return "clap";
    if (has("crash"))
        return "crash";
    if (has("ride"))
        return "ride";
    if (has("tom"))
        return has("bass") ? "tom-bass" : has("low") ? "tom-low" : has("mid") ? "tom-mid" : has("hi") ? "tom-high" : "";

    return {};
}

juce::String transferTrackLabel(const TransferTrack& track)
{
    auto sound = generalMidiDrumName(track.note);

    // A role outranks the General MIDI name of the note, because a rack pad may hold any sound on
    // that note. "unknown" and "empty" are markers set by liveDrumKitChoices and get wording of
    // their own.
    if (track.role == "unknown")
        sound = "Unrecognized sound";
    else if (track.role == "empty")
        sound = "Empty pad";
    else if (track.role.isNotEmpty())
        sound = track.role;

    auto label = track.label;

    if (sound.isNotEmpty())
        label << (track.role.isNotEmpty() ? " / " : " / GM ") << sound;

    if (track.note >= 0)
        label << " (note " << track.note << ")";

    return label;
}

std::vector<TransferKitChoice> liveDrumKitChoices(const std::vector<TransferTrack>& tracks, const juce::var& data)
{
    std::vector<TransferKitChoice> choices;

    for (const auto& rack : usableRacks(data))
    {
        TransferKitChoice choice;
        choice.id = rack["id"].toString();
        choice.label = rack["track_name"].toString() + " / " + rack["name"].toString();
        choice.snapshot = rack["snapshot"].toString();
        choice.tracks.reserve(tracks.size());

        for (const auto& given : tracks)
        {
            // The copy keeps the id and the note, so matching by id still works against a rack's
            // tracks; only the label and the role are replaced. The empty-pad values stand unless
            // a pad is found below.
            auto track = given;
            track.label = given.label + " / Empty Live pad";
            track.role = "empty";

            // A track without a note cannot be looked up among the pads and stays marked as empty.
            if (const auto* pads = rack["pads"].getArray(); pads != nullptr && given.note >= 0)
            {
                for (const auto& pad : *pads)
                {
                    if (OutsideJson::wholeNumber(pad["note"]) != given.note)
                        continue;

                    const auto padName = pad["name"].toString();
                    const auto role = drumRoleFromName(padName);
                    track.label = given.label + " / " + padName;
                    // The marker keeps an unrecognized pad apart from a track with no role at all:
                    // a source track with a role is then not paired with it by note alone, and the
                    // mapping warnings report the difference.
                    track.role = role.isNotEmpty() ? role : juce::String("unknown");
                    // The first pad on the note wins; later pads with the same note are ignored.
                    break;
                }
            }

            choice.tracks.push_back(std::move(track));
        }

        choices.push_back(std::move(choice));
    }

    return choices;
}

int preferredLiveDrumKit(const juce::var& data, const juce::String& trackId, const juce::String& inputName)
{
    // Positions count the racks the kit choices offer, never the raw "kits" entries: a rack
    // without an id or a snapshot before the chosen one must not shift the choice.
    const auto racks = usableRacks(data);

    // Returns how many racks match and the 1-based position of the last one. The position means
    // something only when the count is 1, so callers test the count first; the added 1 keeps 0
    // free for "none".
    const auto single = [&](auto&& matches)
    {
        int found = 0;
        int count = 0;

        for (size_t i = 0; i < racks.size(); ++i)
        {
            if (matches(racks[i]))
            {
                ++count;
                found = static_cast<int>(i) + 1;
            }
        }

        return std::make_pair(count, found);
    };

    if (trackId.isNotEmpty())
    {
        const auto [count, position] =
            single([&](const juce::var& rack) { return rack["track"].toString() == trackId; });

        if (count == 1)
            return position;

        // Several racks on the lane's own track are ambiguous, so nothing is preselected and the
        // input name is not consulted. Only a track without any rack goes on to the input test.
        if (count > 1)
            return 0;
    }

    if (inputName.isEmpty())
        return 0;

    const auto [count, position] = single(
        [&](const juce::var& rack)
        {
            // Monitoring value 0 qualifies by itself, value 1 only together with a real boolean
            // true in "armed", and other values do not. A number or text in "armed" does not count
            // as armed.
            const auto monitoring = OutsideJson::wholeNumber(rack["monitoring"]);
            const auto armed = rack["armed"];
            const bool eligible = monitoring == 0 || (monitoring == 1 && armed.isBool() && static_cast<bool>(armed));
            return eligible && rack["input_type"].toString().equalsIgnoreCase(inputName);
        });

    return count == 1 ? position : 0;
}

// Works in two stages. Each source track first claims the best free destination that matches it,
// in source order; the sweeps then hand the remaining destinations to the tracks still unmapped. A
// destination is given out once, so -1 is left only when all of them are taken.
std::vector<int> defaultTransferMapping(const TransferPattern& pattern, const std::vector<TransferTrack>& destination)
{
    pattern.validate();

    const auto sources = pattern.tracks.size();
    const auto sounds = effectiveSounds(pattern);
    // mapping and used change together in take, which is what keeps two source tracks from getting
    // the same destination.
    std::vector<int> mapping(sources, -1);
    std::vector<bool> used(destination.size(), false);

    const auto firstFree = [&](auto&& qualifies) -> int
    {
        for (size_t d = 0; d < destination.size(); ++d)
            if (!used[d] && qualifies(destination[d]))
                return static_cast<int>(d);

        return -1;
    };

    const auto take = [&](size_t source, int d)
    {
        mapping[source] = d;
        used[static_cast<size_t>(d)] = true;
    };

    for (size_t i = 0; i < sources; ++i)
    {
        const auto& track = pattern.tracks[i];
        const auto& sound = sounds[i];
        // Equal ids come first, so a copy between track lists of the same device maps each track
        // to itself.
        auto d = firstFree([&](const TransferTrack& t) { return t.id == track.id; });

        // Several destinations can share a role, for instance two pads both read as "kick"; the
        // one that also has the track's own note is tried before role alone decides.
        if (d < 0 && sound.role.isNotEmpty())
            d = firstFree([&](const TransferTrack& t) { return t.role == sound.role && t.note == track.note; });

        if (d < 0 && sound.role.isNotEmpty())
            d = firstFree([&](const TransferTrack& t) { return t.role == sound.role; });

        // A note decides only when at least one side has no role, since two different roles on one
        // note are different sounds. A Rytm "kick" on 36 thus finds the role-less DRUM track on
        // note 36.
        if (d < 0 && track.note >= 0)
            d = firstFree([&](const TransferTrack& t)
                          { return t.note == sound.note && (sound.role.isEmpty() || t.role.isEmpty()); });

        if (d >= 0)
            take(i, d);
    }

    // Indexing by note.track relies on the validate call at the top, which refuses track numbers
    // outside the list.
    std::vector<bool> hasHits(sources, false);

    for (const auto& note : pattern.notes)
        hasHits[static_cast<size_t>(note.track)] = true;

    // With 20 source tracks and 12 destinations some tracks must go unmapped. Tracks with hits
    // then get the free destinations first, and silent ones take what remains. Matches from the
    // first stage are kept even for silent tracks.
    const bool scarce = destination.size() < sources;

    const auto sweep = [&](auto&& takes)
    {
        for (size_t i = 0; i < sources; ++i)
        {
            if (mapping[i] >= 0 || !takes(i))
                continue;

            auto d = -1;

            // A tom without its exact counterpart prefers any other free tom before it takes an
            // unrelated sound.
            if (pattern.tracks[i].role.startsWith("tom-"))
                d = firstFree([](const TransferTrack& t) { return t.role.startsWith("tom-"); });

            if (d < 0)
                d = firstFree([](const TransferTrack&) { return true; });

            if (d >= 0)
                take(i, d);
        }
    };

    sweep([&](size_t i) { return !scarce || hasHits[i]; });

    if (scarce)
        sweep([&](size_t i) { return !hasHits[i]; });

    return mapping;
}

juce::String transferMappingWarnings(const TransferPattern& pattern, const std::vector<TransferTrack>& destination,
                                     const std::vector<int>& mapping)
{
    const auto sounds = effectiveSounds(pattern);
    juce::StringArray warnings;

    // This function does not validate, so the loop stops at the shorter list and out-of-range
    // entries are passed over like skipped tracks.
    for (size_t i = 0; i < pattern.tracks.size() && i < mapping.size(); ++i)
    {
        const auto d = mapping[i];

        if (d < 0 || static_cast<size_t>(d) >= destination.size())
            continue;

        const auto& sound = sounds[i];
        const auto& target = destination[static_cast<size_t>(d)];
        juce::String named;

        // When both sides have a role, the roles alone decide and differing notes raise no
        // warning. Otherwise the notes are compared, if both exist: a "clap" on 39 sent to a
        // role-less DRUM track on 40 is reported as "GM note 39".
        if (sound.role.isNotEmpty() && target.role.isNotEmpty())
        {
            if (sound.role != target.role)
                named = sound.role;
        }
        else if (sound.note >= 0 && target.note >= 0 && sound.note != target.note)
        {
            named = "GM note " + juce::String(sound.note);
        }

        if (named.isNotEmpty())
            warnings.add(pattern.tracks[i].label + ": " + named + " has no exact match; included on " +
                         transferTrackLabel(target) + ". Review this assignment.");
    }

    if (warnings.isEmpty())
        return {};

    return "\nMapping differences:\n" + warnings.joinIntoString("\n");
}

void validateMapping(const TransferPattern& pattern, const std::vector<int>& mapping, int destinationCount)
{
    pattern.validate();

    if (mapping.size() != pattern.tracks.size())
        throw std::runtime_error("Track mapping is incomplete.");

    // Two source tracks may name the same destination; only the range is checked.
    for (const auto d : mapping)
        if (d < -1 || d >= destinationCount)
            throw std::runtime_error("Invalid destination track mapping.");
}

TransferReport reportFor(const TransferPattern& pattern, const std::vector<int>& mapping)
{
    TransferReport report;
    report.warnings = pattern.warnings;

    int onSkippedTracks = 0;
    for (const auto& note : pattern.notes)
    {
        // Needs a mapping that passed validateMapping, because the entry is read without a bounds
        // check.
        if (mapping[static_cast<size_t>(note.track)] < 0)
            ++onSkippedTracks;
        else
            ++report.copied;
    }

    // The hits the source left out are skipped too; the pattern's warnings already say why.
    report.skipped = onSkippedTracks + pattern.leftOut;
    // With 10 notes, 3 of them on skipped tracks, and 2 hits left out earlier, the report says 7
    // copied and 5 skipped, while this warning names only the 3.
    if (onSkippedTracks > 0)
        report.warnings.add(juce::String(onSkippedTracks) + " hits on skipped tracks will be omitted.");

    return report;
}

} // namespace kestrova::tamberlin
