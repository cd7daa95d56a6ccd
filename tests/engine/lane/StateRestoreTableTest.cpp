// What a restore makes of each saved property and child, one row per check: a lane's state as
// the XML text the plug-in writes, handed over in the binary form a host gives back, and the value
// the lane then shows through its operations or writes in its next save.

#include "engine/Master.h"
#include "engine/lane/SavedInstrument.h"
#include "instruments/Configuration.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "tests/engine/MasterRig.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/DamagedStates.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test::state_restore_table_test
{
namespace
{
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Makes a value fit between double quotes in an XML attribute. It looks at each source character
// once and appends to a separate string, so the '&' of an entity it has just written is not
// escaped again. A single quote needs no entity, because element() quotes with '"'. Bytes outside
// ASCII pass unchanged, which lets the "gr\xC3\xBCn-1" row send its UTF-8 letter through.
std::string escaped(const std::string& value)
{
    std::string out;
    for (const char c : value)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // An XML parser turns a raw line break inside an attribute into a space. As a character
        // reference it survives, so "Patch A\nPatch B" comes back with its two lines.
        case '\n':
            out += "&#10;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Writes one element with its attributes in the given order. Only the attribute values are
// escaped: type and names go in as they are, and children must already be XML, usually the result
// of further element() calls. For example, type "Draft" with slot 5 and no children gives <Draft
// slot="5"/>.
std::string element(const std::string& type, const Attributes& attributes, const std::string& children = {})
{
    std::string xml = "<" + type;
    for (const auto& [name, value] : attributes)
        xml += " " + name + "=\"" + escaped(value) + "\"";
    // Without children the element closes itself. That is also the form the
    // unknownRootChildSurvives row expects when it compares the saved child as text.
    return children.empty() ? xml + "/>" : xml + ">" + children + "</" + type + ">";
}

// A master's lane 1 in use with the attributes and children.
std::string lane(Attributes attributes, const std::string& children = {})
{
    // XML allows an attribute name once per element, so callers must not pass primaryLaneCreated
    // themselves. The two rows that test this property call element() directly instead.
    attributes.insert(attributes.begin(), {"primaryLaneCreated", "1"});
    return element("TamberlinPrototype", attributes, children);
}

// A step grid of zeros with one telling character at its end. The drafts reader shows just that
// last character, so '1' and '2' tell two drafts of one slot apart, and '3' is the digit the
// restore refuses. The default length is the one that is kept; rows pass 767 and 769 to miss it by
// one on either side. The length must be at least 1, since length - 1 becomes an unsigned count.
std::string steps(char last, int length = 768)
{
    return std::string(static_cast<size_t>(length - 1), '0') + last;
}

// The slot is text and not an int, so that a row can write whatever a saved file might hold, such
// as "-1" or "128".
std::string draft(const std::string& slot, const std::string& grid)
{
    return element("Draft", {{"slot", slot}, {"steps", grid}});
}

// Standard base 64, as the Native records carry it. It is not interchangeable with the form
// laneState() writes: a JUCE MemoryBlock's own encoding puts the size in front and uses another
// alphabet.
std::string base64(const std::vector<uint8_t>& bytes)
{
    return juce::Base64::toBase64(bytes.data(), bytes.size()).toStdString();
}

// A native record of the slot whose confirmed dump holds pattern `pattern`; the edit holds
// `editedPattern` (none when -1) or is the given text.
std::string native(int slot, int pattern, int editedPattern = -1)
{
    // Without an edit the attribute is still written, but empty. The natives reader then shows the
    // slot alone, while native(3, 3, 3) shows "3+edit".
    const auto edited = editedPattern < 0 ? std::string() : base64(dumpOf(rytmPattern(editedPattern, 2, false)));
    // The slot and the pattern number inside the dump are separate arguments so that they can
    // disagree. native(5, 4) puts pattern 4 under slot 5 and the whole record is dropped;
    // native(9, 9, 4) has a matching confirmed dump and a foreign edit, so the record stays and
    // just the edit goes.
    return element("Native", {{"slot", std::to_string(slot)},
                              {"confirmed", base64(dumpOf(rytmPattern(pattern, 1, true)))},
                              {"edited", edited}});
}

// The confirmed dump is built from the slot itself, so it matches for a slot in range and the
// result depends on the edit text alone. Two kinds of bad edit end differently: "***" is no base
// 64 and costs the edit, while base 64 around a broken dump costs the whole record.
std::string nativeWithEdit(int slot, const std::string& editedText)
{
    return element("Native", {{"slot", std::to_string(slot)},
                              {"confirmed", base64(dumpOf(rytmPattern(slot, 1, true)))},
                              {"edited", editedText}});
}

std::string brokenDumpOf(int slot)
{
    auto dump = dumpOf(rytmPattern(slot, 3, true));
    // Flipping one low bit keeps the length and the byte's top bit as they were. The text still
    // decodes as base 64, so the failure comes from decoding the dump and not from the step before
    // it. The dump must be longer than 30 bytes.
    dump[30] ^= 0x01;
    return base64(dump);
}

// The defaults are values the restore accepts, so a row names the fields up to the one it tests
// and leaves the rest. The library reader prints cycle, mode, speed, steps and change in the order
// of these parameters: pattern("1", "131070") reads back as "1:131070/0/2/16/1".
std::string pattern(const std::string& slot, const std::string& cycle, const std::string& mode = "0",
                    const std::string& speed = "2", const std::string& stepCount = "16",
                    const std::string& change = "1")
{
    return element(
        "Pattern",
        {{"slot", slot}, {"cycle", cycle}, {"steps", stepCount}, {"change", change}, {"speed", speed}, {"mode", mode}});
}

// A secondary lane's own saved state, in the framework's base-64 form of its binary form.
std::string laneState(const std::string& profile)
{
    // The lane's state is encoded twice: here from XML text to binary to base 64, and again when
    // the text that holds it as an attribute goes through binaryOfText in the test. An error in
    // this inner text therefore leaves the outer state readable, which the laneStateNotDecoding
    // row relies on.
    return binaryOfText(element("TamberlinPrototype", {{"instrumentProfile", profile}}))
        .toBase64Encoding()
        .toStdString();
}

// The attributes are left to the caller because the version decides whether the children count:
// with "1" the lanes are restored, with "2" or no version none of them is. The master's id travels
// here too.
std::string masterLanes(const Attributes& attributes, const std::string& lanes = {})
{
    return element("MasterLanes", attributes, lanes);
}

// The index counts the secondary lanes from 0, so index 0 is lane 2 and shows as "2:" in the
// lanesInUse reader. With eight lanes the last valid index is 6, which is why 7 is the first one
// too high.
std::string laneEntry(const std::string& index, const std::string& state)
{
    return element("Lane", {{"index", index}, {"state", state}});
}

// How a definition's lanes may enter: its id (a process knows one definition per id and
// revision) and its entry policies.
struct Entry
{
    // Plain text; definitionLane() turns it into a JSON string for the definition and uses it
    // unquoted in the profile name.
    const char* id;
    // Already JSON, an array of strings, and put into the definition as it stands.
    const char* policies;
};
// With both entries allowed, the saved delayedRytmStart stands: "1" reads on and "0" reads off.
const Entry withHostOrStartCue{"my.rig.both", R"(["with-host", "on-start-cue"])"};
// A lane that can only enter with the host has no delayed start, so a saved "1" reads off.
const Entry withHostOnly{"my.rig.host", R"(["with-host"])"};
// The reverse case: the start cue is the only way in, so a saved "0" reads on.
const Entry onStartCueOnly{"my.rig.cue", R"(["on-start-cue"])"};

// Lane 1 playing part "kick" of a two-part clock-group definition whose lanes link patterns off
// or absolute only.
std::string definitionLane(Attributes more, const Entry& entry = withHostOrStartCue)
{
    // The definition is parsed here rather than written out by hand so that the source text, the
    // digest and the slot ids below all come from one object. A change to validatorBase then
    // carries through to all of them.
    const auto definition = InstrumentDefinition::parse(
        edited(validatorBase, {{"id", juce::JSON::toString(juce::var(entry.id)).toStdString()},
                               {"playback.1", std::nullopt},
                               {"playback.0.entryPolicies", entry.policies}}));
    // The digest is the SHA-256 of the UTF-8 bytes of the same source string that is saved beside
    // it, so the two agree. The profile names the definition by id, revision and part, for example
    // "my.rig.both@2/kick", and the slot ids are those of the first part.
    Attributes attributes{
        {"instrumentProfile", std::string(entry.id) + "@2/kick"},
        {"instrumentDefinition", definition.source.toStdString()},
        {"instrumentDefinitionDigest", juce::SHA256(definition.source.toUTF8()).toHexString().toStdString()},
        {"instrumentSlotIds", definitionSlotIds(definition.parts[0]).toStdString()}};
    // The row's own attributes come last and must not repeat one of the four names above, because
    // a name given twice would make the XML malformed.
    attributes.insert(attributes.end(), more.begin(), more.end());
    return lane(attributes);
}

// Replaced by the profile's default notes on an sq1 lane, but kept word for word on a lane with
// the Rytm profile, where the same text counts as the user's own. The former Rytm text in the
// table differs: it is replaced on a tr909 lane as well.
const std::string formerSq1Notes = "SQ-1: set notes, playback order and step resolution on the hardware.\n"
                                   "Live SQ-1 output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
                                   "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.";

// What a row reads after the restore.
using Reader = std::function<std::string(MasterRig&)>;

// Readers return text whatever they read, so that one Row type and one comparison serve numbers,
// flags and XML alike.
std::string number(int value)
{
    return std::to_string(value);
}

// Index 0 is lane 1, the lane whose properties sit on the root of the saved state.
const Reader restSlot = [](MasterRig& rig) { return number(rig.lane(0).status().restSlot); };
const Reader startBar = [](MasterRig& rig) { return number(rig.lane(0).status().startBar); };
const Reader stopBar = [](MasterRig& rig) { return number(rig.lane(0).status().stopBar); };
const Reader delayedStart = [](MasterRig& rig)
{ return std::string(rig.lane(0).status().delayedStart ? "on" : "off"); };
// The height is read through the test hooks from the lane's clock-group data, so its rows choose a
// profile such as "bsp-seq1" first. The expected range is 30 to 300: a saved 10 gives 30 and 999
// gives 300.
const Reader velocityHeight = [](MasterRig& rig) { return number(EngineHooks::bspLane(rig.lane(0)).velocityHeight()); };
const Reader group = [](MasterRig& rig) { return number(rig.lane(0).bspGroup()); };
// An index into the colours, or -1 for none. "teal" gives 6, while "Teal" gives -1 because the
// name must match in case.
const Reader colour = [](MasterRig& rig) { return number(rig.lane(0).status().colourOverride); };
// The position in the list of profiles: 0 for the Rytm, which is also what a lane without a saved
// profile gets, and 6 for "tr909". An unknown name gives unresolvedProfileIndex, yet the name
// itself is written back by the next save.
const Reader profile = [](MasterRig& rig) { return number(rig.lane(0).profileIndex()); };
const Reader flags = [](MasterRig& rig)
{
    auto& master = *rig.master;
    // The three parts come from three places: the master, the next save and the lane's status. A
    // laneEnabled missing from the save would read as "disabled", since an empty var converts to
    // false. A saved laneEnabled "0" with laneSolo "1" gives "in use disabled solo".
    return std::string(master.laneInUse(0) ? "in use" : "free") +
           (static_cast<bool>(stateOf(master).getProperty("laneEnabled")) ? " enabled" : " disabled") +
           (master.lane(0).status().solo ? " solo" : "");
};
const Reader configurationName = [](MasterRig& rig) { return rig.lane(0).texts().configuration().name.toStdString(); };
const Reader notes = [](MasterRig& rig)
{
    auto& lane = rig.lane(0);
    const auto text = lane.texts().configuration().notes;
    // The comparison uses the default of the profile the lane has after the restore. Rows can thus
    // expect a fixed phrase instead of repeating each profile's text, and would notice the default
    // of a wrong profile.
    return text == Configuration::defaultNotes(lane.profileIndex()) ? std::string("the profile's default notes")
                                                                    : text.toStdString();
};
const Reader ports = [](MasterRig& rig)
{
    // A property that is not there converts to an empty string or to 0, so settings without
    // content read "||0". That is the expected text for absent, unparsable and non-object settings
    // alike. A device number is pulled into 0 to 15: 99 gives 15 and -2 gives 0.
    const auto settings = rig.lane(0).rytmStore().nativeSettings();
    return settings["input"].toString().toStdString() + "|" + settings["output"].toString().toStdString() + "|" +
           number(static_cast<int>(settings["device"]));
};
const Reader routing = [](MasterRig& rig)
{
    auto& lane = rig.lane(0);
    // The space is written even when the output id is empty, hence the expected "live " with a
    // blank at its end.
    return std::string(lane.status().directRouting ? "direct" : "live") + " " +
           lane.texts().midiOutputId().toStdString();
};
// Adds an item to a list of items separated by spaces.
void listed(std::string& list, const std::string& item)
{
    // The separator goes in front of every item but the first, so a list never ends in a blank and
    // one without items stays "", the text rows expect when an entry was dropped.
    if (!list.empty())
        list += ' ';
    list += item;
}

const Reader names = [](MasterRig& rig) { return rig.lane(0).rytmStore().patternNames().toStdString(); };
// Shows each slot with the last character of its grid, the one steps() lets a row choose. Two
// drafts for slot 5 ending in '1' and '2' read "5:1", which shows that the first was kept.
const Reader drafts = [](MasterRig& rig)
{
    std::string found;
    for (const auto& [slot, grid] : rig.lane(0).rytmStore().patternDrafts())
        listed(found, number(slot) + ":" + grid.getLastCharacters(1).toStdString());
    return found;
};
const Reader natives = [](MasterRig& rig)
{
    std::string found;
    for (const auto& [slot, record] : rig.lane(0).rytmStore().nativePatterns())
        listed(found, number(slot) + (record.edited.empty() ? "" : "+edit"));
    return found;
};
// A "-" stands for a pattern held without a cycle, as opposed to one that was dropped and is not
// listed. A saved cycle of 0 or -1 gives "2:-/0/2/16/1", whereas "nan" or 131071 gives an empty
// list.
const Reader library = [](MasterRig& rig)
{
    std::string found;
    for (const auto& [slot, info] : rig.lane(0).rytmStore().patternLibrary())
        listed(found, number(slot) + ":" + (info.cycle ? juce::String(*info.cycle).toStdString() : std::string("-")) +
                          "/" + number(info.mode) + "/" + number(info.speed) + "/" + number(info.steps) + "/" +
                          number(info.change));
    return found;
};
// Lanes in use, each with its profile's index.
const Reader lanesInUse = [](MasterRig& rig)
{
    std::string found;
    // laneAt() is dereferenced only for a lane in use. Numbers are shown from 1, so a tr909 saved
    // under secondary index 0 reads "2:6" after the "1:0" of lane 1.
    for (int index = 0; index < 8; ++index)
        if (rig.master->laneInUse(index))
            listed(found, number(index + 1) + ":" + number(rig.master->laneAt(index)->profileIndex()));
    return found;
};
const Reader masterId = [](MasterRig& rig) { return rig.master->currentMasterId().toStdString(); };
// Damaged clock-group data must not count as loaded or held. That a damaged draft's text is
// nevertheless written back by the next save is checked by a row of its own, through saved().
const Reader bspData = [](MasterRig& rig)
{
    auto& data = EngineHooks::bspLane(rig.lane(0));
    return std::string(data.timing().loaded ? "timing" : "no timing") + (data.hasDraft() ? ", draft" : ", no draft");
};

// The property as the next save writes it.
Reader saved(const char* name)
{
    // The lambda keeps the pointer and not a copy of the name, and runs long after this call
    // returns, so the name must be a string literal or live as long.
    return [name](MasterRig& rig)
    {
        const auto tree = stateOf(*rig.master);
        // An absent property is told apart from an empty one. Rows that expect "absent" show that
        // something was left out of the save, such as the legacy rytmStartBar.
        return tree.hasProperty(name) ? tree.getProperty(name).toString().toStdString() : std::string("absent");
    };
}

// The child as the next save writes it, as XML text.
Reader savedChild(const char* type)
{
    return [type](MasterRig& rig)
    {
        const auto child = stateOf(*rig.master).getChildWithName(type);
        // One line without the XML header, so that the expected text can be a plain literal.
        return child.isValid()
                   ? child.toXmlString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString()
                   : std::string("absent");
    };
}

// A row's saved state: the text itself, or how to make it where making it costs (a Rytm dump
// encoded), so that a test process builds only the state of the row it runs.
class StateText
{
public:
    // Not explicit, so that a row can put a std::string straight into its braces. The lambda
    // returns a copy of the text it holds, so text() can be called more than once.
    StateText(std::string text) : make([text = std::move(text)] { return text; }) {}
    // Explicit, so a row that defers its work says so by naming StateText. The maker has to be
    // copyable, as std::function demands, and should give the same text each time, because a
    // failing test calls it again for its message.
    explicit StateText(std::function<std::string()> maker) : make(std::move(maker)) {}

    std::string text() const { return make(); }

private:
    std::function<std::string()> make;
};

// An aggregate filled by position: name, state, reader, expected text. Changing the order of the
// fields means changing every row.
struct Row
{
    std::string name; // the test's name: letters, digits and '_'
    StateText state;
    Reader read;
    std::string expected;
};

// Single values and list entries follow different rules here. A number out of range is mostly
// pulled to the nearest limit, as restSlot 300 to 127, but bspPatternLink falls back to 0. Text
// that is not wholly a number keeps the default: "12abc" does, " 12 " reads as 12. For the start
// bar the default depends on other properties: rytmStartCueBar comes first, then rytmStartBar, and
// failing both 17 if delayedRytmStart is on, else 0.
std::vector<Row> rows()
{
    // Exactly the 40 characters a master id may have. With "//" in front and "Z" behind, the
    // expected id is still these 40: the slashes are filtered out before the cut. Cutting first
    // would leave only 38 of them.
    const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
    // These two states are shared by several rows and hold no dump, so they are built up front.
    // Their profiles show as 6 and 8 in the lanesInUse reader, which tells which of two entries
    // for one index was taken.
    const auto tr909 = laneState("tr909");
    const auto sq1 = laneState("sq1");
    // Entries in the lists are dropped whole when a field is out of range, not clamped: a pattern
    // with mode 256 vanishes, one with 255 stays. Where two entries name the same slot or index,
    // the first wins for drafts and lanes and the later one for natives and patterns. Limits are
    // mostly tested from both sides, so a changed limit needs its pair of rows changed together.
    // Rows that encode a Rytm dump pass a lambda without captures; the others build their text
    // here.
    return {
        // Lane flags and colour.
        {"primaryLaneCreatedAbsentIsInUse", element("TamberlinPrototype", {}), flags, "in use enabled"},
        {"primaryLaneCreatedFalse", element("TamberlinPrototype", {{"primaryLaneCreated", "0"}}), flags,
         "free enabled"},
        {"laneEnabledFalseAndSolo", lane({{"laneEnabled", "0"}, {"laneSolo", "1"}}), flags, "in use disabled solo"},
        {"laneColourOverrideKnown", lane({{"laneColourOverride", "teal"}}), colour, "6"},
        {"laneColourOverrideUnknownIsNone", lane({{"laneColourOverride", "chartreuse"}}), colour, "-1"},
        {"laneColourOverrideOtherCaseIsNone", lane({{"laneColourOverride", "Teal"}}), colour, "-1"},
        {"laneColourOverrideAbsentIsNone", lane({}), colour, "-1"},
        {"laneColourOverrideUnknownIsNotSaved", lane({{"laneColourOverride", "chartreuse"}}),
         saved("laneColourOverride"), "absent"},
        {"liveTrackAssignmentKept", lane({{"liveTrackAssignment", "some record"}}), saved("liveTrackAssignment"),
         "some record"},

        // The instrument.
        {"instrumentProfileAbsentIsRytm", lane({}), profile, "0"},
        {"instrumentProfileBuiltIn", lane({{"instrumentProfile", "tr909"}}), profile, "6"},
        {"instrumentProfileUnknownIsUnresolved", lane({{"instrumentProfile", "no-such-box"}}), profile,
         number(unresolvedProfileIndex)},
        {"instrumentProfileUnknownIsSavedBack", lane({{"instrumentProfile", "no-such-box"}}),
         saved("instrumentProfile"), "no-such-box"},

        // Clock-group values.
        {"bspVelocityHeightAbsentIs30", lane({{"instrumentProfile", "bsp-seq1"}}), velocityHeight, "30"},
        {"bspVelocityHeight10To30", lane({{"instrumentProfile", "bsp-seq1"}, {"bspVelocityHeight", "10"}}),
         velocityHeight, "30"},
        {"bspVelocityHeight999To300", lane({{"instrumentProfile", "bsp-seq1"}, {"bspVelocityHeight", "999"}}),
         velocityHeight, "300"},
        {"bspVelocityHeight300Kept", lane({{"instrumentProfile", "bsp-seq1"}, {"bspVelocityHeight", "300"}}),
         saved("bspVelocityHeight"), "300"},
        {"bspGroup2000000To1000000", lane({{"instrumentProfile", "bsp-seq1"}, {"bspGroup", "2000000"}}), group,
         "1000000"},
        {"bspGroup1000000Kept", lane({{"instrumentProfile", "bsp-seq1"}, {"bspGroup", "1000000"}}), group, "1000000"},
        {"bspGroup1Kept", lane({{"instrumentProfile", "bsp-seq1"}, {"bspGroup", "1"}}), group, "1"},
        {"bspGroup0Is0", lane({{"instrumentProfile", "bsp-seq1"}, {"bspGroup", "0"}}), group, "0"},
        {"bspGroupMinus5To0", lane({{"instrumentProfile", "bsp-seq1"}, {"bspGroup", "-5"}}), group, "0"},
        {"bspGroupAbsentIs0", lane({{"instrumentProfile", "bsp-seq1"}}), group, "0"},
        {"bspGroupOfABspRowIsSavedClamped", lane({{"instrumentProfile", "bsp-seq1"}, {"bspGroup", "2000000"}}),
         saved("bspGroup"), "1000000"},
        {"bspPatternLinkRelativeKeptOnABspRow", lane({{"instrumentProfile", "bsp-seq1"}, {"bspPatternLink", "2"}}),
         saved("bspPatternLink"), "2"},
        {"bspPatternLinkAbsoluteKeptOnABspRow", lane({{"instrumentProfile", "bsp-seq1"}, {"bspPatternLink", "1"}}),
         saved("bspPatternLink"), "1"},
        {"bspPatternLink3DroppedOnABspRow", lane({{"instrumentProfile", "bsp-seq1"}, {"bspPatternLink", "3"}}),
         saved("bspPatternLink"), "0"},
        {"bspPatternLinkMinus1DroppedOnABspRow", lane({{"instrumentProfile", "bsp-seq1"}, {"bspPatternLink", "-1"}}),
         saved("bspPatternLink"), "0"},
        {"bspPatternLinkAbsoluteKeptOnADefinitionLane", definitionLane({{"bspPatternLink", "1"}}),
         saved("bspPatternLink"), "1"},
        {"bspPatternLinkRelativeDroppedOnADefinitionLane", definitionLane({{"bspPatternLink", "2"}}),
         saved("bspPatternLink"), "0"},
        {"bspGroupOfADefinitionLane", definitionLane({{"bspGroup", "77"}}), group, "77"},
        {"bspTimingCacheDamagedIsNotLoaded",
         lane({{"instrumentProfile", "bsp-seq2"}, {"bspTimingCache", "{\"version\": "}}), bspData,
         "no timing, no draft"},
        {"bspProjectDraftDamagedIsNotHeld",
         lane({{"instrumentProfile", "bsp-seq1"}, {"bspProjectDraft", "BSPD1:12.abcdefghijk"}}), bspData,
         "no timing, no draft"},
        {"bspProjectDraftDamagedIsSavedBack",
         lane({{"instrumentProfile", "bsp-seq1"}, {"bspProjectDraft", "BSPD1:12.abcdefghijk"}}),
         saved("bspProjectDraft"), "BSPD1:12.abcdefghijk"},

        // Settings.
        {"restSlot300To127", lane({{"restSlot", "300"}}), restSlot, "127"},
        {"restSlotMinus4To0", lane({{"restSlot", "-4"}}), restSlot, "0"},
        {"restSlotAbsentIs127", lane({}), restSlot, "127"},
        {"restSlot12Kept", lane({{"restSlot", "12"}}), restSlot, "12"},
        // Every saved number is read by one rule: a text that is not a number as a whole keeps
        // the default.
        {"restSlotAbcKeepsTheDefault", lane({{"restSlot", "abc"}}), restSlot, "127"},
        {"restSlot12abcKeepsTheDefault", lane({{"restSlot", "12abc"}}), restSlot, "127"},
        {"restSlotWithBlanksKept", lane({{"restSlot", " 12 "}}), restSlot, "12"},
        {"bspVelocityHeightAbcKeepsTheDefault", lane({{"instrumentProfile", "bsp-seq1"}, {"bspVelocityHeight", "abc"}}),
         velocityHeight, "30"},
        {"bspGroup12abcKeepsTheDefault", lane({{"instrumentProfile", "bsp-seq1"}, {"bspGroup", "12abc"}}), group, "0"},
        {"bspPatternLink2xKeepsTheDefault", lane({{"instrumentProfile", "bsp-seq1"}, {"bspPatternLink", "2x"}}),
         saved("bspPatternLink"), "0"},
        {"songStopCueBarAbcKeepsTheDefault", lane({{"songStopCueBar", "abc"}}), stopBar, "0"},
        {"rytmStartCueBar8abcKeepsTheDefault", lane({{"rytmStartCueBar", "8abc"}}), startBar, "0"},
        {"legacyRytmStartBarAbcKeepsTheDefault", lane({{"rytmStartBar", "abc"}, {"delayedRytmStart", "1"}}), startBar,
         "17"},
        {"restSlotInfinityKeepsTheDefault", lane({{"restSlot", "inf"}}), restSlot, "127"},
        {"configurationNameAbsent", lane({}), configurationName, "Current configuration"},
        {"configurationNameKept", lane({{"configurationName", "Gig"}}), configurationName, "Gig"},
        {"configurationNotesAbsentAreTheDefault", lane({}), notes, "the profile's default notes"},
        {"configurationNotesKept", lane({{"configurationNotes", "Patch A\nPatch B"}}), notes, "Patch A\nPatch B"},
        {"configurationNotesFormerRytmTextReplaced",
         lane({{"configurationNotes", "External Overbridge/Live settings must be changed manually."}}), notes,
         "the profile's default notes"},
        {"configurationNotesFormerRytmTextReplacedOnAnyLane",
         lane({{"instrumentProfile", "tr909"},
               {"configurationNotes", "External Overbridge/Live settings must be changed manually."}}),
         notes, "the profile's default notes"},
        {"configurationNotesFormerSq1TextReplacedOnSq1",
         lane({{"instrumentProfile", "sq1"}, {"configurationNotes", formerSq1Notes}}), notes,
         "the profile's default notes"},
        {"configurationNotesFormerSq1TextKeptOnRytm", lane({{"configurationNotes", formerSq1Notes}}), notes,
         formerSq1Notes},

        // Start and stop cues.
        {"songStopCueBar99999To32768", lane({{"songStopCueBar", "99999"}}), stopBar, "32768"},
        {"songStopCueBarMinus5To0", lane({{"songStopCueBar", "-5"}}), stopBar, "0"},
        {"songStopCueBar32768Kept", lane({{"songStopCueBar", "32768"}}), stopBar, "32768"},
        {"rytmStartCueBarMinus3To0", lane({{"rytmStartCueBar", "-3"}}), startBar, "0"},
        {"rytmStartCueBar40000To32768", lane({{"rytmStartCueBar", "40000"}}), startBar, "32768"},
        {"rytmStartCueBar32768Kept", lane({{"rytmStartCueBar", "32768"}}), startBar, "32768"},
        {"rytmStartCueBarWinsOverTheLegacyName", lane({{"rytmStartCueBar", "4"}, {"rytmStartBar", "9"}}), startBar,
         "4"},
        {"legacyRytmStartBar9", lane({{"rytmStartBar", "9"}}), startBar, "9"},
        {"legacyRytmStartBarClamped", lane({{"rytmStartBar", "99999"}}), startBar, "32768"},
        {"legacyAbsentWithDelayedStartIs17", lane({{"delayedRytmStart", "1"}}), startBar, "17"},
        {"legacyAbsentWithoutDelayedStartIs0", lane({{"delayedRytmStart", "0"}}), startBar, "0"},
        {"legacyNameIsNotSaved", lane({{"rytmStartBar", "9"}}), saved("rytmStartBar"), "absent"},
        {"legacyStartBarIsSavedUnderTheNewName", lane({{"rytmStartBar", "9"}}), saved("rytmStartCueBar"), "9"},
        {"delayedRytmStartKeptOnABuiltIn", lane({{"delayedRytmStart", "1"}}), delayedStart, "on"},
        {"delayedRytmStartOnForAStartCueDefinition", definitionLane({{"delayedRytmStart", "1"}}, withHostOrStartCue),
         delayedStart, "on"},
        {"delayedRytmStartOffStaysOffWithHostEntry", definitionLane({{"delayedRytmStart", "0"}}, withHostOrStartCue),
         delayedStart, "off"},
        {"delayedRytmStartOnDroppedWithoutStartCueEntry", definitionLane({{"delayedRytmStart", "1"}}, withHostOnly),
         delayedStart, "off"},
        {"delayedRytmStartOffBecomesOnWithOnlyStartCueEntry",
         definitionLane({{"delayedRytmStart", "0"}}, onStartCueOnly), delayedStart, "on"},

        // Ports, names and routing.
        {"nativePortSettingsKept",
         lane({{"nativePortSettings", R"({"input": "in-a", "output": "out-b", "device": 7})"}}), ports, "in-a|out-b|7"},
        {"nativePortSettingsDevice99To15",
         lane({{"nativePortSettings", R"({"input": "in-a", "output": "out-b", "device": 99})"}}), ports,
         "in-a|out-b|15"},
        {"nativePortSettingsDeviceMinus2To0",
         lane({{"nativePortSettings", R"({"input": "in-a", "output": "out-b", "device": -2})"}}), ports,
         "in-a|out-b|0"},
        {"nativePortSettingsUnparsableIsEmpty", lane({{"nativePortSettings", "{\"input\": \"in-a\""}}), ports, "||0"},
        {"nativePortSettingsNoObjectIsEmpty", lane({{"nativePortSettings", "[1, 2]"}}), ports, "||0"},
        {"nativePortSettingsAbsentIsEmpty", lane({}), ports, "||0"},
        {"patternNamesKept", lane({{"patternNames", R"({"A01": "Intro"})"}}), names, R"({"A01": "Intro"})"},
        {"midiRoutingDirect", lane({{"midiRouting", "direct"}, {"midiOutputId", "hw-1"}}), routing, "direct hw-1"},
        {"midiRoutingLive", lane({{"midiRouting", "live"}, {"midiOutputId", "hw-1"}}), routing, "live hw-1"},
        {"midiRoutingOtherCaseIsLive", lane({{"midiRouting", "Direct"}, {"midiOutputId", "hw-1"}}), routing,
         "live hw-1"},
        {"midiRoutingAbsentIsLive", lane({}), routing, "live "},
        {"midiRoutingOfAClockGroupIsDirect", lane({{"instrumentProfile", "bsp-seq1"}, {"midiRouting", "live"}}),
         saved("midiRouting"), "direct"},

        // "PatternDrafts".
        {"draftKept", lane({}, element("PatternDrafts", {}, draft("5", steps('1')))), drafts, "5:1"},
        {"draft767CharactersDropped", lane({}, element("PatternDrafts", {}, draft("5", steps('1', 767)))), drafts, ""},
        {"draft769CharactersDropped", lane({}, element("PatternDrafts", {}, draft("5", steps('1', 769)))), drafts, ""},
        {"draftWithA3Dropped", lane({}, element("PatternDrafts", {}, draft("5", steps('3')))), drafts, ""},
        {"draftOfSlot128Dropped", lane({}, element("PatternDrafts", {}, draft("128", steps('1')))), drafts, ""},
        {"draftOfSlotMinus1Dropped", lane({}, element("PatternDrafts", {}, draft("-1", steps('1')))), drafts, ""},
        {"draftWithoutSlotDropped", lane({}, element("PatternDrafts", {}, element("Draft", {{"steps", steps('1')}}))),
         drafts, ""},
        {"draftOfSlot127Kept", lane({}, element("PatternDrafts", {}, draft("127", steps('2')))), drafts, "127:2"},
        {"firstDraftOfASlotKept",
         lane({}, element("PatternDrafts", {}, draft("5", steps('1')) + draft("5", steps('2')))), drafts, "5:1"},

        // "NativePatterns".
        {"nativeKept", StateText([] { return lane({}, element("NativePatterns", {}, native(3, 3, 3))); }), natives,
         "3+edit"},
        {"nativeOfAnotherPatternNumberDropped",
         StateText([] { return lane({}, element("NativePatterns", {}, native(5, 4))); }), natives, ""},
        {"nativeEditedForAnotherSlotKeptWithoutEdit",
         StateText([] { return lane({}, element("NativePatterns", {}, native(9, 9, 4))); }), natives, "9"},
        {"nativeEditedNotDecodingDropped",
         StateText([] { return lane({}, element("NativePatterns", {}, nativeWithEdit(10, brokenDumpOf(10)))); }),
         natives, ""},
        {"nativeEditedNotBase64KeptWithoutEdit",
         StateText([] { return lane({}, element("NativePatterns", {}, nativeWithEdit(10, "***"))); }), natives, "10"},
        {"nativeConfirmedNotBase64Dropped",
         lane({},
              element("NativePatterns", {}, element("Native", {{"slot", "11"}, {"confirmed", "***"}, {"edited", ""}}))),
         natives, ""},
        {"nativeOfSlot200Dropped", StateText([] { return lane({}, element("NativePatterns", {}, native(200, 10))); }),
         natives, ""},
        {"laterNativeOfASlotReplaces",
         StateText([] { return lane({}, element("NativePatterns", {}, native(3, 3) + native(3, 3, 3))); }), natives,
         "3+edit"},

        // "PatternLibrary".
        {"patternKept", lane({}, element("PatternLibrary", {}, pattern("7", "4.5", "1", "3", "22", "300"))), library,
         "7:4.5/1/3/22/300"},
        {"patternCycle131071Dropped", lane({}, element("PatternLibrary", {}, pattern("1", "131071"))), library, ""},
        {"patternCycle131070Kept", lane({}, element("PatternLibrary", {}, pattern("1", "131070"))), library,
         "1:131070/0/2/16/1"},
        {"patternCycleMinus1KeptWithoutCycle", lane({}, element("PatternLibrary", {}, pattern("2", "-1"))), library,
         "2:-/0/2/16/1"},
        {"patternCycle0KeptWithoutCycle", lane({}, element("PatternLibrary", {}, pattern("2", "0"))), library,
         "2:-/0/2/16/1"},
        {"patternCycleNotANumberDropped", lane({}, element("PatternLibrary", {}, pattern("2", "nan"))), library, ""},
        {"patternMode256Dropped", lane({}, element("PatternLibrary", {}, pattern("4", "8", "256"))), library, ""},
        {"patternModeMinus1Dropped", lane({}, element("PatternLibrary", {}, pattern("4", "8", "-1"))), library, ""},
        {"patternMode255Kept", lane({}, element("PatternLibrary", {}, pattern("4", "8", "255"))), library,
         "4:8/255/2/16/1"},
        {"patternSpeed256Dropped", lane({}, element("PatternLibrary", {}, pattern("4", "8", "0", "256"))), library, ""},
        {"patternSteps65536Dropped", lane({}, element("PatternLibrary", {}, pattern("4", "8", "0", "2", "65536"))),
         library, ""},
        {"patternChange65536Dropped",
         lane({}, element("PatternLibrary", {}, pattern("4", "8", "0", "2", "16", "65536"))), library, ""},
        {"patternChange65535Kept",
         lane({}, element("PatternLibrary", {}, pattern("4", "8", "0", "2", "65535", "65535"))), library,
         "4:8/0/2/65535/65535"},
        {"patternOfSlot128Dropped", lane({}, element("PatternLibrary", {}, pattern("128", "8"))), library, ""},
        {"patternWithoutSlotDropped",
         lane({}, element("PatternLibrary", {},
                          element("Pattern", {{"cycle", "8"}, {"steps", "16"}, {"change", "1"}, {"speed", "2"}}))),
         library, ""},
        {"laterPatternOfASlotOverwrites",
         lane({}, element("PatternLibrary", {}, pattern("7", "4") + pattern("7", "6"))), library, "7:6/0/2/16/1"},

        // "MasterLanes".
        {"masterLanesVersion1RestoresLanes",
         lane({}, masterLanes({{"version", "1"}}, laneEntry("0", tr909) + laneEntry("2", sq1))), lanesInUse,
         "1:0 2:6 4:8"},
        {"masterLanesVersion2RestoresNoSecondaryLane", lane({}, masterLanes({{"version", "2"}}, laneEntry("0", tr909))),
         lanesInUse, "1:0"},
        {"masterLanesWithoutVersionRestoresNoSecondaryLane", lane({}, masterLanes({}, laneEntry("0", tr909))),
         lanesInUse, "1:0"},
        {"laneIndex7LeavesItFree", lane({}, masterLanes({{"version", "1"}}, laneEntry("7", tr909))), lanesInUse, "1:0"},
        {"laneIndexMinus1LeavesItFree", lane({}, masterLanes({{"version", "1"}}, laneEntry("-1", tr909))), lanesInUse,
         "1:0"},
        {"laneWithoutIndexLeavesItFree", lane({}, masterLanes({{"version", "1"}}, element("Lane", {{"state", tr909}}))),
         lanesInUse, "1:0"},
        {"firstLaneOfAnIndexWins",
         lane({}, masterLanes({{"version", "1"}}, laneEntry("1", tr909) + laneEntry("1", sq1))), lanesInUse, "1:0 3:6"},
        {"laneStateNotDecodingLeavesItFree",
         lane({}, masterLanes({{"version", "1"}}, laneEntry("0", "not base 64") + laneEntry("1", tr909))), lanesInUse,
         "1:0 3:6"},
        {"laneStateOfAnotherTagLeavesItFree",
         lane({}, masterLanes({{"version", "1"}},
                              laneEntry("0", binaryOfText("<SomethingElse/>").toBase64Encoding().toStdString()) +
                                  laneEntry("1", tr909))),
         lanesInUse, "1:0 3:6"},
        {"masterIdFiltered", lane({}, masterLanes({{"version", "1"}, {"id", "ab/cd*ef"}})), masterId, "abcdef"},
        {"masterIdNonAsciiLettersDropped", lane({}, masterLanes({{"version", "1"}, {"id", "gr\xC3\xBCn-1"}})), masterId,
         "grn-1"},
        {"masterId41CharactersCutTo40", lane({}, masterLanes({{"version", "1"}, {"id", forty + "Z"}})), masterId,
         forty},
        {"masterIdCutAfterFiltering", lane({}, masterLanes({{"version", "1"}, {"id", "//" + forty + "Z"}})), masterId,
         forty},

        // What the restore does not read.
        {"unknownRootPropertySurvives", lane({{"propertyFromAFutureVersion", "kept"}}),
         saved("propertyFromAFutureVersion"), "kept"},
        {"unknownRootChildSurvives", lane({}, element("ChildFromAFutureVersion", {{"kept", "5"}})),
         savedChild("ChildFromAFutureVersion"), "<ChildFromAFutureVersion kept=\"5\"/>"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row.
// Without it a parameter would be printed as raw bytes, pointers included, which says nothing and
// can differ from run to run.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// Holds no state: each case makes its own rig in the test body, so no restore can affect another
// row.
class StateRestoreTable : public ::testing::TestWithParam<Row>
{
};

} // namespace

// The one test body for all rows: the text becomes a binary block, a new master restores it, and
// the row's reader reports what it finds.
TEST_P(StateRestoreTable, RestoresTheSavedValue)
{
    const auto& row = GetParam();
    MasterRig rig;
    // Added before the restore, so that the output "hw-1" named in the routing rows exists when
    // the lane reads its midiOutputId.
    rig.ports->addOutput("hw-1", "Hardware 1");
    // A named variable, since restoreState() gets a bare pointer into the block, which has to stay
    // alive during the call.
    const auto block = binaryOfText(row.state.text());
    rig.master->restoreState(block.getData(), static_cast<int>(block.getSize()));
    // The reader runs after the restore and may itself trigger a save, as saved() does. The
    // streamed text is evaluated only on failure, so a costly state is not built twice in a
    // passing run. It is cut to 400 characters because one draft alone has 768 steps and dumps are
    // long too.
    EXPECT_EQ(row.read(rig), row.expected) << row.state.text().substr(0, 400);
}

// The row's name becomes the end of the test's name, as in
// Rows/StateRestoreTable.RestoresTheSavedValue/restSlot12Kept, so one row can be run with a
// filter. GoogleTest refuses to start when two rows share a name.
INSTANTIATE_TEST_SUITE_P(Rows, StateRestoreTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

} // namespace kestrova::tamberlin::test::state_restore_table_test
