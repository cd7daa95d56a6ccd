#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrova::tamberlin
{

struct CustomProfileEntry;

// What the engine knows of the instrument a lane conducts. Immutable once published: the views
// of a built-in row point at static text, those of a custom profile at the strings of its own
// CustomProfileEntry, which lives until the process ends.
struct InstrumentProfile
{
    std::string_view key;  // saved in presets and plug-in state
    std::string_view name; // display name
    int32_t patternCount = 0;
    int32_t runNote = -1;  // note that starts a note-pulse instrument, -1 for none
    int32_t stopNote = -1; // note that stops a note-pulse instrument, -1 for none
    bool noteTable = false;
    const CustomProfileEntry* custom = nullptr; // null for built-in rows and the unresolved profile

    // External hardware rather than a software instrument hosted in the DAW.
    bool hardware() const noexcept;
    // The instrument gets only MIDI Clock, Start and Stop.
    bool transportOnly() const noexcept;
    // One of the three BeatStep Pro rows.
    bool bsp() const noexcept;
};

// Profile indices: 0 to 11 built-in, 12 unresolved, 13 to 524 custom.
inline constexpr int builtInProfileCount = 12;
inline constexpr int unresolvedProfileIndex = 12;
inline constexpr int firstCustomProfileIndex = 13;
inline constexpr int maxCustomProfiles = 512;
inline constexpr int lastProfileIndex = firstCustomProfileIndex + maxCustomProfiles - 1;
inline constexpr int maxPatternSlots = 128;

inline constexpr std::array<InstrumentProfile, builtInProfileCount> instrumentProfiles{{
    {"rytm", "Elektron Analog Rytm", 128, -1, -1, false, nullptr},
    {"tb303", "Roland Cloud TB-303", 8, 73, 75, true, nullptr},
    {"tr606", "Roland Cloud TR-606", 8, 32, 33, false, nullptr},
    {"tr707", "Roland Cloud TR-707", 8, 32, 33, false, nullptr},
    {"tr727", "Roland Cloud TR-727", 8, 32, 33, false, nullptr},
    {"tr808", "Roland Cloud TR-808", 8, 32, 33, false, nullptr},
    {"tr909", "Roland Cloud TR-909", 8, 32, 33, false, nullptr},
    {"cr78", "Roland Cloud CR-78", 2, 32, 33, false, nullptr},
    {"sq1", "Korg SQ-1", 0, -1, -1, false, nullptr},
    {"bsp-seq1", "BeatStep Pro - SEQ 1", 16, -1, -1, false, nullptr},
    {"bsp-seq2", "BeatStep Pro - SEQ 2", 16, -1, -1, false, nullptr},
    {"bsp-drum", "BeatStep Pro - DRUM", 16, -1, -1, false, nullptr},
}};

// The profile of a lane whose saved instrument definition cannot be restored.
inline constexpr InstrumentProfile unresolvedProfile{
    "unavailable-json", "Unavailable instrument", 128, -1, -1, false, nullptr};

// Everything that stands behind one custom profile, made from one part of a validated instrument
// definition. Starts zero-filled apart from the defaults below; once published it never changes
// and lives until the process ends.
struct CustomProfileEntry
{
    std::string key;
    std::string name;
    juce::String source; // canonical source text of the definition
    std::array<int32_t, maxPatternSlots> slotValues{};
    std::array<std::string, maxPatternSlots> slotLabels{};
    uint32_t colour = 0xFF35C4D4; // ARGB; the palette's cyan unless the part declares one
    bool hasColour = false;
    int32_t noteVelocity = 100;
    int32_t noteGateMs = 10;
    std::string definitionKey; // library key when the part belongs to a shared clock group
    std::string definitionName;
    int32_t partCount = 0;
    int32_t partIndex = 0;
    int32_t ownerPart = 0;
    int32_t linkModes = 1; // bit 0 off, bit 1 absolute, bit 2 relative
    bool transportOnly = false;
    bool directRoute = false;
    bool dawRoute = false;
    bool startCueEntry = false;
    bool hostEntry = false;
    InstrumentProfile profile;
};

// Slot i holds the profile of index 13 + i once set; set slots are never cleared or changed,
// and slots fill from 0 upward without gaps. Shared by every plug-in instance of the process.
// Read with acquire loads only.
extern const std::array<std::atomic<const InstrumentProfile*>, maxCustomProfiles>& customProfiles;

// The profile of an index; every index without a profile gives unresolvedProfile. Takes no lock
// and allocates nothing (audio thread).
const InstrumentProfile& profileAt(int index) noexcept;

// The index of a key (exact comparison), or -1. "unavailable-json" is not a key of the table.
int profileIndex(std::string_view key) noexcept;

// The MIDI value that selects pattern slot `slot` (0 <= slot < patternCount); -1 for a slot
// outside that range. Takes no lock and allocates nothing (audio thread).
int slotValue(const InstrumentProfile& profile, int slot) noexcept;

// The entry behind custom slot `slot` (0 to 511), or null while that slot is empty.
const CustomProfileEntry* customProfileEntry(int slot) noexcept;

// Publishes a completely filled entry as the next custom profile and returns its index
// (13 + slot), or -1 when all 512 slots are taken (the entry is then discarded). The entry is
// moved into the process-lifetime owning table; its profile's `key` and `name` are made to view
// the entry's own strings and `custom` to point at the entry before the profile's address is
// stored with release ordering, so no reader can see it half-filled. An entry whose
// patternCount lies outside 0 to 128 is refused with std::invalid_argument.
//
// Only InstrumentDefinition::runtimeProfile calls this, while it holds its process-wide lock for
// the search and the creation; the publication itself is also serialised internally, so the
// slots fill without gaps whoever calls.
int publishCustomProfile(std::unique_ptr<CustomProfileEntry> entry);

} // namespace kestrova::tamberlin
