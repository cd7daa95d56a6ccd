/*
 * Turns the BeatStep Pro's stored project into lists of block addresses, and those addresses into
 * messages and project keys. patternAddresses fixes the blocks and their order; patternWrites
 * walks that list to compare two drafts, and patternVerificationAddresses walks it again to choose
 * what to read back. ProjectAddress::read lays out the header that message, replyValues and the
 * write builders reuse, so a layout change there reaches them all. Builders throw on values that
 * do not fit a data byte, while parsers return nothing for a message of another shape. The only
 * shared state is the constant project list and the locked preview cache.
 */
#include "transfer/bsp/BspProtocol.h"

#include "platform/Json.h"
#include "transfer/bsp/BspProjectDraft.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace kestrova::tamberlin::bsp
{
namespace
{

constexpr std::uint8_t endOfExclusive = 0xF7;
constexpr std::uint8_t readCommand = 0x0B;
constexpr std::uint8_t blockCommand = 0x0C;

// Bytes from 80 hexadecimal up are status bytes in MIDI, so a larger value would break the message
// apart. Throwing here stops it before anything is built.
std::uint8_t dataByte(int value)
{
    if (value < 0 || value > 127)
        throw std::runtime_error("Invalid BSP write value");

    return static_cast<std::uint8_t>(value);
}

// Casts without a range check because the body also carries the closing F7; callers pass variable
// fields through dataByte first.
Bytes withPrefix(std::initializer_list<int> body)
{
    Bytes message(messagePrefix.begin(), messagePrefix.end());

    for (const auto b : body)
        message.push_back(static_cast<std::uint8_t>(b));

    return message;
}

// The size test must come first, or std::equal would read past the end of a short message.
bool hasPrefix(ByteView message) noexcept
{
    return message.size() >= messagePrefix.size() &&
           std::equal(messagePrefix.begin(), messagePrefix.end(), message.begin());
}

bool allData(ByteView bytes) noexcept
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

// Appends the blocks of one pattern, with n counted from 1. SEQ gives 1 + 7 + 1 + 4 x 4 = 25
// blocks and DRUM gives 7 + 1 + 2 + 4 x 4 x 16 = 266, which the header's block counts must match.
// The order here becomes the order of writes and of read-backs.
void addPatternBlocks(std::vector<ProjectAddress>& out, int part, int n)
{
    const auto b = partBlock(part);

    if (b != drumBlock)
    {
        out.push_back({b, 96, n, 0, 0, 1});

        for (const auto p : {97, 98, 99, 100, 102, 103, 101})
            out.push_back({b, p, n, 0, 0, 1});

        out.push_back({b, 81, n, 0, 0, 1});

        // Four pages of 16 values starting at 1, 17, 33 and 49 cover the 64 steps.
        for (const auto s : {1, 17, 33, 49})
            for (const auto p : {104, 105, 106, 107})
                out.push_back({b, p, n, 0, s, 16});

        return;
    }

    for (const auto p : {97, 98, 99, 100, 102, 103, 101})
        out.push_back({b, p, n, 0, 0, 1});

    out.push_back({b, 80, n, 0, 0, 1});
    // The 16 track lengths travel as two blocks of 8, for tracks 1 to 8 and 9 to 16. The track
    // number sits in the index field, so track stays 0.
    out.push_back({b, 99, n, 0, 1, 8});
    out.push_back({b, 99, n, 0, 9, 8});

    for (const auto s : {1, 17, 33, 49})
        for (const auto p : {104, 105, 106, 107})
            for (int t = 1; t <= drumTrackCount; ++t)
                out.push_back({b, p, n, t, s, 16});
}

// Blocks that are read but not written are filtered here. The step parameters 104 to 107 pass
// first because on DRUM they carry a track, which the next test would reject.
bool isWriteEligible(const ProjectAddress& a) noexcept
{
    if (a.param >= 104 && a.param <= 107)
        return true;

    if (a.track != 0)
        return false;

    switch (a.param)
    {
    case 97:
    case 98:
    case 99: // the pattern length and, for DRUM, the two track-length blocks
    case 100:
    case 101:
        return true;
    case 80:
        return a.block == drumBlock;
    default:
        return false;
    }
}

// An edit wins over the imported value unless importedOnly is set. A key found in neither place
// throws, so a transfer is never built from a partly known block.
int writeValueOf(const std::map<std::string, int>& imported, const std::map<std::string, int>& edits,
                 const std::string& key, bool importedOnly)
{
    if (!importedOnly)
        if (const auto edit = edits.find(key); edit != edits.end())
            return edit->second;

    const auto found = imported.find(key);

    if (found == imported.end())
        throw std::runtime_error("Missing or invalid BSP note field " + key + ". Export a complete MCC project.");

    return found->second;
}

void appendJsonString(std::string& out, const juce::String& text)
{
    out += JsonText::write(juce::var(text)).toStdString();
}

// Parameter 99 holds both the pattern length and the DRUM track lengths, so 16 applies to each of
// them. Parameter 105, the step state, falls to 0, which leaves the steps off.
int previewDefault(int param) noexcept
{
    switch (param)
    {
    case 98:
        return 2;
    case 99:
        return 16;
    case 100:
    case 104:
    case 107:
        return 50;
    case 106:
        return 100;
    default:
        return 0;
    }
}

} // namespace

int partBlock(int part) noexcept
{
    switch (part)
    {
    case 0:
        return 16;
    case 1:
        return 21;
    case 2:
        return drumBlock;
    default:
        return 0;
    }
}

juce::String partName(int part)
{
    switch (part)
    {
    case 0:
        return "SEQ 1";
    case 1:
        return "SEQ 2";
    case 2:
        return "DRUM";
    default:
        return {};
    }
}

Bytes ProjectAddress::read() const
{
    // Depth counts the fields that follow the parameter: block with pattern as one, then track and
    // index when present. For {26, 99, 4, 0, 9, 8} it is 2, and the bytes after the prefix are 0B
    // 01 63 02 1A 04 09 08 F7.
    const auto depth = 1 + (track != 0 ? 1 : 0) + (index != 0 ? 1 : 0);
    Bytes message(messagePrefix.begin(), messagePrefix.end());
    message.push_back(readCommand);
    message.push_back(0x01);
    message.push_back(dataByte(param));
    message.push_back(static_cast<std::uint8_t>(depth));
    message.push_back(dataByte(block));
    message.push_back(dataByte(pattern));

    if (track != 0)
        message.push_back(dataByte(track));

    if (index != 0)
        message.push_back(dataByte(index));

    message.push_back(dataByte(count));
    message.push_back(endOfExclusive);
    return message;
}

std::vector<std::string> ProjectAddress::keys() const
{
    // An index of 0 means a single value, so count is not consulted and one key results.
    if (index == 0)
        return {track != 0 ? bspKey({block, param, pattern, track}) : bspKey({block, param, pattern})};

    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(count));

    for (int i = 0; i < count; ++i)
        keys.push_back(track != 0 ? bspKey({block, param, pattern, track, index + i})
                                  : bspKey({block, param, pattern, index + i}));

    return keys;
}

Bytes ProjectAddress::message(std::span<const int> values) const
{
    if (values.size() != static_cast<size_t>(count))
        throw std::runtime_error("Invalid BSP write value");

    auto bytes = read();
    // Byte 6 is the command, right after the six prefix bytes. The F7 taken over from the read
    // request has to go before values are added.
    bytes[6] = blockCommand;
    bytes.pop_back();

    for (const auto value : values)
        bytes.push_back(dataByte(value));

    bytes.push_back(endOfExclusive);
    return bytes;
}

std::optional<std::vector<int>> ProjectAddress::replyValues(ByteView message) const
{
    // Rebuilds the request and compares the message with it, skipping only the command byte. The
    // length is tested first, which keeps the later offsets in range: a 14-byte request for one
    // value expects a 15-byte reply.
    const auto request = read();
    const auto headerSize = request.size() - 1;

    if (message.size() != request.size() + static_cast<size_t>(count) || message.back() != endOfExclusive ||
        !std::equal(request.begin(), request.begin() + 6, message.begin()) || message[6] != blockCommand ||
        !std::equal(request.begin() + 7, request.begin() + static_cast<std::ptrdiff_t>(headerSize),
                    message.begin() + 7))
        return std::nullopt;

    const auto payload = message.subspan(headerSize, static_cast<size_t>(count));

    if (!allData(payload))
        return std::nullopt;

    return std::vector<int>(payload.begin(), payload.end());
}

std::vector<ProjectAddress> patternAddresses(int part, int pattern)
{
    if (part < 0 || part >= partCount || pattern < 0 || pattern >= patternCount)
        throw std::runtime_error("Invalid BSP pattern selection");

    std::vector<ProjectAddress> addresses;
    addresses.reserve(static_cast<std::size_t>(part == 2 ? drumPatternBlockCount : seqPatternBlockCount));
    // Callers count patterns from 0, the device and the project keys from 1.
    addPatternBlocks(addresses, part, pattern + 1);
    return addresses;
}

const std::vector<ProjectAddress>& projectAddresses()
{
    // Built once on first use; initialisation of a local static is thread-safe, and the returned
    // reference stays valid until the program ends.
    static const auto addresses = []
    {
        std::vector<ProjectAddress> all;
        all.reserve(projectBlockCount);

        for (int part = 0; part < partCount; ++part)
            for (int n = 1; n <= patternCount; ++n)
                addPatternBlocks(all, part, n);

        for (int n = 1; n <= patternCount; ++n)
            for (int t = 1; t <= 3; ++t)
                all.push_back({patternTableBlock, 82, n, t, 1, 16});

        return all;
    }();

    return addresses;
}

// Each changed block is sent whole, including its unchanged values, because a block write carries
// all count values. Nothing is returned when every eligible block matches.
std::vector<ProjectWrite> patternWrites(const BspProjectDraft& base, const BspProjectDraft& target, int pattern,
                                        bool baseImportedOnly, int part)
{
    std::vector<ProjectWrite> writes;

    for (const auto& address : patternAddresses(part, pattern))
    {
        if (!isWriteEligible(address))
            continue;

        const auto keys = address.keys();

        // A target whose imported values lack parameter 100 skips that block instead of failing in
        // writeValueOf.
        if (address.param == 100 && address.track == 0 && address.index == 0 &&
            target.values().count(keys.front()) == 0)
            continue;

        ProjectWrite write{address, address.read(), {}};
        write.restore[6] = blockCommand;
        write.restore.pop_back();
        // Copied while it holds only the header, so both messages share the address and differ
        // only in their values.
        write.write = write.restore;
        bool changed = false;

        for (const auto& key : keys)
        {
            const auto before = writeValueOf(base.values(), base.edits(), key, baseImportedOnly);
            const auto after = writeValueOf(target.values(), target.edits(), key, false);
            const auto oldByte = dataByte(before);
            auto newByte = dataByte(after);

            // Converted before the comparison, so an old 127 and a new 1 count as equal. The
            // restore side keeps the old byte as it was.
            if (address.param == 105 && newByte == 1)
                newByte = 127;

            write.restore.push_back(oldByte);
            write.write.push_back(newByte);
            changed = changed || oldByte != newByte;
        }

        if (!changed)
            continue;

        write.restore.push_back(endOfExclusive);
        write.write.push_back(endOfExclusive);
        writes.push_back(std::move(write));
    }

    return writes;
}

// With no writes this still yields 9 blocks for SEQ and 10 for DRUM, the extra ones being the two
// track-length blocks less the one SEQ-only parameter. Step blocks are added only if written,
// since reading all 256 DRUM step blocks is the bulk of a pattern.
std::vector<ProjectAddress> patternVerificationAddresses(int part, int pattern, const std::vector<ProjectWrite>& writes)
{
    std::vector<ProjectAddress> addresses;

    for (const auto& address : patternAddresses(part, pattern))
    {
        const bool patternLevel = address.track == 0 && address.index == 0;
        const bool trackLengths = address.block == drumBlock && address.track == 0;
        const bool written =
            std::any_of(writes.begin(), writes.end(), [&](const ProjectWrite& w) { return w.address == address; });

        if (patternLevel || trackLengths || written)
            addresses.push_back(address);
    }

    return addresses;
}

namespace
{

// The drafts of the last few preview texts. A copy window previews one slot on one drum map over
// and over while its mapping changes, and a draft's copy shares what its import read, so the
// text is imported once. A text whose import fails is not kept and fails again the same way.
class PreviewDrafts
{
public:
    // Returns a copy, so callers can change their draft without touching the kept one.
    BspProjectDraft get(std::string text)
    {
        {
            const std::scoped_lock hold(lock);

            for (const auto& [kept, draft] : recent)
                if (kept == text)
                    return draft;
        }

        // Imported outside the lock so that other previews need not wait. Two threads may import
        // the same text at once; both results are kept and the lookup takes the first.
        auto draft = BspProjectDraft::import(std::string_view(text), "Conversion preview only");
        const std::scoped_lock hold(lock);

        // Drops the text added first, even if it was used lately: a fifth text pushes out the
        // first.
        if (recent.size() >= capacity)
            recent.pop_front();

        recent.emplace_back(std::move(text), draft);
        return draft;
    }

private:
    static constexpr size_t capacity = 4;
    std::mutex lock;
    std::deque<std::pair<std::string, BspProjectDraft>> recent;
};

BspProjectDraft importedPreview(std::string text)
{
    static PreviewDrafts drafts;
    return drafts.get(std::move(text));
}

} // namespace

BspProjectDraft previewDrum(int slot, const juce::var& drumMap)
{
    // Comes first because it also rejects a slot outside 0 to 15 before the text is built.
    const auto addresses = patternAddresses(2, slot);
    std::string text = "{\"device\": \"BeatStepPro\", \"kestrovaBspProject\": 1, \"kestrovaBspDrumSlots\": [";
    text += std::to_string(slot + 1) + "]";

    if (auto* map = drumMap.getDynamicObject())
    {
        for (const auto& property : map->getProperties())
        {
            const auto name = property.name.toString();

            // Accepts two-part keys of group 3 such as "112_3". A pattern key such as "26_99_4_3"
            // has the same ending but four parts.
            if (!name.endsWith("_3") || juce::StringArray::fromTokens(name, "_", "").size() != 2)
                continue;

            text += ", ";
            appendJsonString(text, name);
            text += ": ";
            text += JsonText::write(property.value).toStdString();
        }
    }

    for (const auto& address : addresses)
    {
        for (const auto& key : address.keys())
        {
            text += ", \"";
            text += key;
            text += "\": ";
            text += std::to_string(previewDefault(address.param));
        }
    }

    text += "}";
    // The whole text is the cache key, so the same slot and map must produce the same text to find
    // the kept draft.
    return importedPreview(std::move(text));
}

Bytes settingsGroupRequest(int group)
{
    return withPrefix({0x01, 0x01, dataByte(group), 0x00, endOfExclusive});
}

Bytes extraSettingRequest(int param)
{
    return withPrefix({0x01, 0x01, dataByte(param), 0x5A, endOfExclusive});
}

std::optional<std::vector<std::pair<int, int>>> settingsReplyPairs(ByteView message, int group)
{
    // Nine header bytes, the pairs and F7 give 10 + 2n bytes: even, and at least 12 with one pair.
    if (message.size() < 12 || message.size() % 2 != 0 || !hasPrefix(message) || message[6] != 0x02 ||
        message[7] != 0x01 || message[8] != group || message.back() != endOfExclusive)
        return std::nullopt;

    std::vector<std::pair<int, int>> pairs;

    // Stops before the closing F7; with 12 bytes only the pair at 9 and 10 is read.
    for (size_t i = 9; i + 1 < message.size() - 1; i += 2)
    {
        if (message[i] >= 0x80 || message[i + 1] >= 0x80)
            throw std::runtime_error("Invalid BSP settings reply");

        pairs.emplace_back(message[i], message[i + 1]);
    }

    return pairs;
}

// An empty list gives a 10-byte message, which settingsReplyPairs does not accept.
Bytes settingsReply(int group, std::span<const std::pair<int, int>> pairs)
{
    auto message = withPrefix({0x02, 0x01, dataByte(group)});

    for (const auto& [param, value] : pairs)
    {
        message.push_back(dataByte(param));
        message.push_back(dataByte(value));
    }

    message.push_back(endOfExclusive);
    return message;
}

std::optional<int> extraSettingValue(ByteView message, int param)
{
    if (message.size() != 12 || !hasPrefix(message) || message[6] != 0x02 || message[7] != 0x01 ||
        message[8] != param || message[9] != 0x5A || message[10] >= 0x80 || message[11] != endOfExclusive)
        return std::nullopt;

    return message[10];
}

Bytes extraSettingReply(int param, int value)
{
    return withPrefix({0x02, 0x01, dataByte(param), 0x5A, dataByte(value), endOfExclusive});
}

std::string settingKey(int param, int group)
{
    return bspKey({param, group});
}

std::string extraSettingKey(int param)
{
    // Group 90 is the 5A byte of the extra setting messages.
    return settingKey(param, extraSettingsGroup);
}

Bytes acknowledgement()
{
    return withPrefix({0x1C, 0x00, endOfExclusive});
}

bool isAcknowledgement(ByteView message) noexcept
{
    return message.size() == 9 && hasPrefix(message) && message[6] == 0x1C && message[7] == 0x00 &&
           message[8] == endOfExclusive;
}

Bytes recallStoredProject()
{
    return withPrefix({0x05, 0x01, endOfExclusive});
}

Bytes storeProject()
{
    return withPrefix({0x06, 0x01, endOfExclusive});
}

namespace
{

// The address of a block message (read or write form) whose command byte is `command`, and the
// offset of its count byte.
std::optional<std::pair<ProjectAddress, size_t>> parseBlockHeader(ByteView message, std::uint8_t command)
{
    if (message.size() < 14 || !hasPrefix(message) || message[6] != command || message[7] != 0x01 ||
        message.back() != endOfExclusive)
        return std::nullopt;

    const int depth = message[9];

    // The count byte sits at 11 + depth, so the data check from byte 6 covers the command through
    // the count. Block and pattern numbers are not compared with the project map.
    if (depth < 1 || depth > 3 || message.size() < static_cast<size_t>(13 + depth) ||
        !allData(message.subspan(6, static_cast<size_t>(6 + depth))))
        return std::nullopt;

    ProjectAddress address;
    address.param = message[8];
    address.block = message[10];
    address.pattern = message[11];
    size_t at = 12;

    if (depth == 3)
        address.track = message[at++];

    // Track precedes index on the wire, so the order of these two reads matters. At depth 2 the
    // index is at 12 and the count at 13.
    if (depth >= 2)
        address.index = message[at++];

    address.count = message[at];
    return std::make_pair(address, at);
}

} // namespace

std::optional<ProjectAddress> parseBlockRead(ByteView message)
{
    const auto header = parseBlockHeader(message, readCommand);

    // Only the count byte and F7 may remain after the offset, so a read request with extra bytes
    // is refused.
    if (!header || message.size() != header->second + 2)
        return std::nullopt;

    return header->first;
}

std::optional<std::pair<ProjectAddress, std::vector<int>>> parseBlockWrite(ByteView message)
{
    const auto header = parseBlockHeader(message, blockCommand);

    if (!header)
        return std::nullopt;

    const auto& [address, countAt] = *header;
    const auto count = static_cast<size_t>(address.count);

    // The declared count must match the real length before the payload is cut out, or subspan
    // could reach past the message.
    if (message.size() != countAt + 2 + count)
        return std::nullopt;

    const auto payload = message.subspan(countAt + 1, count);

    if (!allData(payload))
        return std::nullopt;

    return std::make_pair(address, std::vector<int>(payload.begin(), payload.end()));
}

} // namespace kestrova::tamberlin::bsp
