/*
 * Resolves profile indices, keys and pattern slots from a constant built-in table and a fixed
 * array of atomic pointers that fills at run time. Publishing serialises writers with a mutex and
 * stores the profile's address last, while the lookups only load pointers. Published entries are
 * neither moved nor replaced, so what a lookup returns can be kept without reference counting.
 */
#include "instruments/InstrumentProfile.h"

#include <mutex>
#include <stdexcept>

namespace kestrova::tamberlin
{

namespace
{
// These values are unevenly spaced, so they need a table: slot 3 gives 65, not 63.
constexpr std::array<int, 8> tb303NoteTable{60, 62, 64, 65, 67, 69, 71, 72};

// Constant-initialised, so it is all null before any code of the process runs.
constinit std::array<std::atomic<const InstrumentProfile*>, maxCustomProfiles> customProfileSlots{};

bool isBspKey(std::string_view key) noexcept
{
    return key == "bsp-seq1" || key == "bsp-seq2" || key == "bsp-drum";
}

// The owners of the published entries. Only ever filled; destroyed at process exit.
struct CustomProfileOwners
{
    std::mutex lock;
    std::array<std::unique_ptr<CustomProfileEntry>, maxCustomProfiles> entries;
};

CustomProfileOwners& customProfileOwners()
{
    // Built on first use, which the language makes thread-safe, so a call during static
    // initialisation also finds it ready.
    static CustomProfileOwners owners;
    return owners;
}
} // namespace

const std::array<std::atomic<const InstrumentProfile*>, maxCustomProfiles>& customProfiles = customProfileSlots;

bool InstrumentProfile::hardware() const noexcept
{
    // A custom profile without a run note counts as hardware. Note 0 is a valid run note, hence
    // the test for below zero.
    if (custom != nullptr)
        return runNote < 0;
    return key == "rytm" || key == "sq1" || isBspKey(key) || key == "unavailable-json";
}

bool InstrumentProfile::transportOnly() const noexcept
{
    if (custom != nullptr)
        return custom->transportOnly;
    return key == "sq1";
}

bool InstrumentProfile::bsp() const noexcept
{
    return custom == nullptr && isBspKey(key);
}

const InstrumentProfile& profileAt(int index) noexcept
{
    if (index >= 0 && index < builtInProfileCount)
        return instrumentProfiles[static_cast<size_t>(index)];
    if (index >= firstCustomProfileIndex && index <= lastProfileIndex)
    {
        // This acquire load pairs with the release store in publishCustomProfile, so a non-null
        // pointer also makes the entry's fields visible.
        const auto* profile =
            customProfileSlots[static_cast<size_t>(index - firstCustomProfileIndex)].load(std::memory_order_acquire);
        if (profile != nullptr)
            return *profile;
    }
    return unresolvedProfile;
}

int profileIndex(std::string_view key) noexcept
{
    for (int i = 0; i < builtInProfileCount; ++i)
        if (instrumentProfiles[static_cast<size_t>(i)].key == key)
            return i;
    for (int i = 0; i < maxCustomProfiles; ++i)
    {
        const auto* profile = customProfileSlots[static_cast<size_t>(i)].load(std::memory_order_acquire);
        // Slots fill without gaps, so the first null ends the search.
        if (profile == nullptr)
            break;
        if (profile->key == key)
            return firstCustomProfileIndex + i;
    }
    return -1;
}

int slotValue(const InstrumentProfile& profile, int slot) noexcept
{
    // The second bound protects the 128-element slotValues array whatever patternCount says. A
    // patternCount of 0 gives -1 for any slot.
    if (slot < 0 || slot >= profile.patternCount || slot >= maxPatternSlots)
        return -1;
    if (profile.custom != nullptr)
        return profile.custom->slotValues[static_cast<size_t>(slot)];
    if (profile.noteTable)
        return slot < static_cast<int>(tb303NoteTable.size()) ? tb303NoteTable[static_cast<size_t>(slot)] : -1;
    if (profile.hardware())
        return slot;
    // Built-in software rows without a note table count up from note 24: slot 7 of "tr808" gives
    // 31, just below its run note 32.
    return 24 + slot;
}

const CustomProfileEntry* customProfileEntry(int slot) noexcept
{
    if (slot < 0 || slot >= maxCustomProfiles)
        return nullptr;
    const auto* profile = customProfileSlots[static_cast<size_t>(slot)].load(std::memory_order_acquire);
    return profile != nullptr ? profile->custom : nullptr;
}

int publishCustomProfile(std::unique_ptr<CustomProfileEntry> entry)
{
    if (entry == nullptr)
        throw std::invalid_argument("A custom profile needs an entry.");
    if (entry->profile.patternCount < 0 || entry->profile.patternCount > maxPatternSlots)
        throw std::invalid_argument("A custom profile has 0 to 128 pattern slots.");

    auto& owners = customProfileOwners();
    const std::scoped_lock lock(owners.lock);

    size_t slot = 0;
    while (slot < owners.entries.size() && owners.entries[slot] != nullptr)
        ++slot;
    if (slot == owners.entries.size())
        return -1;

    // The views are set only now because they must point at the entry's own strings. Moving the
    // unique_ptr below leaves the heap object where it is; moving the entry itself could leave the
    // views dangling.
    auto& profile = entry->profile;
    profile.key = entry->key;
    profile.name = entry->name;
    profile.custom = entry.get();

    owners.entries[slot] = std::move(entry);
    // Stored last, once the owning table holds the entry: from here on readers may use the profile
    // without the lock.
    customProfileSlots[slot].store(&owners.entries[slot]->profile, std::memory_order_release);
    return firstCustomProfileIndex + static_cast<int>(slot);
}

} // namespace kestrova::tamberlin
