#pragma once

// What the engine decides from a lane's profile index alone: the built-in rows it names, which
// indices a lane may take, what kind of instrument a profile conducts and how profiles form clock
// groups. Pure and lock-free; any thread, the audio thread included.

#include "instruments/InstrumentProfile.h"

#include <cstdint>

namespace kestrova::tamberlin
{

// The built-in rows the engine treats apart.
inline constexpr int rytmProfileIndex = 0;
inline constexpr int sq1ProfileIndex = 8;
inline constexpr int bspSeq1ProfileIndex = 9;
inline constexpr int bspSeq2ProfileIndex = 10;
inline constexpr int bspDrumProfileIndex = 11;

// A profile index a lane may take: a built-in profile or a published custom profile.
inline bool selectableProfile(int index) noexcept
{
    if (index >= 0 && index < builtInProfileCount)
        return true;
    return index >= firstCustomProfileIndex && index <= lastProfileIndex && profileAt(index).custom != nullptr;
}

inline bool isRytm(int index) noexcept
{
    return index == rytmProfileIndex;
}

// One of the three BeatStep Pro rows: SEQ 1, SEQ 2 or DRUM.
inline bool isBspRow(int index) noexcept
{
    return index >= bspSeq1ProfileIndex && index <= bspDrumProfileIndex;
}

// What kind of instrument a profile conducts: the audio thread chooses its clocks by it.
enum class ProfileKind : uint8_t
{
    software,      // a note-pulse instrument hosted in the DAW
    cuedHardware,  // external hardware that switches pattern on a Program Change
    transportOnly, // external hardware that gets only MIDI Clock, Start and Stop
    bspRow,        // one of the three BeatStep Pro rows
    unresolved     // the stand-in of a lane whose saved instrument could not be restored
};

// The kind of the profile at an index. It compares the profile's key, so the message thread finds
// it once, when it publishes a lane's settings.
ProfileKind profileKind(int index) noexcept;

// Lanes whose profiles share a clock family may form one clock group: the BeatStep Pro rows, or
// the parts of one instrument definition. A profile that joins no clock group has none.
inline constexpr int noClockFamily = -1;
inline constexpr int bspClockFamily = -2;

// The clock family of the profile at an index: bspClockFamily for a BeatStep Pro row, the lowest
// index of the custom profiles of the same definition for a part of a multi-part definition, and
// noClockFamily for every other profile.
int clockFamily(int index) noexcept;

// The profile facts that make lanes a clock group: how many parts the profile's group has (3 for
// a BeatStep Pro row, a multi-part definition's part count, else 0); whether a lane of that
// profile runs its group; the profile's part in its group (-1 for none); whether lanes of the two
// profiles can be in one group (all BeatStep Pro rows, or all parts of one definition); and
// whether a group of that profile can link its patterns in mode (0 to 2: off, linked, chained).
class ClockGroups
{
public:
    static int sizeOf(int profileIndex) noexcept;
    static bool owns(int profileIndex) noexcept;
    static int partOf(int profileIndex) noexcept;
    static bool sameKind(int profileIndex, int otherProfileIndex) noexcept;
    static bool supportsLink(int profileIndex, int mode) noexcept;
};

} // namespace kestrova::tamberlin
