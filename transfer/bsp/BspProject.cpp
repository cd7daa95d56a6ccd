/*
 * Turns a project text into three timing records, one per part, and converts such records to and
 * from JSON. Reading first settles which patterns the text covers, from its optional slot lists,
 * then fetches each covered pattern's fields by key and checks their ranges. Any missing or
 * invalid field throws, so a caller gets either all three records or none. A pattern that is not
 * covered keeps steps at 0, and the JSON form writes it as null.
 */
#include "transfer/bsp/BspProject.h"

#include "platform/Json.h"
#include "transfer/bsp/BspProtocol.h"

#include <juce_cryptography/juce_cryptography.h>

#include <set>
#include <stdexcept>
#include <string_view>

namespace kestrova::tamberlin
{
namespace
{

constexpr const char* notAProject =
    "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device";

constexpr std::array<const char*, 3> slotListKeys{"kestrovaBspSeq1Slots", "kestrovaBspSeq2Slots",
                                                  "kestrovaBspDrumSlots"};

// A missing field and one out of range end in the same error, which names the key.
int timingField(const BspProjectText& text, const std::string& key, int low, int high)
{
    const auto value = text.integer(key);

    if (!value || *value < low || *value > high)
        throw std::runtime_error("Missing or invalid BSP field " + key +
                                 ". Export the complete project; existing metadata is unchanged.");

    return *value;
}

// An integer held by a var as a JSON integer (not a double, string or bool).
std::optional<juce::int64> varInteger(const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return static_cast<juce::int64>(value);

    return std::nullopt;
}

// Leaves out untouched when it refuses a value. A missing property reads as a void var, which is
// no integer, so it is refused as well.
bool varIntegerIn(const juce::var& value, juce::int64 low, juce::int64 high, int& out)
{
    const auto integer = varInteger(value);

    if (!integer || *integer < low || *integer > high)
        return false;

    out = static_cast<int>(*integer);
    return true;
}

bool isHexHash(const juce::String& hash)
{
    // Digits of either case pass, and the text is kept as it was given.
    return hash.length() == 64 && hash.containsOnly("0123456789abcdefABCDEF");
}

} // namespace

juce::var BspPatternTiming::json() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty("steps", steps);
    object->setProperty("division", division);
    object->setProperty("triplet", triplet);
    object->setProperty("direction", direction);
    object->setProperty("polyrhythm", polyrhythm);
    juce::Array<juce::var> tracks;

    for (const auto length : trackSteps)
        tracks.add(length);

    object->setProperty("trackSteps", tracks);
    return juce::var(object);
}

// Throws at the first invalid field, so no half-filled timing is returned.
BspPatternTiming BspPatternTiming::fromJSON(const juce::var& value)
{
    BspPatternTiming timing;

    if (!varIntegerIn(value["steps"], 1, 64, timing.steps) || !varIntegerIn(value["division"], 0, 3, timing.division) ||
        !varIntegerIn(value["triplet"], 0, 1, timing.triplet) ||
        !varIntegerIn(value["direction"], 0, 2, timing.direction) ||
        !varIntegerIn(value["polyrhythm"], 0, 1, timing.polyrhythm))
        throw std::runtime_error("Invalid BSP timing cache");

    const auto* tracks = value["trackSteps"].getArray();

    if (tracks == nullptr || tracks->size() != 16)
        throw std::runtime_error("Invalid BSP track-length cache");

    for (int t = 0; t < 16; ++t)
    {
        // With polyrhythm on, each track needs a length of its own. With it off, 0 is let through,
        // which the SEQ parts need because their track lengths stay zero.
        const auto low = timing.polyrhythm == 1 ? 1 : 0;

        if (!varIntegerIn(tracks->getReference(t), low, 64, timing.trackSteps[static_cast<size_t>(t)]))
            throw std::runtime_error("Invalid BSP drum length");
    }

    return timing;
}

juce::var BspTimingCache::json() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty("version", 1);
    object->setProperty("sourceName", sourceName);
    object->setProperty("sourceHash", sourceHash);
    object->setProperty("sourceOutput", sourceOutput);
    object->setProperty("importedAt", importedAt);
    juce::Array<juce::var> list;

    // Unknown patterns still take a place in the list, since a pattern is known by its index
    // alone.
    for (const auto& pattern : patterns)
        list.add(pattern.steps == 0 ? juce::var() : pattern.json());

    object->setProperty("patterns", list);
    return juce::var(object);
}

// Accepts what json() writes. It needs version 1, a source name that is not empty, a 64-digit hash
// and a list of exactly 16 patterns; the output and the import time may be empty strings.
BspTimingCache BspTimingCache::parse(const juce::var& value)
{
    const auto version = varInteger(value["version"]);
    const auto& name = value["sourceName"];
    const auto& hash = value["sourceHash"];

    if (!version || *version != 1 || !name.isString() || name.toString().isEmpty() || !value["importedAt"].isString() ||
        !value["sourceOutput"].isString() || !hash.isString() || !isHexHash(hash.toString()))
        throw std::runtime_error("Invalid BSP timing cache provenance");

    const auto* list = value["patterns"].getArray();

    if (list == nullptr || list->size() != 16)
        throw std::runtime_error("Missing BSP pattern lengths");

    BspTimingCache cache;
    cache.sourceName = name.toString();
    cache.sourceHash = hash.toString();
    cache.sourceOutput = value["sourceOutput"].toString();
    cache.importedAt = value["importedAt"].toString();

    for (int p = 0; p < 16; ++p)
    {
        const auto& entry = list->getReference(p);

        // A null entry leaves the default timing, whose steps of 0 mean unknown.
        if (!entry.isVoid())
            cache.patterns[static_cast<size_t>(p)] = BspPatternTiming::fromJSON(entry);
    }

    // The JSON has no loaded member; a record that parses counts as loaded.
    cache.loaded = true;
    return cache;
}

BspTimingCaches readBspProject(const juce::String& text, const juce::String& sourceName,
                               const juce::String& sourceOutput)
{
    // The view borrows the string's UTF-8 bytes, which stay in place because text outlives the
    // call.
    const std::string_view bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return readBspProject(BspProjectText::read(bytes), sourceName, sourceOutput);
}

BspTimingCaches readBspProject(const BspProjectText& text, const juce::String& sourceName,
                               const juce::String& sourceOutput)
{
    // An absent device member compares unequal too, so it gets the same refusal.
    if (text.string("device") != std::optional<std::string>("BeatStepPro"))
        throw std::runtime_error(notAProject);

    std::array<std::optional<std::set<int>>, 3> slots;
    // One slot list in any part makes the whole text scoped. The parts without a list then count
    // as not loaded, rather than as complete.
    bool scoped = false;

    for (size_t part = 0; part < 3; ++part)
    {
        const std::string listKey = slotListKeys[part];

        if (text.isNullOrAbsent(listKey))
            continue;

        const auto list = text.integerArray(listKey);

        // A slot list is accepted only beside kestrovaBspProject with the value 1; an absent
        // marker compares unequal to 1 and is refused.
        if (!list || list->empty() || list->size() > 16 || text.integer("kestrovaBspProject") != 1)
            throw std::runtime_error("Invalid scoped BSP snapshot");

        std::set<int> patterns;

        // insert reports false for a number already in the set, so [3, 3] is refused like 0 or 17.
        for (const auto& entry : *list)
            if (!entry || *entry < 1 || *entry > 16 || !patterns.insert(*entry).second)
                throw std::runtime_error("Invalid scoped BSP slot");

        slots[part] = std::move(patterns);
        scoped = true;
    }

    // Hash and time are taken once, so the three records of one text carry the same provenance.
    const auto bytes = text.bytes();
    const auto hash = juce::SHA256(bytes.data(), bytes.size()).toHexString();
    const auto importedAt = juce::Time::getCurrentTime().toISO8601(true);
    BspTimingCaches caches;

    for (int part = 0; part < 3; ++part)
    {
        auto& cache = caches[static_cast<size_t>(part)];
        const auto& list = slots[static_cast<size_t>(part)];
        const auto block = bsp::partBlock(part);
        cache.sourceName = sourceName;
        cache.sourceHash = hash;
        cache.sourceOutput = sourceOutput;
        cache.importedAt = importedAt;
        // With a list for DRUM alone, the DRUM record is loaded and both SEQ records are not;
        // without any list all three are loaded.
        cache.loaded = !scoped || list.has_value();

        for (int n = 1; n <= 16; ++n)
        {
            if (scoped && (!list || list->count(n) == 0))
                continue;

            // Keys count patterns from 1 and the array from 0, so pattern 5 lands at index 4.
            auto& timing = cache.patterns[static_cast<size_t>(n - 1)];
            timing.steps = timingField(text, bspKey({block, 99, n}), 1, 64);
            timing.division = timingField(text, bspKey({block, 98, n}), 0, 3);
            timing.triplet = timingField(text, bspKey({block, 101, n}), 0, 1);
            timing.direction = timingField(text, bspKey({block, 97, n}), 0, 2);

            // The polyrhythm switch and the track lengths are read for the drum block alone;
            // elsewhere they keep their zeros.
            if (block != bsp::drumBlock)
                continue;

            timing.polyrhythm = timingField(text, bspKey({block, 80, n}), 0, 1);

            // A track length shares parameter 99 with the pattern length; the fourth key part, the
            // track number, tells them apart.
            for (int t = 1; t <= 16; ++t)
                timing.trackSteps[static_cast<size_t>(t - 1)] = timingField(text, bspKey({block, 99, n, t}), 1, 64);
        }
    }

    return caches;
}

juce::String readMccProjectFile(const juce::File& file)
{
    // Checking the size first keeps an oversized file out of memory. A missing file has size 0,
    // passes here and is refused below.
    if (file.getSize() > static_cast<juce::int64>(BspProjectText::maximumBytes))
        throw std::runtime_error("Project exceeds 8 MiB");

    juce::MemoryBlock bytes;

    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        throw std::runtime_error("Cannot read the MCC project file.");

    // The file may have grown since its size was read.
    if (bytes.getSize() > BspProjectText::maximumBytes)
        throw std::runtime_error("Project exceeds 8 MiB");

    std::string_view view(static_cast<const char*>(bytes.getData()), bytes.getSize());
    // A UTF-8 byte-order mark, which a text editor may put before the text, is no part of it.
    if (view.starts_with("\xEF\xBB\xBF"))
        view.remove_prefix(3);

    // juce::String ends at the first NUL, so a text holding one would be cut short without an
    // error.
    if (!isWellFormedUtf8(view) || view.find('\0') != std::string_view::npos)
        throw std::runtime_error(notAProject);

    return juce::String::fromUTF8(view.data(), static_cast<int>(view.size()));
}

} // namespace kestrova::tamberlin
