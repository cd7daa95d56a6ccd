#pragma once

// The track lists of a copy and the mapping between them: the fixed tracks of the Rytm and of
// the BeatStep Pro DRUM part, sound roles read from pad and sample names, the labels the user
// sees, the Live Drum Rack choices of a "drum_maps" reply, the automatic mapping and the
// warnings about mapped tracks whose sounds differ.
//
// A mapping holds one entry per source track, in source-track order: the index of the
// destination track that receives the track's hits, or -1 to skip the track.
//
// Free functions without state; any thread. Errors are std::runtime_error with a user sentence.

#include "transfer/copy/TransferPattern.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrova::tamberlin
{

// The 12 Rytm drum tracks, "rytm-0" (BD, note 36, "kick") to "rytm-11" (CB, note 56, "cowbell").
std::vector<TransferTrack> rytmTransferTracks();

// The 16 DRUM tracks "bsp-drum-0" .. "bsp-drum-15" ("Drum 1" ..) of a project, each on the MIDI
// note the project assigns it (36 + i where it assigns none) and without a role. Throws "Invalid
// BSP drum MIDI note assignment." for a note outside -1..127.
std::vector<TransferTrack> bspTransferTracks(const BspProjectDraft& draft);

// The sound role a pad or sample name gives ("kick", "hat-open", ...), or empty.
juce::String drumRoleFromName(const juce::String& name);

// A track's label with its sound and note, as the copy window and the warnings show it:
// "BD / kick (note 36)", "MIDI note 36 / GM Kick (note 36)", "Drum 1 (note 60)".
juce::String transferTrackLabel(const TransferTrack& track);

// One choice per usable rack (non-empty "id" and "snapshot") of the "data" of a "drum_maps"
// reply, in the reply's order; `tracks` are the tracks whose sounds a rack would replace, each
// renamed after the rack's pad on its note, or marked as an empty pad.
std::vector<TransferKitChoice> liveDrumKitChoices(const std::vector<TransferTrack>& tracks, const juce::var& data);

// The 1-based position among liveDrumKitChoices(..., data) of the rack to preselect: the one
// rack on the lane's Live track `trackId`, else the one monitored rack whose track takes the
// input `inputName`; 0 for none.
int preferredLiveDrumKit(const juce::var& data, const juce::String& trackId, const juce::String& inputName);

// The automatic mapping of the pattern's tracks onto `destination`: by id, by sound role, by
// note, then tracks with hits into the free destinations first. Validates the pattern first.
std::vector<int> defaultTransferMapping(const TransferPattern& pattern, const std::vector<TransferTrack>& destination);

// Empty, or "\nMapping differences:\n" and one line per mapped track whose role or note has no
// exact match on its destination.
juce::String transferMappingWarnings(const TransferPattern& pattern, const std::vector<TransferTrack>& destination,
                                     const std::vector<int>& mapping);

// For the destination converters: validates the pattern, then refuses a mapping whose size is
// not the number of source tracks ("Track mapping is incomplete.") or which names a track
// outside -1..destinationCount-1 ("Invalid destination track mapping.").
void validateMapping(const TransferPattern& pattern, const std::vector<int>& mapping, int destinationCount);

// For the destination converters: the copied and skipped hits of a checked mapping, with the
// pattern's own warnings and one about the skipped hits.
TransferReport reportFor(const TransferPattern& pattern, const std::vector<int>& mapping);

} // namespace kestrova::tamberlin
