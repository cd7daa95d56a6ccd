/*
 * Turns the JSON text of an instrument description into a checked InstrumentDefinition, and
 * decides whether that definition may run as a built-in or as a custom instrument. Both load and
 * parse pass their bytes through documentText for the size and UTF-8 check and then through
 * definitionOf, which reads the tree section by section. Order matters there: pattern sets feed
 * the parts, parts and adapters are checked against each other, and playback is judged last
 * against the finished parts. Faults go to invalid with the path of the member concerned, and the
 * code after such a call relies on it not returning. Once a definition exists, builtInBinding and
 * validateRuntimeSupport compare it with the built-in rows, and sameDefinition compares the JSON
 * that was kept with it.
 */
#include "instruments/InstrumentDefinition.h"

#include "instruments/DefinitionSchema.h"
#include "instruments/InstrumentProfile.h"
#include "instruments/LanePalette.h"
#include "platform/Json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace kestrova::tamberlin
{
namespace definition_parser
{
namespace
{
using definition_schema::array;
using definition_schema::choice;
using definition_schema::choices;
using definition_schema::contains;
using definition_schema::has;
using definition_schema::integer;
using definition_schema::invalid;
using definition_schema::isLowercaseId;
using definition_schema::isNumber;
using definition_schema::key;
using definition_schema::member;
using definition_schema::object;
using definition_schema::required;
using definition_schema::string;

// 1 MiB, shared by the file reader, the text check and the reread in withoutSchema. load reads one
// byte past it on purpose, so that a file which is too long shows up as too long instead of being
// cut to a valid size.
constexpr size_t maximumDocumentBytes = 1048576;

// Reads the setup lines, both for the whole instrument and for a single playback entry. The
// checked text is UTF-8 in a std::string, so it goes back through fromUTF8 to keep characters
// outside ASCII intact.
juce::StringArray parseSetup(const juce::var& value, const std::string& path)
{
    juce::StringArray lines;

    for (const auto& item : array(value, path, 12))
        lines.add(juce::String::fromUTF8(string(item, path, 300).c_str()));

    return lines;
}

// Expands one slot list into single slots, in document order. An item is either one slot or a
// program range that stands for up to 128 of them; both end in the add lambda, so the limits and
// the uniqueness rules hold across the expanded list and not just within one item.
std::vector<DefinedSlot> slots(const juce::var& value, const std::string& path)
{
    std::vector<DefinedSlot> result;
    std::unordered_set<std::string> ids, labels;
    // One set serves notes and program changes alike, so a note slot with value 5 and a program
    // slot with value 5 in the same list count as duplicates.
    std::unordered_set<int32_t> values;

    // The single way into result. It repeats the size limits because a range builds its IDs and
    // labels from a prefix and a number, and the joined text can be longer than the prefix that
    // was checked.
    auto add = [&](DefinedSlot slot)
    {
        const auto label = juce::String::fromUTF8(slot.label.c_str());

        // The ID is measured in bytes but the label in characters, which is why the label is
        // converted first: an accented letter takes two bytes in UTF-8 and still counts as one
        // here.
        if (result.size() >= 128 || slot.id.size() > 32 || label.length() > 80)
            invalid(path, "expanded slots exceed the format limits");

        // Labels compare ignoring case: the upper-case form of each character, as
        // juce::String::equalsIgnoreCase compares them.
        if (!ids.insert(slot.id).second || !values.insert(slot.value).second ||
            !labels.insert(label.toUpperCase().toStdString()).second)
            invalid(path, "duplicate slot ID, label, or MIDI value");

        // Moving is fine at this point because the sets above took their own copies of the ID and
        // the label.
        result.push_back(std::move(slot));
    };

    for (const auto& item : array(value, path, 128))
    {
        const auto type = choice(member(item, "type"), path + ".type", {"program-range", "program-change", "note"});

        // Both single-slot types share the same four members and differ only in the note flag,
        // which parsePlayback later uses to match slots to the playback mode.
        if (type != "program-range")
        {
            object(item, path, {"type", "id", "label", "value"});
            DefinedSlot slot;
            slot.id = key(member(item, "id"), path + ".id", false);
            slot.label = string(member(item, "label"), path + ".label", 80);
            slot.value = integer(member(item, "value"), path + ".value", 0, 127);
            slot.note = type == "note";
            add(std::move(slot));
            continue;
        }

        object(item, path, {"type", "idPrefix", "labelPrefix", "firstNumber", "pad", "count", "firstProgram"});
        const auto idPrefix = key(member(item, "idPrefix"), path + ".idPrefix", false);
        const auto labelPrefix = string(member(item, "labelPrefix"), path + ".labelPrefix", 32);
        const auto firstNumber = integer(member(item, "firstNumber"), path + ".firstNumber", 0, 999);
        const auto pad = integer(member(item, "pad"), path + ".pad", 1, 3);
        const auto count = integer(member(item, "count"), path + ".count", 1, 128);
        const auto firstProgram = integer(member(item, "firstProgram"), path + ".firstProgram", 0, 127);

        // The last program is firstProgram + count - 1, which must stay within 127. For example,
        // 112 with a count of 16 ends at 127 and passes, while 113 with 16 sums to 129 and is
        // refused.
        if (count + firstProgram > 128)
            invalid(path, "program range exceeds MIDI value 127");

        for (int k = 0; k < count; ++k)
        {
            auto number = std::to_string(firstNumber + k);

            // Pads with leading zeros to at least pad digits and never shortens. With firstNumber
            // 9, pad 2 and count 2 the numbers are "09" and "10"; with pad 3 a number that runs
            // past 999 simply becomes four digits long.
            if (number.size() < static_cast<size_t>(pad))
                number.insert(0, static_cast<size_t>(pad) - number.size(), '0');

            // The same padded number ends both the ID and the label, while the MIDI value counts
            // separately from firstProgram, so a slot labelled 1 can send program 0. A range makes
            // program changes only, hence the false note flag.
            add({idPrefix + number, labelPrefix + number, firstProgram + k, false});
        }
    }

    return result;
}

// Gives a part's colour as a value from the lane palette. A palette name is looked up directly; a
// hex colour is accepted too but is mapped to the closest palette entry, so the exact RGB value is
// not kept.
uint32_t parseColour(const juce::var& value, const std::string& path)
{
    const auto text = string(value, path, 32);

    if (const auto index = laneColourIndex(text); index >= 0)
        return lanePalette[static_cast<size_t>(index)].argb;

    // The digits are checked one by one before the conversion because std::stoul by itself would
    // accept a sign or leading spaces and would stop quietly at the first character it can't use.
    const bool legacy =
        text.size() == 7 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(),
                    [](char c)
                    { return juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(c)) >= 0; });

    if (!legacy)
        invalid(path, "expected a lane palette name or legacy #RRGGBB colour");

    // For "#FF8000" the text after the # becomes 0xFF8000, with the top byte zero: no alpha is
    // given to the palette search.
    return closestLaneColour(static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16)));
}

// A named slot list that exists only while parsing. Parts refer to it by name and copy its slots,
// so the finished definition holds no reference to a set.
struct PatternSet
{
    std::string name;
    std::vector<DefinedSlot> slots;
};

// Reads the pattern sets from an object whose property names are the set names. It must run before
// parseParts, which looks the sets up by those names.
std::vector<PatternSet> parsePatternSets(const juce::var& value)
{
    auto* sets = value.getDynamicObject();

    // A value that isn't an object gives a null pointer here, so the null test has to come first.
    if (sets == nullptr || sets->getProperties().size() > 8)
        invalid("patternSets", "expected an object with up to eight pattern sets");

    std::vector<PatternSet> result;
    const auto& properties = sets->getProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = properties.getName(i).toString();

        if (name.length() > 32 || name.trim().isEmpty())
            invalid("patternSets key", "text is empty or too long");

        const auto setName = name.toStdString();

        // The name becomes part of the error paths and is what a part's patternSet must match
        // exactly, so it has to be a plain ID and not free text.
        if (!isLowercaseId(setName))
            invalid("patternSets key", "expected a lowercase ID");

        const auto path = "patternSets." + setName;
        const auto& set = properties.getValueAt(i);
        object(set, path, {"scope", "slots"});
        required(set, path, {"scope", "slots"});
        // The scope is checked against the three known words, but the result is not stored: no
        // later step in the parser depends on it.
        choice(member(set, "scope"), path + ".scope", {"device-slots", "loaded-project", "loaded-pattern"});
        result.push_back({setName, slots(member(set, "slots"), path + ".slots")});
    }

    return result;
}

// Builds the parts in document order, resolving each pattern set by name. Adapter IDs are only
// recorded here; whether such an adapter is declared and has the needed capability is settled
// later by crossCheckAdapters, once both lists exist.
std::vector<DefinedPart> parseParts(const juce::var& value, const std::vector<PatternSet>& sets)
{
    std::vector<DefinedPart> parts;

    for (const auto& item : array(value, "parts", 8))
    {
        // The number of parts finished so far equals the index of this item, since an item is
        // either appended or ends the parse.
        const auto path = "parts[" + std::to_string(parts.size()) + "]";
        object(item, path, {"id", "name", "patternSet", "defaultChannel", "colour", "patternEditor", "patternNames"});
        required(item, path, {"id", "name"});

        DefinedPart part;
        part.id = key(member(item, "id"), path + ".id", false);

        if (std::any_of(parts.begin(), parts.end(), [&](const DefinedPart& p) { return p.id == part.id; }))
            invalid(path + ".id", "duplicate part ID");

        part.name = string(member(item, "name"), path + ".name", 80);

        // Comparing the two answers accepts both or neither. A set without a channel would have
        // nowhere to send its slots, and a channel without a set would have nothing to send.
        if (has(item, "patternSet") != has(item, "defaultChannel"))
            invalid(path, "patternSet and defaultChannel must be supplied together");

        if (has(item, "patternSet"))
        {
            const auto setName = key(member(item, "patternSet"), path + ".patternSet", false);
            const auto set =
                std::find_if(sets.begin(), sets.end(), [&](const PatternSet& s) { return s.name == setName; });

            if (set == sets.end())
                invalid(path + ".patternSet", "unknown pattern set");

            // The slots are copied, so several parts can use one set. The set's name is kept
            // beside them because parsePlayback compares names, not slots, to tell whether linked
            // parts share a set.
            part.slots = set->slots;
            part.patternSet = setName;
            part.defaultChannel = integer(member(item, "defaultChannel"), path + ".defaultChannel", 1, 16);
        }

        if (has(item, "colour"))
        {
            part.colour = parseColour(member(item, "colour"), path + ".colour");
            // The flag records that a colour was given, so a missing colour can be told apart from
            // whatever value the colour field holds by default.
            part.hasColour = true;
        }

        if (has(item, "patternEditor"))
        {
            const auto editorPath = path + ".patternEditor";

            // Having slots is what makes a part addressed throughout this code. An editor or a
            // source of pattern names has nothing to work on without them.
            if (part.slots.empty())
                invalid(editorPath, "an editor requires a pattern set");

            const auto editor = member(item, "patternEditor");
            object(editor, editorPath, {"kind", "adapterId"});
            part.editorKind = choice(member(editor, "kind"), editorPath + ".kind", {"piano-roll", "drum-grid"});
            part.editorAdapterId = key(member(editor, "adapterId"), editorPath + ".adapterId", true);
        }

        if (has(item, "patternNames"))
        {
            const auto namesPath = path + ".patternNames";

            if (part.slots.empty())
                invalid(namesPath, "pattern names require a pattern set");

            const auto names = member(item, "patternNames");
            object(names, namesPath, {"adapterId"});
            required(names, namesPath, {"adapterId"});
            part.patternNamesAdapterId = key(member(names, "adapterId"), namesPath + ".adapterId", true);
        }

        parts.push_back(std::move(part));
    }

    return parts;
}

// Reads the declared adapters and checks each one by itself: a unique ID, a known set of
// capabilities, and project access only where a capability can make use of it. How parts use the
// adapters is checked elsewhere.
std::vector<DefinedAdapter> parseAdapters(const juce::var& value)
{
    std::vector<DefinedAdapter> adapters;

    for (const auto& item : array(value, "adapters", 4))
    {
        const auto path = "adapters[" + std::to_string(adapters.size()) + "]";
        object(item, path, {"id", "apiVersion", "capabilities", "patternAccess"});
        required(item, path, {"id", "apiVersion", "capabilities"});

        DefinedAdapter adapter;
        adapter.id = key(member(item, "id"), path + ".id", true);

        // Parts name an adapter by ID alone, so two adapters with one ID would make that reference
        // ambiguous.
        if (std::any_of(adapters.begin(), adapters.end(), [&](const DefinedAdapter& a) { return a.id == adapter.id; }))
            invalid(path + ".id", "duplicate adapter ID");

        adapter.apiVersion = integer(member(item, "apiVersion"), path + ".apiVersion", 1, 2147483647.0);
        adapter.capabilities = choices(member(item, "capabilities"), path + ".capabilities", 7,
                                       {"pattern-timing", "pattern-read", "pattern-edit", "pattern-write",
                                        "project-file-timing-import", "pattern-name-read", "pattern-name-write"});

        const auto& capabilities = adapter.capabilities;

        if (contains(capabilities, "pattern-name-write") && !contains(capabilities, "pattern-name-read"))
            invalid(path + ".capabilities", "pattern-name-write requires pattern-name-read for verification");

        if (has(item, "patternAccess"))
        {
            const auto accessPath = path + ".patternAccess";
            const auto access = member(item, "patternAccess");
            object(access, accessPath, {"scope", "projectNumber"});
            choice(member(access, "scope"), accessPath + ".scope", {"saved-project"});
            // A number read here is at least 1. A projectNumber of 0 can therefore only belong to
            // an adapter without a patternAccess block, and builtInBinding relies on that for the
            // first built-in.
            adapter.projectNumber =
                integer(member(access, "projectNumber"), accessPath + ".projectNumber", 1, 2147483647.0);

            // One of the three capabilities is enough. An adapter that offers only pattern-timing,
            // or only pattern-edit, may not carry a patternAccess block.
            if (!contains(capabilities, "pattern-read") && !contains(capabilities, "pattern-write") &&
                !contains(capabilities, "pattern-name-read"))
                invalid(accessPath, "requires native pattern or pattern name access");
        }

        adapters.push_back(std::move(adapter));
    }

    return adapters;
}

// True only if one and the same adapter has both the ID and the capability. An unknown ID gives
// false, so callers need no separate test for a missing adapter.
bool adapterWith(const std::vector<DefinedAdapter>& adapters, const std::string& id, std::string_view capability)
{
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const DefinedAdapter& a) { return a.id == id && contains(a.capabilities, capability); });
}

// An empty adapter ID means the part has no such block and is skipped. If the document declares no
// adapters, the first part that refers to one fails here.
void crossCheckAdapters(const std::vector<DefinedPart>& parts, const std::vector<DefinedAdapter>& adapters)
{
    for (const auto& part : parts)
        if (!part.editorAdapterId.empty() && !adapterWith(adapters, part.editorAdapterId, "pattern-edit"))
            invalid("parts." + part.id + ".patternEditor", "requires a declared pattern-edit adapter");

    for (const auto& part : parts)
        if (!part.patternNamesAdapterId.empty() &&
            !adapterWith(adapters, part.patternNamesAdapterId, "pattern-name-read"))
            invalid("parts." + part.id + ".patternNames", "requires a declared pattern-name-read adapter");
}

// Expects text that choice has already limited to the four mode names, so falling through means
// external. A new mode has to be added both here and in that list, or it would be read as
// external.
DefinedPlayback::Mode modeOf(const std::string& text)
{
    if (text == "midi-clock")
        return DefinedPlayback::Mode::midiClock;
    if (text == "prepared-midi-clock")
        return DefinedPlayback::Mode::preparedMidiClock;
    if (text == "note-pulse")
        return DefinedPlayback::Mode::notePulse;
    return DefinedPlayback::Mode::external;
}

// Reads each playback entry in two stages: first the members and the rules within the entry, then
// the rules that involve the parts, such as channels and slot types. The second stage needs the
// complete part list.
std::vector<DefinedPlayback> parsePlayback(const juce::var& value, const std::vector<DefinedPart>& parts)
{
    using Mode = DefinedPlayback::Mode;
    std::vector<DefinedPlayback> entries;

    for (const auto& item : array(value, "playback", 4))
    {
        const auto path = "playback[" + std::to_string(entries.size()) + "]";
        object(item, path,
               {"mode", "routes", "entryPolicies", "defaultLeadQuarterNotes", "ownerPart", "notePulse", "setup",
                "patternLinkModes"});
        required(item, path, {"mode", "routes", "entryPolicies", "defaultLeadQuarterNotes"});

        DefinedPlayback entry;
        entry.mode = modeOf(choice(member(item, "mode"), path + ".mode",
                                   {"external", "midi-clock", "prepared-midi-clock", "note-pulse"}));

        const auto routes = choices(member(item, "routes"), path + ".routes", 2, {"direct-midi", "daw-midi"});
        entry.directMidi = contains(routes, "direct-midi");
        entry.dawMidi = contains(routes, "daw-midi");
        // Order carries meaning in both lists: the first route and the first entry policy are
        // remembered separately from the flags that say which ones are present.
        entry.directFirst = routes.front() == "direct-midi";

        const auto policies =
            choices(member(item, "entryPolicies"), path + ".entryPolicies", 2, {"with-host", "on-start-cue"});
        entry.withHost = contains(policies, "with-host");
        entry.onStartCue = contains(policies, "on-start-cue");
        entry.startCueFirst = policies.front() == "on-start-cue";

        const auto lead = member(item, "defaultLeadQuarterNotes");

        // The lead is tested by hand because fractions are allowed: 0.5 is a valid lead, and
        // anything from 0 to 8 quarter notes passes this stage. Most modes narrow it further
        // below.
        if (!isNumber(lead))
            invalid(path + ".defaultLeadQuarterNotes", "expected a number");

        entry.lead = static_cast<double>(lead);

        if (entry.lead < 0.0 || entry.lead > 8.0)
            invalid(path + ".defaultLeadQuarterNotes", "number out of range");

        if (has(item, "setup"))
            entry.setup = parseSetup(member(item, "setup"), path + ".setup");

        if (has(item, "patternLinkModes"))
        {
            const auto linkPath = path + ".patternLinkModes";
            entry.linkModes = choices(member(item, "patternLinkModes"), linkPath, 3, {"off", "absolute", "relative"});

            if (entry.mode != Mode::midiClock || entry.linkModes.front() != "off")
                invalid(linkPath, "requires midi-clock with off first");
        }

        // External transport has no owner part, no pulse and no start cue. The other modes must
        // name an owner part, which is checked against the part list further down.
        if (entry.mode == Mode::external)
        {
            if (entry.onStartCue || has(item, "ownerPart") || has(item, "notePulse"))
                invalid(path, "external mode uses with-host entry and external transport");
        }
        else
        {
            entry.ownerPart = key(member(item, "ownerPart"), path + ".ownerPart", false);

            if (entry.mode == Mode::notePulse)
            {
                // Note pulses travel as notes through the DAW route only, and direct MIDI must be
                // absent, not merely second. The clock modes below demand the exact opposite.
                if (!entry.dawMidi || entry.directMidi || entry.lead != 0.0)
                    invalid(path, "note-pulse requires DAW MIDI and zero lead");

                const auto pulsePath = path + ".notePulse";
                const auto pulse = member(item, "notePulse");
                object(pulse, pulsePath, {"run", "stop", "velocity", "gateMilliseconds"});
                entry.run = integer(member(pulse, "run"), pulsePath + ".run", 0, 127);
                entry.stop = integer(member(pulse, "stop"), pulsePath + ".stop", 0, 127);
                entry.velocity = integer(member(pulse, "velocity"), pulsePath + ".velocity", 1, 127);
                entry.gateMilliseconds =
                    integer(member(pulse, "gateMilliseconds"), pulsePath + ".gateMilliseconds", 1, 1000);

                // Run and Stop are told apart only by their note number, so equal numbers would
                // make starting and stopping the same message.
                if (entry.run == entry.stop)
                    invalid(pulsePath, "Run and Stop notes must differ");
            }
            else
            {
                if (!entry.directMidi || entry.dawMidi || has(item, "notePulse"))
                    invalid(path, "MIDI clock modes require Direct MIDI");

                if (entry.mode == Mode::midiClock && entry.lead != 0.0)
                    invalid(path + ".defaultLeadQuarterNotes", "midi-clock requires zero lead");

                // With with-host refused, a prepared clock entry is left with on-start-cue as its
                // only policy. It is also the one mode besides external that may keep a lead other
                // than zero.
                if (entry.mode == Mode::preparedMidiClock && entry.withHost)
                    invalid(path + ".entryPolicies", "prepared MIDI clock requires a Start cue");
            }
        }

        // The entry isn't in entries yet, so this compares it only with earlier ones. Each mode
        // can appear once, which lets a mode identify its entry.
        if (std::any_of(entries.begin(), entries.end(), [&](const DefinedPlayback& e) { return e.mode == entry.mode; }))
            invalid(path + ".mode", "duplicate mode");

        if (!entry.ownerPart.empty() &&
            std::none_of(parts.begin(), parts.end(), [&](const DefinedPart& p) { return p.id == entry.ownerPart; }))
            invalid(path + ".ownerPart", "unknown part");

        // Counts the parts that have slots. Prepared clock and note pulse need exactly one part in
        // the document and need it to be addressed, so an extra part without slots is refused as
        // well.
        const auto addressed =
            std::count_if(parts.begin(), parts.end(), [](const DefinedPart& p) { return !p.slots.empty(); });

        if ((entry.mode == Mode::preparedMidiClock || entry.mode == Mode::notePulse) &&
            (parts.size() != 1 || addressed != 1))
            invalid(path, "the mode requires exactly one addressed part");

        std::vector<int32_t> channels;
        std::vector<std::string> setNames;

        for (const auto& part : parts)
        {
            if (part.slots.empty())
                continue;

            // Parts on one shared clock are told apart by their channel. With parts on channels 1,
            // 2 and 1, the third is refused. Parts without slots were skipped above, so they can't
            // cause a clash.
            if (entry.mode == Mode::midiClock)
            {
                if (std::find(channels.begin(), channels.end(), part.defaultChannel) != channels.end())
                    invalid(path, "shared clock group requires distinct receive channels");

                channels.push_back(part.defaultChannel);
            }

            setNames.push_back(part.patternSet);

            for (const auto& slot : part.slots)
            {
                // Note pulse selects patterns with notes, and the other modes, external included,
                // with program changes, so a slot of the wrong kind fails the entry. With Run on
                // note 24, a slot with value 24 is refused too, since selecting that pattern would
                // also send Run.
                if (entry.mode == Mode::notePulse)
                {
                    if (!slot.note)
                        invalid(path, "pattern slot message type is incompatible with the playback mode");

                    if (slot.value == entry.run || slot.value == entry.stop)
                        invalid(path, "selection notes collide with Run or Stop");
                }
                else if (slot.note)
                {
                    invalid(path, "pattern slot message type is incompatible with the playback mode");
                }
            }
        }

        // Linking matches patterns across parts, so it needs two or more addressed parts that name
        // the same set. Two sets with identical slots but different names don't qualify.
        if (!entry.linkModes.empty() &&
            (setNames.size() < 2 || std::any_of(setNames.begin(), setNames.end(),
                                                [&](const std::string& s) { return s != setNames.front(); })))
            invalid(path + ".patternLinkModes", "requires at least two addressed parts sharing one pattern set");

        entries.push_back(std::move(entry));
    }

    return entries;
}

// The text stage, once for a document from a file ("File") or a text ("JSON"): its size and its
// UTF-8 (a juce::String can hold broken bytes that the framework's readers would run past).
OutsideText documentText(std::string_view utf8, const std::string& path)
{
    const auto checked = OutsideText::check(utf8, maximumDocumentBytes);

    if (const auto* fault = std::get_if<OutsideText::Fault>(&checked))
        invalid(path, fault->size ? "expected 1 byte to 1 MiB" : "expected UTF-8 JSON without NUL bytes");

    return std::get<OutsideText>(checked);
}

// Compares two JSON trees by content. Object members may come in any order, but array items must
// match position by position.
bool deepEquals(const juce::var& a, const juce::var& b)
{
    if (auto* objectA = a.getDynamicObject())
    {
        auto* objectB = b.getDynamicObject();

        if (objectB == nullptr)
            return false;

        const auto& propertiesA = objectA->getProperties();
        const auto& propertiesB = objectB->getProperties();

        // With equal sizes and every name of A found in B, B can't have a member that A lacks, so
        // one pass over A is enough.
        if (propertiesA.size() != propertiesB.size())
            return false;

        for (int i = 0; i < propertiesA.size(); ++i)
        {
            const auto* other = propertiesB.getVarPointer(propertiesA.getName(i));

            if (other == nullptr || !deepEquals(propertiesA.getValueAt(i), *other))
                return false;
        }

        return true;
    }

    if (auto* arrayA = a.getArray())
    {
        auto* arrayB = b.getArray();

        if (arrayB == nullptr || arrayA->size() != arrayB->size())
            return false;

        for (int i = 0; i < arrayA->size(); ++i)
            if (!deepEquals(arrayA->getReference(i), arrayB->getReference(i)))
                return false;

        return true;
    }

    // Here a is neither an object nor an array. Without this test a plain value could reach the
    // final comparison against a container.
    if (b.getDynamicObject() != nullptr || b.getArray() != nullptr)
        return false;

    return a == b;
}

// Reads the text into a fresh tree and drops the top-level $schema, so a definition with that
// member and one without can still be equal. Text that can't be read yields an empty var, which
// the caller recognises because it isn't an object.
juce::var withoutSchema(const juce::String& text)
{
    auto root = OutsideJson::read(text, maximumDocumentBytes).value_or(juce::var());

    if (auto* object = root.getDynamicObject())
        object->removeProperty("$schema");

    return root;
}

constexpr std::string_view reservedPrefix = "com.kestrova.";
constexpr std::string_view rytmAdapterId = "com.kestrova.analog-rytm-native";
constexpr std::string_view bspAdapterId = "com.kestrova.beatstep-pro-native";

// The position in this list is the binding number that builtInBinding returns, and for the first
// nine it is also the row in instrumentProfiles. Reordering the list, or inserting into it, would
// tie IDs to the wrong rows.
constexpr std::array<std::string_view, 10> reservedIds{
    "com.kestrova.elektron-analog-rytm", "com.kestrova.roland-cloud-tb-303", "com.kestrova.roland-cloud-tr-606",
    "com.kestrova.roland-cloud-tr-707",  "com.kestrova.roland-cloud-tr-727", "com.kestrova.roland-cloud-tr-808",
    "com.kestrova.roland-cloud-tr-909",  "com.kestrova.roland-cloud-cr-78",  "com.kestrova.korg-sq1",
    "com.kestrova.arturia-beatstep-pro"};

// Index of the last reserved ID. It has no row in instrumentProfiles and is checked by rules of
// its own; entries below it are compared with their row.
constexpr int bspBinding = 9;

// The native adapter of a built-in: declared with that id, API version 1 and that project
// number, offering at least timing, read, edit and write.
bool nativeAdapter(const std::vector<DefinedAdapter>& adapters, std::string_view id, int32_t projectNumber)
{
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const DefinedAdapter& a)
                       {
                           return a.id == id && a.apiVersion == 1 && a.projectNumber == projectNumber &&
                                  contains(a.capabilities, "pattern-timing") &&
                                  contains(a.capabilities, "pattern-read") &&
                                  contains(a.capabilities, "pattern-edit") && contains(a.capabilities, "pattern-write");
                       });
}

// Whether the part's slots are exactly those of a built-in row.
bool slotsMatch(const DefinedPart& part, const InstrumentProfile& profile)
{
    if (part.slots.size() != static_cast<size_t>(profile.patternCount))
        return false;

    for (size_t k = 0; k < part.slots.size(); ++k)
        if (part.slots[k].value != slotValue(profile, static_cast<int>(k)))
            return false;

    return true;
}

// Both entry points end here. It checks the header, then reads the sections in the order they
// depend on each other, so a returned definition has passed every check in the parser.
InstrumentDefinition definitionOf(OutsideText text)
{
    // The strict scan and the framework's reader (with surrogate pairs joined).
    const auto root = OutsideJson::parse(text);

    object(root, "Profile",
           {"$schema", "format", "schemaVersion", "id", "revision", "name", "parts", "patternSets", "playback", "setup",
            "adapters"});
    required(root, "Profile",
             {"format", "schemaVersion", "id", "revision", "name", "parts", "patternSets", "playback"});

    if (has(root, "$schema"))
        string(member(root, "$schema"), "$schema", 256);

    choice(member(root, "format"), "format", {"QuillmarchInstrument"});
    integer(member(root, "schemaVersion"), "schemaVersion", 1, 1);

    InstrumentDefinition definition;
    // The source is written from the parsed tree, so the spacing of the original text is lost,
    // while $schema, if present, is still in it. sameDefinition removes that member before
    // comparing.
    definition.source = JsonText::write(root);
    definition.id = key(member(root, "id"), "id", true);
    definition.revision = integer(member(root, "revision"), "revision", 1, 2147483647.0);
    definition.name = string(member(root, "name"), "name", 80);

    if (has(root, "setup"))
        definition.setup = parseSetup(member(root, "setup"), "setup");

    const auto sets = parsePatternSets(member(root, "patternSets"));
    definition.parts = parseParts(member(root, "parts"), sets);

    if (has(root, "adapters"))
        definition.adapters = parseAdapters(member(root, "adapters"));

    crossCheckAdapters(definition.parts, definition.adapters);
    definition.playback = parsePlayback(member(root, "playback"), definition.parts);
    return definition;
}

} // namespace
} // namespace definition_parser

InstrumentDefinition InstrumentDefinition::load(const juce::File& file)
{
    using namespace definition_parser;
    std::unique_ptr<juce::FileInputStream> stream;

    // On some platforms a directory can be opened like a file and fails only when read, so
    // directories are turned away before a stream is created.
    if (!file.isDirectory())
        stream = file.createInputStream();

    if (stream == nullptr || !stream->openedOk())
        invalid("File", "cannot open the instrument definition");

    // Up to one byte more than allowed, into a buffer sized by the length the file reports (and
    // grown should the file be longer by now); left uninitialised, the read fills it.
    const auto reported = std::clamp<juce::int64>(stream->getTotalLength(), 0, maximumDocumentBytes);
    // The extra byte lets a file of the reported length finish without growing the buffer: for 100
    // bytes the capacity is 101, and the next read finds the end with room to spare.
    size_t capacity = static_cast<size_t>(reported) + 1;
    juce::HeapBlock<char> bytes(capacity);
    size_t filled = 0;

    for (;;)
    {
        if (filled == capacity)
        {
            // Reached only when the buffer is full at 1 MiB plus one byte. That is already too
            // long, so reading on would gain nothing, and documentText refuses the size.
            if (capacity > maximumDocumentBytes)
                break;

            // Doubles up to the same ceiling, and realloc keeps the bytes already read. A capacity
            // of 101 becomes 202, and one near the limit stops at 1048577.
            capacity = std::min(capacity * 2, maximumDocumentBytes + 1);
            bytes.realloc(capacity);
        }

        const auto read = stream->read(bytes.get() + filled, static_cast<int>(capacity - filled));

        if (read <= 0)
            break;

        filled += static_cast<size_t>(read);
    }

    // Closes the file before the parse, so it isn't held open while the document is checked or if
    // a check fails.
    stream.reset();

    // Checked where it lies: a juce::String of it would be a second copy of up to 1 MiB.
    const std::string_view view(bytes.get(), filled);
    const auto text = documentText(view, "File");

    if (view.find('\0') != std::string_view::npos)
        invalid("File", "expected UTF-8 JSON without NUL bytes");

    return definitionOf(text);
}

InstrumentDefinition InstrumentDefinition::parse(const juce::String& text)
{
    using namespace definition_parser;
    // A juce::String holds no NUL, so its UTF-8 length is that of a C string.
    return definitionOf(documentText(std::string_view(text.toRawUTF8()), "JSON"));
}

// Returns the index of the built-in this definition stands for, or -1 if the ID isn't reserved or
// the content doesn't fit it. A mismatch in the three parts of the last built-in is reported
// through invalid instead, so this call can fail as well as return -1.
int InstrumentDefinition::builtInBinding() const
{
    using namespace definition_parser;
    using Mode = DefinedPlayback::Mode;

    for (int i = 0; i < static_cast<int>(reservedIds.size()); ++i)
    {
        if (id != reservedIds[static_cast<size_t>(i)])
            continue;

        if (i < bspBinding)
        {
            const auto& row = instrumentProfiles[static_cast<size_t>(i)];

            if (parts.size() != 1 || !slotsMatch(parts.front(), row))
                return -1;

            // The first built-in is driven through its native adapter, so it needs that adapter,
            // declared without a project number, plus a drum grid tied to it. It may have several
            // playback entries, unlike the ones below.
            if (i == 0)
            {
                const auto& part = parts.front();
                const bool modes = std::all_of(playback.begin(), playback.end(),
                                               [](const DefinedPlayback& e) {
                                                   return e.mode == Mode::external || e.mode == Mode::preparedMidiClock;
                                               });
                return nativeAdapter(adapters, rytmAdapterId, 0) && part.editorAdapterId == rytmAdapterId &&
                               part.editorKind == "drum-grid" && modes
                           ? 0
                           : -1;
            }

            if (playback.size() != 1)
                return -1;

            const auto& entry = playback.front();

            // Entry 8 may run either on MIDI clock or on note pulses. In any other mode it falls
            // through to the pulse check, as its neighbours do.
            if (i == 8 && entry.mode == Mode::midiClock)
                return 8;

            // The notes must be those of the row, and velocity 100 and a gate of 10 ms are fixed
            // for all of them. A definition that differs in one of these is not treated as the
            // built-in.
            if (entry.mode == Mode::notePulse && entry.run == row.runNote && entry.stop == row.stopNote &&
                entry.velocity == 100 && entry.gateMilliseconds == 10)
                return i;

            return -1;
        }

        if (parts.size() != 3 || playback.size() != 1 || playback.front().mode != Mode::midiClock ||
            playback.front().ownerPart != "seq1" || !nativeAdapter(adapters, bspAdapterId, 1))
            return -1;

        // Parts are compared by position, so the same three parts in another order don't match.
        constexpr std::array<std::string_view, 3> ids{"seq1", "seq2", "drum"};
        constexpr std::array<std::string_view, 3> kinds{"piano-roll", "piano-roll", "drum-grid"};

        for (size_t p = 0; p < parts.size(); ++p)
        {
            const auto& part = parts[p];
            bool matches = part.id == ids[p] && part.slots.size() == 16 && part.editorAdapterId == bspAdapterId &&
                           part.editorKind == kinds[p];

            // The sixteen slots must select programs 0 to 15 in order. The loop stops at the first
            // difference and doesn't run at all if the part has already failed.
            for (size_t k = 0; matches && k < part.slots.size(); ++k)
                matches = part.slots[k].value == static_cast<int32_t>(k);

            if (!matches)
                invalid("parts", "BeatStep Pro parts must match SEQ 1, SEQ 2 and DRUM");
        }

        return bspBinding;
    }

    return -1;
}

// Decides whether a parsed definition can be run. It returns the binding of a built-in, or -1 for
// a custom instrument that passed the checks; anything else goes to invalid. Unlike in
// builtInBinding, -1 here is a positive answer.
int InstrumentDefinition::validateRuntimeSupport() const
{
    using namespace definition_parser;
    using Mode = DefinedPlayback::Mode;
    const auto binding = builtInBinding();

    if (binding == bspBinding)
    {
        // Taking the first entry is valid because this binding is returned only when there is
        // exactly one.
        const auto& entry = playback.front();

        // The link modes are compared as a list, so their order counts as well as their presence.
        if (!entry.withHost || !entry.onStartCue ||
            entry.linkModes != std::vector<std::string>{"off", "absolute", "relative"})
            invalid("playback",
                    "the built-in BeatStep Pro group requires both entry policies and all three linking modes");
    }

    if (binding >= 0)
        return binding;

    // Covers the whole prefix and not just the listed IDs, so a custom instrument can't use an
    // unlisted name under it either. For an ID shorter than the prefix, substr returns what there
    // is and the comparison is simply false.
    if (std::string_view(id).substr(0, reservedPrefix.size()) == reservedPrefix)
        invalid("id", "the reserved ID " + id + " does not match a compatible built-in instrument");

    if (parts.empty() || playback.size() != 1)
        invalid("playback", "custom playback requires at least one part and one mode");

    const auto mode = playback.front().mode;

    // A custom instrument can't use the prepared clock even with a single part. With one part,
    // external, MIDI clock and note pulse remain; with more, only MIDI clock does.
    if (mode == Mode::preparedMidiClock || (parts.size() > 1 && mode != Mode::midiClock))
        invalid("playback", "multiple parts require a shared MIDI clock mode");

    if (parts.size() > 1 &&
        std::any_of(parts.begin(), parts.end(), [](const DefinedPart& p) { return p.slots.empty(); }))
        invalid("parts", "each part of a shared clock group requires pattern slots");

    // Only one case is left that may lack slots: a single part on MIDI clock, which can follow the
    // clock without any pattern being selected.
    if (mode != Mode::midiClock && parts.front().slots.empty())
        invalid("parts", "this playback mode requires pattern slots");

    return -1;
}

// Joins ID and revision, as in "my-synth@3", so two revisions of one instrument get different
// keys.
juce::String InstrumentDefinition::libraryKey() const
{
    return juce::String::fromUTF8(id.c_str()) + "@" + juce::String(revision);
}

bool InstrumentDefinition::sameDefinition(const juce::String& otherSource) const
{
    using namespace definition_parser;
    const auto mine = withoutSchema(source);
    const auto theirs = withoutSchema(otherSource);

    // Text that can't be read is never equal to anything. Without this test two unreadable texts
    // would both give an empty value and pass as the same definition.
    if (mine.getDynamicObject() == nullptr || theirs.getDynamicObject() == nullptr)
        return false;

    return deepEquals(mine, theirs);
}

bool InstrumentDefinition::sameDefinition(const InstrumentDefinition& other) const
{
    return sameDefinition(other.source);
}

} // namespace kestrova::tamberlin
