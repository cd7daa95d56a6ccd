#pragma once

// The BeatStep Pro's project dialect of System Exclusive over its USB MIDI port, and the map of
// the blocks of values that make up one pattern and the whole stored Project 1. Every message
// starts with F0 00 20 6B 7F 42 and ends with F7. Nothing here talks to a port: these are the
// pure builders and parsers that the transfer worker, the device simulator and the project
// draft share. Every function may be called from any thread.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{

class BspProjectDraft;

namespace bsp
{

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::array<std::uint8_t, 6> messagePrefix{0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42};

inline constexpr int partCount = 3;
inline constexpr int patternCount = 16;
inline constexpr int drumTrackCount = 16;
inline constexpr int stepCount = 64;
inline constexpr int drumBlock = 26;
inline constexpr int patternTableBlock = 68;
inline constexpr int settingsGroupCount = 8;
inline constexpr int settingsPerGroup = 48;
inline constexpr int drumMapGroup = 3;
inline constexpr int extraSettingsGroup = 90;
inline constexpr std::array<int, 6> extraSettingParams{100, 102, 103, 109, 110, 111};

inline constexpr int seqPatternBlockCount = 25;
inline constexpr int drumPatternBlockCount = 266;
inline constexpr int projectBlockCount = 5104;

// The block number of a part (0 SEQ 1, 1 SEQ 2, 2 DRUM): 16, 21 or 26; 0 for any other part.
int partBlock(int part) noexcept;

// "SEQ 1", "SEQ 2" or "DRUM"; empty for any other part.
juce::String partName(int part);

// One readable block of consecutive values of the stored project.
struct ProjectAddress
{
    std::int32_t block = 0;   // 16, 21, 26 or 68
    std::int32_t param = 0;   // parameter number
    std::int32_t pattern = 0; // 1..16
    std::int32_t track = 0;   // 1..16, or 0 when the values have no track
    std::int32_t index = 0;   // number of the first value (step or track), or 0 for one pattern-level value
    std::int32_t count = 0;   // 1, 8 or 16

    // The block read request, 14, 15 or 16 bytes.
    Bytes read() const;

    // The project keys of the block's values in value order, for example "26_99_4_9".
    std::vector<std::string> keys() const;

    // The reply or write form carrying the block's values: the read request with byte 6 set to
    // 0C and the values before the final F7. Refuses a value outside 0..127 with "Invalid BSP
    // write value".
    Bytes message(std::span<const int> values) const;

    // The values of a device message that is exactly the reply to this block's read request,
    // or nothing for any other message.
    std::optional<std::vector<int>> replyValues(ByteView message) const;

    bool operator==(const ProjectAddress&) const = default;
};

// One block write of a pattern transfer: the message that puts the old values back and the one
// that stores the new values, both in the block write form.
struct ProjectWrite
{
    ProjectAddress address;
    Bytes restore;
    Bytes write;
};

// The blocks of one pattern in transfer order: 25 for a SEQ part, 266 for DRUM. Refuses a part
// outside 0..2 or a pattern outside 0..15 with "Invalid BSP pattern selection".
std::vector<ProjectAddress> patternAddresses(int part, int pattern);

// The 5,104 blocks of the whole project: every pattern of SEQ 1, SEQ 2 and DRUM, then the three
// rows of block 68 of each pattern.
const std::vector<ProjectAddress>& projectAddresses();

// The changed, write-eligible blocks of one pattern in address order. The old values are the
// base draft's imported values (baseImportedOnly) or its current values; the new values are the
// target draft's current values; a step state of 1 is sent as 127.
std::vector<ProjectWrite> patternWrites(const BspProjectDraft& base, const BspProjectDraft& target, int pattern,
                                        bool baseImportedOnly, int part);

// The blocks to read back after a write: every pattern-level block, the DRUM track lengths and
// the written blocks, in address order.
std::vector<ProjectAddress> patternVerificationAddresses(int part, int pattern,
                                                         const std::vector<ProjectWrite>& writes);

// A draft holding one default DRUM pattern (16 sixteenth steps, all off) in pattern slot
// 0..15, with the group-3 note map properties of the given drum map object.
BspProjectDraft previewDrum(int slot, const juce::var& drumMap);

// Settings groups and the extra project settings.

// F0 00 20 6B 7F 42 01 01 g 00 F7.
Bytes settingsGroupRequest(int group);

// F0 00 20 6B 7F 42 01 01 p 5A F7.
Bytes extraSettingRequest(int param);

// The (parameter, value) pairs of a settings reply of the group, or nothing when the message
// is not one (length at least 12 and even, 02 01 g after the prefix, F7 last). Refuses a pair
// byte of 80 hexadecimal or more with "Invalid BSP settings reply".
std::optional<std::vector<std::pair<int, int>>> settingsReplyPairs(ByteView message, int group);

// A settings reply of the group carrying the pairs (device side, for the simulator).
Bytes settingsReply(int group, std::span<const std::pair<int, int>> pairs);

// The value of the exact 12-byte reply to the extra setting request of the parameter, or
// nothing for any other message.
std::optional<int> extraSettingValue(ByteView message, int param);

// F0 00 20 6B 7F 42 02 01 p 5A v F7 (device side, for the simulator).
Bytes extraSettingReply(int param, int value);

// "112_3": a setting of a settings group; "100_90": an extra project setting.
std::string settingKey(int param, int group);
std::string extraSettingKey(int param);

// The nine bytes F0 00 20 6B 7F 42 1C 00 F7 that answer a block write and end a settings group.
Bytes acknowledgement();
bool isAcknowledgement(ByteView message) noexcept;

// Recall (F0 00 20 6B 7F 42 05 01 F7) reloads the stored project into the working state; Store
// (F0 00 20 6B 7F 42 06 01 F7) saves the working state as Project 1.
Bytes recallStoredProject();
Bytes storeProject();

// Host-side messages as the device reads them (for the simulator): the address of a block read
// request, and the address and values of a block write. Depth 2 is read as an index without a
// track, which is the only two-field form the project uses.
std::optional<ProjectAddress> parseBlockRead(ByteView message);
std::optional<std::pair<ProjectAddress, std::vector<int>>> parseBlockWrite(ByteView message);

} // namespace bsp
} // namespace kestrova::tamberlin
