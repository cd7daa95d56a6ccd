#pragma once

// A lane's Live-track assignment record: one JSON object kept as text with the lane
// ("liveTrackAssignment"). Its keys, all optional:
//   "epoch", "id", "name"   the assigned Live track and the Live Set epoch it was chosen in;
//   "sound_map"             "external" when the BeatStep Pro's own MIDI map is the sound
//                           destination of copies into the lane;
//   "rack", "rack_snapshot" the Live Drum Rack chosen as sound destination and its pad stamp;
//   "copy_maps"             remembered track mappings, copyMapKey to one destination track
//                           index per source track (-1 skips the track);
//   "copy_slot"             the DRUM slot (0..15) of the last verified copy into the lane.
// An empty text means that the lane is not assigned. These functions read and write records;
// the caller holds the lane's lock around reading and replacing the text.

#include "transfer/copy/TransferPattern.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

// The record held in a lane's text. A text that is not a JSON object (empty, broken, an array)
// reads as an empty object, so the result is always an object of its own.
juce::var readLiveTrackRecord(const juce::String& text);

// The text of a record in the framework's multi-line layout; it reads back as the same record.
juce::String liveTrackRecordText(const juce::var& record);

// The record of a hand-chosen Live track: only "epoch", "id" and "name", so every earlier sound
// destination and remembered mapping goes. `track` is a track object of a "tracks" reply.
juce::var assignedTrackRecord(const juce::String& epoch, const juce::var& track);

// After a "tracks" reply of `epoch`: when the record was assigned in that epoch and its track
// is listed (ids compared as text), takes the track's current name. True when it changed.
bool refreshAssignedTrackName(juce::var& record, const juce::String& epoch, const std::vector<juce::var>& tracks);

// The copy window's kit change to the external hardware: "sound_map" "external", no rack.
void chooseExternalSoundMap(juce::var& record);

// The copy window's kit change to a Live Drum Rack (a kit object of a "drum_maps" reply with
// "id", "snapshot", "track" and "track_name"): the rack and its stamp, and the lane assigned to
// the rack's track in `epoch`; no "sound_map".
void chooseDrumRack(juce::var& record, const juce::String& epoch, const juce::var& kit);

// After a verified BeatStep Pro copy: remembers `mapping` under `key` and the slot. The record
// and its "copy_maps" become objects when they are not.
void rememberCopyMapping(juce::var& record, const juce::String& key, const std::vector<int>& mapping, int slot);

// The assigned track's id when the record was made in `currentEpoch` and names a track;
// an assignment from another Live Set counts for nothing.
std::optional<juce::String> assignedTrackId(const juce::var& record, const juce::String& currentEpoch);

// The mapping remembered under `key`, when it is an array of whole numbers.
std::optional<std::vector<int>> rememberedCopyMapping(const juce::var& record, const juce::String& key);

// "copy_slot" limited to 0..15, when the record has one.
std::optional<int> rememberedCopySlot(const juce::var& record);

// The key of a remembered mapping: the SHA-256, as 64 lower-case hexadecimal digits, of the
// UTF-8 text outputId | rack | rack snapshot, then "|id:note:role" per source track, then
// "|" and the destination drum map's value of "112_3" ... "127_3" (empty when absent). It
// changes whenever the output, the Drum Rack or its pads, the source tracks or the BeatStep
// Pro's drum notes change. `record` is the destination (kit) lane's record, `drumMap` the
// destination's BeatStep Pro MIDI map, `outputId` the hardware output of its clock-group owner.
juce::String copyMapKey(const TransferPattern& pattern, const juce::var& drumMap, const juce::var& record,
                        const juce::String& outputId);

} // namespace kestrova::tamberlin
