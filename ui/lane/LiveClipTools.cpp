/*
 * Moves pattern cues and note clips between the lane and the open Live Set by way of the Live
 * bridge. Each operation builds a request object and hands it to sendLive, which remembers the op
 * and slot; handleReply later reads the answer against them, so both must describe the request in
 * flight. A track list has to arrive before a track can be selected, and a clip has to be read or
 * written for a slot before its notes can be replaced. Refusals are thrown as exceptions and end
 * up as the hint text.
 */
#include "ui/lane/LiveClipTools.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LanePatterns.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "live/LiveBridge.h"
#include "platform/ExactlyEqual.h"
#include "platform/Json.h"
#include "transfer/copy/PatternConversion.h"
#include "transfer/rytm/NativePattern.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/PatternEditorView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{
const juce::String invalidCues = "Invalid imported cue arrangement";
const juce::String unreadableTracks = "Live sent a track list this lane cannot read. Install the updated Live bridge "
                                      "and restart Live.";

[[noreturn]] void refuseClip(const juce::String& sentence)
{
    throw std::runtime_error(sentence.toStdString());
}

void putClipMember(juce::var& object, const juce::Identifier& key, const juce::var& value)
{
    // The var must already hold an object, since getDynamicObject gives null for anything else.
    // Copies of a var share that object and see the new member too.
    object.getDynamicObject()->setProperty(key, value);
}

bool isNumber(const juce::var& value)
{
    // The type is tested because a juce::var would also convert text or a bool to a number without
    // complaint.
    return value.isInt() || value.isInt64() || value.isDouble();
}

// A JSON number as a whole number: integers as they are, finite doubles cut towards zero; none
// for anything else or a value outside int64.
std::optional<juce::int64> wholeNumber(const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return static_cast<juce::int64>(value);
    if (!value.isDouble())
        return std::nullopt;
    const auto number = static_cast<double>(value);
    // The bound lies a little below 2^63 (about 9.22e18), so the cast at the end cannot overflow.
    constexpr auto limit = 9.0e18;
    if (!std::isfinite(number) || std::abs(number) >= limit)
        return std::nullopt;
    return static_cast<juce::int64>(number);
}

juce::String profileKey(const Lane& lane)
{
    // The key goes out with cue requests, and importCues compares it with the instrument named in
    // the reply.
    const auto key = profileAt(lane.status().profileIndex).key;
    return juce::String::fromUTF8(key.data(), static_cast<int>(key.size()));
}

// A position in quarter notes with ten decimal places, in the classic locale.
juce::String positionText(double position)
{
    // The largest double has 309 digits before the point; with sign, point and ten decimals that
    // makes 321 characters, so 400 hold any finite position. 4.5 becomes 4.5000000000.
    std::array<char, 400> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), position, std::chars_format::fixed, 10);
    if (written.ec != std::errc())
        refuseClip(invalidCues);
    // to_chars writes no terminating zero, so the length comes from its end pointer.
    return juce::String(buffer.data(), static_cast<size_t>(written.ptr - buffer.data()));
}

// A track name from Live as the track box can show it: control characters become blanks,
// broken characters (lone surrogates and anything outside Unicode) the replacement character,
// blanks at the ends go, and a long name is cut. Empty gives "Unnamed track <number>".
juce::String displayName(const juce::var& name, int number)
{
    const auto raw = name.isString() ? name.toString() : juce::String();
    juce::String clean;
    int length = 0;
    bool cut = false;
    for (auto p = raw.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            c = ' ';
        else if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            c = 0xfffd;
        // Tested before adding, so a name of exactly the maximum length stays whole and only a
        // further character marks it as cut.
        if (length == LiveClipTools::maxTrackNameLength)
        {
            cut = true;
            break;
        }
        clean += juce::String::charToString(c);
        ++length;
    }
    // Trimming comes before the dots, so no blank is left in front of them; the dots may take the
    // text three characters past the maximum.
    clean = clean.trim();
    if (cut)
        clean += "...";
    return clean.isEmpty() ? "Unnamed track " + juce::String(number) : clean;
}

// The names object of the lane's pattern names; an object of its own even when the stored
// text is not one.
juce::var patternNamesObject(const Lane& lane)
{
    const auto names = OutsideJson::read(lane.rytmStore().patternNames(), 1 << 20);
    return names && names->isObject() ? *names : juce::var(new juce::DynamicObject());
}

// The notes and duration of a slot with no native record: one note per step of its grid draft.
juce::var draftNotes(const juce::String& draft)
{
    juce::Array<juce::var> notes;
    // Text of any other length, such as the empty one of a slot without a draft, yields no notes
    // but still the duration of 16.
    if (draft.length() == static_cast<int>(NativePattern::draftLength))
    {
        for (int row = 0; row < NativePattern::drumTrackCount; ++row)
        {
            for (int step = 0; step < NativePattern::stepCount; ++step)
            {
                // The draft holds one row after another, a character per step.
                const auto c = draft[row * NativePattern::stepCount + step];
                if (c == '0')
                    continue;
                // Row 0 becomes note 11 and row 11 note 0; step 6 starts at 6 * 0.25 = 1.5 quarter
                // notes. A '2' gets velocity 127, every other mark except '0' gets 100.
                notes.add(juce::Array<juce::var>{11 - row, step * 0.25, 0.125, c == '2' ? 127 : 100});
            }
        }
    }
    auto result = juce::var(new juce::DynamicObject());
    putClipMember(result, "notes", notes);
    putClipMember(result, "duration", 16);
    return result;
}

// The notes and duration of a slot's working pattern, over its length in steps (drum track 1's in
// normal time mode, the master length in advanced) at its master speed.
juce::var nativeNotes(const NativePattern& pattern)
{
    const auto timing = pattern.timing();
    if (!timing)
        refuseClip("Invalid pattern image");
    // speed is the index into speedRates, so a value above 6 must be refused before the lookup.
    if (timing->speed > 6)
        refuseClip("Unknown native pattern speed");
    const int length = timing->steps >= 1 && timing->steps <= 1024 ? timing->steps : 64;
    const auto factor = NativePattern::speedRates[static_cast<size_t>(timing->speed)];
    // A step is a quarter of a quarter note: 32 steps at a rate of 2 last 32 * 0.25 / 2 = 4
    // quarter notes. At a rate of 1, 1024 steps would give 256 and are held to 128.
    const auto duration = std::clamp(length * 0.25 / factor, 0.25, 128.0);
    return nativeToLiveNotes(pattern, duration);
}
} // namespace

const juce::String LiveClipTools::initialHint =
    "Enable QuillmarchBridge as a Live Control Surface once, then Connect Live. No Max required.";
const juce::String LiveClipTools::workingHint = "Working with the open Live Set...";
const juce::String LiveClipTools::noTrackMessage = "Connect Live and select a MIDI track first.";

LiveClipTools::LiveClipTools(Lane& laneToServe, LiveBridge& liveBridge, Views editorViews, Hooks editorHooks)
    : lane(laneToServe), bridge(liveBridge), views(editorViews), hooks(std::move(editorHooks))
{
}

juce::var LiveClipTools::command(const juce::String& op)
{
    auto request = juce::var(new juce::DynamicObject());
    // sendLive keeps this op as pendingOp, and handleReply chooses by it how to read the answer.
    putClipMember(request, "op", op);
    return request;
}

void LiveClipTools::connect()
{
    sendLive(command("tracks"));
}

void LiveClipTools::readCues()
{
    auto request = command("read_cues");
    try
    {
        // selectedTrack throws when no track is chosen; the hint then asks for one and nothing is
        // sent.
        putClipMember(request, "track", selectedTrack());
    }
    catch (const std::exception& e)
    {
        setHint(e.what());
        return;
    }
    putClipMember(request, "instrument", profileKey(lane));
    sendLive(request);
}

void LiveClipTools::exportCues()
{
    try
    {
        // Throws while the host is running, before anything is read or sent.
        requireStopped("Stop Live before copying cues to Live.");
        const auto parsed = parseArrangement(lane.arrangement().arrangementText().toStdString());
        const auto names = patternNamesObject(lane);
        juce::Array<juce::var> cues;
        for (std::size_t i = 0; i < parsed.arrangement.count; ++i)
        {
            const auto& cue = parsed.arrangement.cues[i];
            auto entry = juce::var(new juce::DynamicObject());
            putClipMember(entry, "op", "cue");
            putClipMember(entry, "position", cue.position);
            putClipMember(entry, "program", cue.program);
            const auto label = slotLabel(cue.program);
            // A slot without a stored name sends a void value, so the cue is exported all the
            // same.
            putClipMember(entry, "name", names.hasProperty(label) ? names[juce::Identifier(label)] : juce::var());
            cues.add(entry);
        }
        auto request = command("export_cues");
        putClipMember(request, "instrument", profileKey(lane));
        putClipMember(request, "cues", cues);
        sendLive(request);
    }
    catch (const std::exception& e)
    {
        setHint(e.what());
    }
}

void LiveClipTools::readClip()
{
    const int slot = stepEditorSlot();
    // readClipReply converts the notes on top of the slot's native pattern, so without one there
    // would be nothing to build on.
    if (lane.rytmStore().patternData()->natives.count(slot) == 0)
    {
        setHint("Read this Rytm slot first to obtain its native kit/template, then read the Live MIDI clip.");
        return;
    }
    // The slot travels with the request, so the reply lands there even if another slot is chosen
    // meanwhile.
    sendLive(command("read_clip"), slot);
}

void LiveClipTools::writeLiveClip(bool newClip)
{
    try
    {
        requireStopped("Stop Live before writing a Live clip.");
        const int slot = stepEditorSlot();
        auto request = command(newClip ? "new_clip" : "write_clip");

        juce::var notes;
        // Held in a local so that count, find and end all look at the same data.
        const auto data = lane.rytmStore().patternData();
        // A native record wins over a grid draft; a slot with neither gives a clip without notes.
        if (data->natives.count(slot) != 0)
        {
            notes = nativeNotes(lane.rytmStore().workingNative(slot));
        }
        else
        {
            const auto draft = data->drafts.find(slot);
            notes = draftNotes(draft != data->drafts.end() ? draft->second : juce::String());
        }
        putClipMember(request, "notes", notes["notes"]);
        putClipMember(request, "duration", notes["duration"]);

        if (newClip)
        {
            putClipMember(request, "track", selectedTrack());
            putClipMember(request, "name", slotLabel(slot));
        }
        else
        {
            // Only the clip last read or written for this very slot may be replaced: with a clip
            // from slot 3 and the editor on slot 4 the write is refused.
            if (slot != clipReadSlot || !clip.isObject())
                refuseClip("Read a Live clip into this pattern before replacing its notes.");
            // Both values go back as Live last sent them, which is why each successful write
            // stores its reply as the new clip.
            putClipMember(request, "clip", clip["id"]);
            putClipMember(request, "snapshot", clip["snapshot"]);
        }
        sendLive(request, slot);
    }
    catch (const std::exception& e)
    {
        setHint(e.what());
    }
}

void LiveClipTools::handleReply(const juce::var& reply)
{
    // ok must be a real boolean; a missing member, a number or text counts as failure.
    if (!(reply["ok"].isBool() && static_cast<bool>(reply["ok"])))
    {
        // Only a failed track listing ends the connection; after other failures the track list
        // stays usable.
        if (pendingOp == "tracks")
            connected = false;
        setHint(reply["error"].toString());
        return;
    }

    const auto data = reply["data"];
    try
    {
        if (pendingOp == "tracks")
            readTracks(data);
        else if (pendingOp == "read_cues")
            importCues(data);
        else if (pendingOp == "read_clip")
            readClipReply(data);
        else if (pendingOp == "new_clip" || pendingOp == "write_clip")
        {
            // Storing the reply lets a clip just created be replaced by a following write_clip
            // without reading it first.
            clip = data;
            clipReadSlot = clipSlot;
            setHint("Wrote Live clip: " + data["name"].toString() +
                    ". Live Undo is available. Native performance details are a static MIDI snapshot.");
        }
        else
        {
            // Of the ops sent by the methods here, only export_cues is left for this branch.
            setHint("Exported " + data["count"].toString() + " cues to muted reference track: " +
                    data["track"].toString() + ". This export does not start the instrument.");
        }
    }
    catch (const std::exception& e)
    {
        setHint(e.what());
    }
    refreshEditor();
}

void LiveClipTools::selectTrack(int index)
{
    // Any index outside the list clears the selection.
    selectedIndex = index >= 0 && index < trackIds.size() ? index : -1;
}

juce::String LiveClipTools::selectedTrack() const
{
    if (selectedIndex < 0 || selectedIndex >= trackIds.size())
        refuseClip(noTrackMessage);
    // The id is sent rather than the name, because two tracks may have the same name.
    return trackIds[selectedIndex];
}

void LiveClipTools::fillTrackBox(juce::ComboBox& box) const
{
    box.clear(juce::dontSendNotification);
    // Item ids start at 1 because a combo box reserves 0 for no selection.
    for (int i = 0; i < trackNames.size(); ++i)
        box.addItem(trackNames[i], i + 1);
    if (selectedIndex >= 0)
        box.setSelectedItemIndex(selectedIndex, juce::dontSendNotification);
}

bool LiveClipTools::clipMatchesStepEditor() const
{
    return clip.isObject() && clipReadSlot == stepEditorSlot();
}

int LiveClipTools::stepEditorSlot() const
{
    // Item ids are slot + 1; with nothing selected the id is 0 and the result -1.
    return views.rytmPatternEditor.slotBox.getSelectedId() - 1;
}

bool LiveClipTools::sendLive(juce::var request, std::optional<int> slot)
{
    // While a Rytm transfer runs nothing is sent, and hint, pending op and clip slot stay as they
    // were.
    if (lane.rytmStore().rytmTransfer().busy())
        return false;
    // The op and slot of a request the bridge refuses must not replace those of the request in
    // flight: its reply is read against them.
    const auto op = request["op"].toString();
    const bool accepted = bridge.request(request);
    if (accepted)
    {
        pendingOp = op;
        if (slot)
            clipSlot = *slot;
        setHint(workingHint);
    }
    refreshEditor();
    return accepted;
}

void LiveClipTools::setHint(const juce::String& text)
{
    hintText = text;
    if (hooks.showHint)
        hooks.showHint(hintText);
}

void LiveClipTools::refreshEditor()
{
    if (hooks.refresh)
        hooks.refresh();
}

void LiveClipTools::requireStopped(const char* sentence) const
{
    // A negative position means stopped; 0.0 already counts as running.
    if (lane.status().hostPosition >= 0.0)
        refuseClip(sentence);
}

void LiveClipTools::readTracks(const juce::var& data)
{
    // Profiles other than index 0 need a bridge that reports a positive cue_profiles; a missing or
    // non-numeric value counts as 0 and is refused.
    if (lane.status().profileIndex != 0 && wholeNumber(data["cue_profiles"]).value_or(0) <= 0)
    {
        connected = false;
        refuseClip("Install the updated Live bridge and restart Live for software instrument cue transfers.");
    }
    const auto* tracks = data["tracks"].getArray();
    if (tracks == nullptr)
    {
        connected = false;
        refuseClip(unreadableTracks);
    }

    // Built aside and swapped in only after every check, so a refused reply leaves the old list.
    // The same index in both arrays means the same track.
    juce::StringArray ids, names;
    std::set<juce::String> seen;
    for (const auto& track : *tracks)
    {
        const auto id = track["id"];
        if (!track.isObject() || id.isVoid() || id.isObject() || id.isArray())
            continue;
        const auto idText = id.toString();
        // Ids are compared as text and the first of equal ones wins: 5, 5, 7 gives two tracks.
        if (idText.isEmpty() || !seen.insert(idText).second)
            continue;
        ids.add(idText);
        // The id was added just before, so size() is this track's number from 1, counting only the
        // tracks kept.
        names.add(displayName(track["name"], ids.size()));
    }

    connected = true;
    trackIds = std::move(ids);
    trackNames = std::move(names);
    ++trackRevision;
    // Replaces any earlier choice; when Live names no listed host track the result is -1, no
    // selection.
    selectedIndex = trackIds.indexOf(data["host_track"].toString()); // no id is empty
    // Called after list and selection are in place, so a listener can refill its box from them.
    if (hooks.tracksChanged)
        hooks.tracksChanged();

    const juce::String choose = "Choose the track containing your pattern-cue clips, then click Live cues to Arranger.";
    setHint(selectedIndex >= 0 ? choose + " Selected: the track containing Quillmarch."
                               : choose + " For exports, choose the target track.");
}

void LiveClipTools::importCues(const juce::var& data)
{
    if (lane.status().profileIndex != 0 && data["instrument"].toString() != profileKey(lane))
        refuseClip("Instrument profile changed or bridge is outdated. Reconnect and read cues again.");

    const auto* cues = data["cues"].getArray();
    if (cues == nullptr)
        refuseClip(invalidCues);

    juce::String text;
    auto names = juce::var(new juce::DynamicObject());
    // Every cue is checked before the lane is touched: one bad cue refuses the whole import.
    for (const auto& cue : *cues)
    {
        const auto position = cue["position"];
        const auto program = wholeNumber(cue["program"]);
        const auto name = cue["name"];
        // The program must be whole: 5.0 passes, while 5.5 is cut to 5 by wholeNumber and then
        // fails the comparison.
        if (!cue.isObject() || !isNumber(position) || !std::isfinite(static_cast<double>(position)) ||
            static_cast<double>(position) < 0.0 || !program ||
            !exactlyEqual(static_cast<double>(cue["program"]), static_cast<double>(*program)) || *program < 0 ||
            *program >= maxPatternSlots || !name.isString())
            refuseClip(invalidCues);

        const int slot = static_cast<int>(*program);
        const auto label = slotLabel(slot);
        // One line per cue: position 4.5 with program 0 gives "4.5000000000 A01".
        text << positionText(static_cast<double>(position)) << " " << label << "\n";

        auto cueName = name.toString();
        const auto prefix = patternLabel(lane.status().profileIndex, slot);
        // Drops a leading pattern label, so a clip called "A01 Intro" is stored as "Intro" where
        // the label is A01.
        if (cueName.startsWithIgnoreCase(prefix))
            cueName = cueName.substring(prefix.length()).trim();
        // A clip named by its label alone adds no name and leaves one found earlier; a later named
        // cue of the same slot replaces it.
        if (cueName.isNotEmpty())
            putClipMember(names, juce::Identifier(label), cueName);
    }

    // Set before the names are stored, so a refused arrangement leaves the pattern names
    // unchanged.
    if (lane.commands().setArrangement(text) != 0)
        refuseClip(invalidCues);
    lane.rytmStore().setPatternNames(JsonText::write(names));
    // Parsed from the same text the lane was given, so the Arranger and the lane start from equal
    // cues.
    views.arranger.importArrangement(parseArrangement(text.toStdString()).arrangement, lane.rytmStore().patternNames());
    lane.stateChanged();
    setHint("Read " + juce::String(lane.status().cueCount) + " cues from " + data["track"].toString() + "; " +
            data["skipped"].toString() + " clips need a pattern name or start note.");
}

void LiveClipTools::readClipReply(const juce::var& data)
{
    // The slot remembered when the request was sent, not the one the editor shows now.
    const int slot = clipSlot;
    const auto base = lane.rytmStore().workingNative(slot);
    lane.patterns().applyLiveClip(slot, liveNotesToNative(base, data["notes"], static_cast<double>(data["duration"])));

    // Set only once the notes are applied: if the conversion throws, the earlier clip and its slot
    // remain valid together.
    clip = data;
    clipReadSlot = slot;
    // Brings the editor to the slot that was filled, in case the user moved on while waiting.
    views.rytmPatternEditor.selectSlot(slot);
    setHint("Read Live clip: " + data["name"].toString() +
            ". Draft sequence replaced; locks, conditions and FX trigs cleared. Hardware unchanged until Write Rytm.");
}

} // namespace kestrova::tamberlin
