/*
 * Keeps what a lane remembers about its Live track, sound destination and earlier copies as a JSON
 * object, turned from text to object and back. The functions hold no state: those that take the
 * record by non-const reference edit its object in place, so the caller has to turn it into text
 * again afterwards to keep the change. Assignments are tied to the epoch they were made in, while
 * copy mappings are filed under a hash of the setup they were made for.
 */
#include "live/LiveTrackRecord.h"

#include "platform/Json.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <limits>

namespace kestrova::tamberlin
{
namespace
{

// The reference points into the object that the record owns, so it is good only while the record
// still holds that object. A record of another type is replaced and its old value lost.
juce::DynamicObject& objectOf(juce::var& record)
{
    if (record.getDynamicObject() == nullptr)
        record = juce::var(new juce::DynamicObject());

    return *record.getDynamicObject();
}

} // namespace

juce::var readLiveTrackRecord(const juce::String& text)
{
    if (auto record = OutsideJson::readObject({text.toRawUTF8(), text.getNumBytesAsUTF8()}))
        return *record;

    return juce::var(new juce::DynamicObject());
}

juce::String liveTrackRecordText(const juce::var& record)
{
    return JsonText::write(record, false);
}

juce::var assignedTrackRecord(const juce::String& epoch, const juce::var& track)
{
    auto* record = new juce::DynamicObject();
    record->setProperty("epoch", epoch);
    // Stored as text, so a numeric id 7 becomes "7" and later matches a listed track whether its
    // id arrives as a number or as text.
    record->setProperty("id", track["id"].toString());
    record->setProperty("name", track["name"].toString());
    return juce::var(record);
}

bool refreshAssignedTrackName(juce::var& record, const juce::String& epoch, const std::vector<juce::var>& tracks)
{
    auto* object = record.getDynamicObject();

    if (object == nullptr || object->getProperty("epoch").toString() != epoch)
        return false;

    const auto id = object->getProperty("id").toString();

    if (id.isEmpty())
        return false;

    auto changed = false;

    // The loop does not stop at a match: should an id be listed twice, the later entry's name
    // stays.
    for (const auto& track : tracks)
    {
        if (track["id"].toString() != id)
            continue;

        const auto name = track["name"].toString();

        if (object->getProperty("name").toString() != name)
        {
            object->setProperty("name", name);
            changed = true;
        }
    }

    return changed;
}

void chooseExternalSoundMap(juce::var& record)
{
    auto& object = objectOf(record);
    object.setProperty("sound_map", "external");
    object.removeProperty("rack");
    object.removeProperty("rack_snapshot");
}

// Leaves "copy_maps" alone. The rack and its snapshot are part of copyMapKey, so mappings made for
// another rack stay filed under their own keys.
void chooseDrumRack(juce::var& record, const juce::String& epoch, const juce::var& kit)
{
    auto& object = objectOf(record);
    object.removeProperty("sound_map");
    object.setProperty("rack", kit["id"].toString());
    object.setProperty("rack_snapshot", kit["snapshot"].toString());
    object.setProperty("epoch", epoch);
    object.setProperty("id", kit["track"].toString());
    object.setProperty("name", kit["track_name"].toString());
}

void rememberCopyMapping(juce::var& record, const juce::String& key, const std::vector<int>& mapping, int slot)
{
    auto& object = objectOf(record);
    auto maps = object.getProperty("copy_maps");

    if (maps.getDynamicObject() == nullptr)
    {
        maps = juce::var(new juce::DynamicObject());
        // The variable and the record now share one reference-counted object, so the mapping set
        // through maps below also lands in the record.
        object.setProperty("copy_maps", maps);
    }

    juce::Array<juce::var> entries;
    for (const auto destination : mapping)
        entries.add(destination);

    maps.getDynamicObject()->setProperty(key, entries);
    object.setProperty("copy_slot", slot);
}

std::optional<juce::String> assignedTrackId(const juce::var& record, const juce::String& currentEpoch)
{
    // The empty epoch must be refused first: a record without "epoch" also reads as empty text and
    // would otherwise count as current.
    if (record.getDynamicObject() == nullptr || currentEpoch.isEmpty() || record["epoch"].toString() != currentEpoch)
        return std::nullopt;

    const auto id = record["id"].toString();

    if (id.isEmpty())
        return std::nullopt;

    return id;
}

std::optional<std::vector<int>> rememberedCopyMapping(const juce::var& record, const juce::String& key)
{
    const auto maps = record["copy_maps"];

    if (maps.getDynamicObject() == nullptr || key.isEmpty())
        return std::nullopt;

    const auto* entries = maps.getDynamicObject()->getProperty(key).getArray();

    if (entries == nullptr)
        return std::nullopt;

    std::vector<int> mapping;
    mapping.reserve(static_cast<std::size_t>(entries->size()));

    for (const auto& entry : *entries)
    {
        const auto destination = OutsideJson::wholeNumber(entry);

        // An entry's position is its source track index, so one unreadable entry discards the
        // whole mapping rather than shifting those after it.
        if (!destination)
            return std::nullopt;

        mapping.push_back(*destination);
    }

    return mapping;
}

std::optional<int> rememberedCopySlot(const juce::var& record)
{
    if (record.getDynamicObject() == nullptr || !record.getDynamicObject()->hasProperty("copy_slot"))
        return std::nullopt;

    const auto slot = OutsideJson::wholeNumber(record["copy_slot"]);

    if (!slot)
        return std::nullopt;

    // A stored 20 becomes 15 and a stored -3 becomes 0.
    return juce::jlimit(0, 15, *slot);
}

// With output "out", no rack and one track, the text starts "out|||rytm-0:36:kick". Changing this
// layout or its order changes every key, and mappings already saved are then no longer found.
juce::String copyMapKey(const TransferPattern& pattern, const juce::var& drumMap, const juce::var& record,
                        const juce::String& outputId)
{
    // Ids and roles go in unescaped: the key only has to change when they do.
    auto text = outputId + "|" + record["rack"].toString() + "|" + record["rack_snapshot"].toString();

    for (const auto& track : pattern.tracks)
        text << "|" << track.id << ":" << juce::String(track.note) << ":" << track.role;

    // The BeatStep Pro project keys of the sixteen DRUM tracks' MIDI notes.
    for (int n = 112; n <= 127; ++n)
        text << "|" << drumMap[juce::Identifier(juce::String(n) + "_3")].toString();

    return juce::SHA256(text.toUTF8()).toHexString();
}

} // namespace kestrova::tamberlin
