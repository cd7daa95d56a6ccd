/*
 * Keeps an imported project text unchanged and lays a map of local edits over it. Import checks
 * the text and records each editable value and the byte span where it stands; an edit must name
 * one of those keys, and export writes the edited numbers into their spans, leaving all other
 * bytes as they were. A snapshot merge imports a newer text and carries the earlier draft's edits
 * across, refusing those that conflict. Saving stores source and edits side by side, and restoring
 * imports the source again before it replays the edits. The imported data sits behind a shared
 * pointer and is not changed once loaded.
 */
#include "transfer/bsp/BspProjectDraft.h"

#include "platform/Json.h"
#include "transfer/bsp/BspJsonMembers.h"
#include "transfer/bsp/BspProject.h"
#include "transfer/bsp/BspProtocol.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

// Indexed by part number. A scoped merge leaves these members out of the snapshot and rebuilds
// them where they are needed.
constexpr std::array<const char*, 3> draftSlotListKeys{"kestrovaBspSeq1Slots", "kestrovaBspSeq2Slots",
                                                       "kestrovaBspDrumSlots"};

// These bound the three stages of a saved draft: text, compressed bytes and inflated JSON. At six
// bits a character, 16 MiB of compressed data take about 21.3 Mi characters, which fits below the
// 24 Mi allowed.
constexpr size_t maximumSavedCharacters = 24u << 20;
constexpr size_t maximumCompressedBytes = 16u << 20;
constexpr size_t maximumInflatedBytes = 64u << 20;
constexpr int inflateChunk = 8192;
constexpr std::string_view savedPrefix = "BSPD1:";

// The six-bit alphabet of juce::MemoryBlock::toBase64Encoding.
constexpr std::string_view base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

std::runtime_error outsideRange()
{
    return std::runtime_error("BSP value is outside its supported range");
}

std::runtime_error unknownKey()
{
    return std::runtime_error("Invalid BSP editor selection");
}

std::runtime_error noteFieldError(const std::string& key)
{
    return std::runtime_error("Missing or invalid BSP note field " + key + ". Export a complete MCC project.");
}

std::runtime_error conflictError(const std::string& key)
{
    return std::runtime_error("Import conflicts with a local edit (" + key +
                              "). Export your draft first; the current project is unchanged.");
}

// "26_99_3" gives "26", "99" and "3"; a key without an underscore gives one part. The parts are
// views into key, which must outlive them.
std::vector<std::string_view> splitKey(std::string_view key)
{
    std::vector<std::string_view> parts;
    size_t begin = 0;

    for (;;)
    {
        const auto at = key.find('_', begin);
        parts.push_back(key.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));

        if (at == std::string_view::npos)
            return parts;

        begin = at + 1;
    }
}

// Whether a value is within the range that set allows for the key's parameter.
bool withinRange(const std::string& key, int value)
{
    // The parameter is the key's second part.
    const auto first = key.find('_');
    const auto second = first == std::string::npos ? first : key.find('_', first + 1);
    // In "26_104_1_2_3" the underscores stand at 2 and 6, so the three characters between them,
    // "104", are the parameter. A key without a number there gives -1 and falls to the default
    // range.
    const auto param =
        first == std::string::npos
            ? -1
            : jsonInteger(std::string_view(key).substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                              : second - first - 1))
                  .value_or(-1);

    switch (param)
    {
    case 97:
        return value >= 0 && value <= 2;
    case 98:
        return value >= 0 && value <= 3;
    case 99:
        return value >= 1 && value <= 64;
    case 100:
        return value >= 0 && value <= 100;
    case 101:
        return value >= 0 && value <= 1;
    case 104:
        // The upper limit depends on the block: 100 for keys that start with "26_", 127 for the
        // others, the same limits that load applies.
        return value >= 0 && value <= (key.rfind("26_", 0) == 0 ? 100 : 127);
    case 105:
        // The same three states that load accepts; the numbers between them are refused.
        return value == 0 || value == 1 || value == 127;
    case 106:
        return value >= 1 && value <= 127;
    case 107:
        return value >= 0 && value <= 100;
    default:
        return value >= 0 && value <= 127;
    }
}

std::string jsonStringOf(const std::string& utf8)
{
    return JsonText::write(juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()))).toStdString();
}

// Adler-32 of the bytes, as the zlib format carries it after the compressed data.
std::uint32_t adler32(const std::uint8_t* bytes, size_t size) noexcept
{
    constexpr std::uint32_t modulus = 65521;
    constexpr size_t run = 5552; // the longest run whose sums cannot overflow 32 bits
    std::uint32_t a = 1, b = 0;

    // Taking the remainder once per run instead of once per byte is enough at this run length. For
    // the single byte 97 both sums become 98 and the result is 0x00620062; no bytes at all give 1.
    while (size > 0)
    {
        const auto n = std::min(size, run);

        for (size_t i = 0; i < n; ++i)
        {
            a += bytes[i];
            b += a;
        }

        a %= modulus;
        b %= modulus;
        bytes += n;
        size -= n;
    }

    return (b << 16) | a;
}

// The byte count of a saved body ("<count>.<six-bit groups>"), checked before the framework's
// decoder sees the text: it allocates the count it reads before looking at anything else.
bool isSavedBodyWellFormed(std::string_view body)
{
    // At most eight digits may stand before the dot, so the conversion below cannot overflow.
    const auto dot = body.find('.');

    if (dot == std::string_view::npos || dot == 0 || dot > 8)
        return false;

    const auto digits = body.substr(0, dot);

    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;

    const auto count = static_cast<size_t>(std::stoul(std::string(digits)));

    if (count > maximumCompressedBytes)
        return false;

    const auto groups = body.substr(dot + 1);

    // The body must have exactly the groups its count calls for, rounded up: 4 bytes are 32 bits,
    // and (32 + 5) / 6 gives 6 groups.
    if (groups.size() != (count * 8 + 5) / 6)
        return false;

    return std::all_of(groups.begin(), groups.end(),
                       [](char c) { return base64Alphabet.find(c) != std::string_view::npos; });
}

// Throws for a bad header, for output past the limit and for a checksum that does not match, so a
// returned text is complete.
std::string inflateSavedState(const juce::MemoryBlock& compressed)
{
    const auto* bytes = static_cast<const std::uint8_t*>(compressed.getData());
    const auto size = compressed.getSize();
    const auto invalid = [] { return std::runtime_error("Invalid compressed BSP draft"); };

    // A zlib stream: deflate method, no preset dictionary, header check, then the Adler-32.
    if (size < 6 || (bytes[0] & 0x0F) != 8 || (bytes[0] >> 4) > 7 || (bytes[1] & 0x20) != 0 ||
        ((bytes[0] << 8) | bytes[1]) % 31 != 0)
        throw invalid();

    // The memory stream reads compressed in place without copying it, so the block must outlive
    // the inflater; the inflater owns and deletes the stream.
    juce::GZIPDecompressorInputStream inflater(new juce::MemoryInputStream(compressed, false), true,
                                               juce::GZIPDecompressorInputStream::zlibFormat);
    std::string inflated;
    char chunk[inflateChunk];

    for (;;)
    {
        const auto n = inflater.read(chunk, inflateChunk);

        if (n <= 0)
            break;

        // Checked before each append, because a small compressed body can expand to many times its
        // size.
        if (inflated.size() + static_cast<size_t>(n) > maximumInflatedBytes)
            throw std::runtime_error("Saved BSP draft exceeds its size limit");

        inflated.append(chunk, static_cast<size_t>(n));
    }

    // The framework's inflater ends quietly on corrupt or truncated data; the checksum tells.
    const auto* trailer = bytes + size - 4;
    // The trailer holds the checksum with its highest byte first: 00 62 00 62 reads as 0x00620062.
    const auto expected = (std::uint32_t(trailer[0]) << 24) | (std::uint32_t(trailer[1]) << 16) |
                          (std::uint32_t(trailer[2]) << 8) | std::uint32_t(trailer[3]);

    if (adler32(reinterpret_cast<const std::uint8_t*>(inflated.data()), inflated.size()) != expected)
        throw invalid();

    return inflated;
}

} // namespace

BspProjectDraft BspProjectDraft::import(std::string_view utf8Text, const juce::String& name)
{
    return import(BspProjectText::read(utf8Text), name);
}

BspProjectDraft BspProjectDraft::import(BspProjectText&& text, const juce::String& name)
{
    auto data = std::make_shared<Imported>();
    // The bytes are copied before text is moved into load on the next line.
    data->source.assign(text.bytes());
    load(std::move(text), name, *data);
    BspProjectDraft draft;
    draft.imported = std::move(data);
    draft.sourceName = name;
    return draft;
}

// One empty import that can be shared. The other methods follow the imported pointer without a
// null check, so a draft with nothing imported still needs an object to point to.
const std::shared_ptr<const BspProjectDraft::Imported>& BspProjectDraft::nothingImported()
{
    static const std::shared_ptr<const Imported> nothing = std::make_shared<const Imported>();
    return nothing;
}

BspProjectDraft BspProjectDraft::import(const juce::String& text, const juce::String& name)
{
    return import(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), name);
}

// Fills into from a checked text and throws at the first missing or invalid field. The timing
// reader runs first, which settles the device, the slot lists and the patterns that are present.
void BspProjectDraft::load(BspProjectText text, const juce::String& name, Imported& into)
{
    const auto caches = readBspProject(text, name, {});
    auto& importedValues = into.values;

    for (const auto* listKey : draftSlotListKeys)
        if (text.integerArray(listKey))
            into.scoped = true;

    std::string key;
    // Reads whatever key names at the moment of the call, so key must be set before each use.
    const auto record = [&](int low, int high)
    {
        const auto value = text.integer(key);

        if (!value || *value < low || *value > high)
            throw noteFieldError(key);

        importedValues.emplace(key, *value);
        return *value;
    };

    for (int part = 0; part < bsp::partCount; ++part)
    {
        const auto block = bsp::partBlock(part);
        const bool drum = part == 2;

        for (int n = 1; n <= bsp::patternCount; ++n)
        {
            // A pattern outside the slot lists has steps 0. None of its fields is recorded, and so
            // none can be edited.
            if (caches[static_cast<size_t>(part)].patterns[static_cast<size_t>(n - 1)].steps <= 0)
                continue;

            const auto patternKey = [&](int param) { return bspKey({block, param, n}); };

            key = patternKey(99);
            record(1, 64);
            key = patternKey(98);
            record(0, 3);
            key = patternKey(101);
            record(0, 1);
            key = patternKey(97);
            record(0, 2);
            key = patternKey(100);

            // This parameter may be absent. When it is, no value is recorded, and setting it later
            // is refused as an unknown key.
            if (text.member(key))
                record(0, 100);

            if (drum)
            {
                key = patternKey(80);
                record(0, 1);

                for (int t = 1; t <= bsp::drumTrackCount; ++t)
                {
                    key = bspKey({block, 99, n, t});
                    record(1, 64);
                }
            }

            const auto tracks = drum ? bsp::drumTrackCount : 1;

            // A SEQ part runs this loop once, and its step keys carry no track number.
            for (int t = 1; t <= tracks; ++t)
            {
                for (int s = 1; s <= bsp::stepCount; ++s)
                {
                    const auto stepKey = [&](int param) {
                        return drum ? bspKey({block, param, n, t, s}) : bspKey({block, param, n, s});
                    };

                    key = stepKey(104);
                    record(0, drum ? 100 : 127);
                    key = stepKey(105);
                    // The wide range comes first, so 200 is reported as an invalid field, while 5
                    // is in range but is an unsupported state.
                    const auto state = record(0, 127);

                    if (state != 0 && state != 1 && state != 127)
                        throw std::runtime_error("Unsupported BSP step state");

                    key = stepKey(106);
                    record(1, 127);
                    key = stepKey(107);
                    record(0, 100);
                }
            }
        }
    }

    // Must come last: text gives up its spans here, and the lookups above still need it whole.
    into.spans = std::move(text).takeSpans();
}

// Arguments count from 0 and keys from 1. A negative track or step is left out, so part 2,
// parameter 104, pattern 0, track 1, step 2 gives "26_104_1_2_3", and with both at -1 the key ends
// after the pattern.
juce::String BspProjectDraft::key(int part, int param, int pattern, int track, int step)
{
    if (part < 0 || part >= bsp::partCount || pattern < 0 || pattern >= bsp::patternCount || track > 15 ||
        step >= bsp::stepCount)
        throw unknownKey();

    auto text = bspKey({bsp::partBlock(part), param, pattern + 1});

    if (track >= 0)
        text += '_' + std::to_string(track + 1);

    if (step >= 0)
        text += '_' + std::to_string(step + 1);

    return juce::String(text);
}

// Load records the length of each pattern it takes in, so the presence of that key stands for the
// whole pattern. The range is tested first because key() throws outside it.
bool BspProjectDraft::hasPattern(int part, int pattern) const
{
    if (part < 0 || part >= bsp::partCount || pattern < 0 || pattern >= bsp::patternCount)
        return false;

    return imported->values.count(key(part, 99, pattern, -1, -1).toStdString()) != 0;
}

// Checks a change without making it and returns the imported value, which store needs for its
// comparison. An unknown key is reported before a value out of range.
int BspProjectDraft::checkedImport(const std::string& key, int value) const
{
    const auto found = imported->values.find(key);

    if (found == imported->values.end())
        throw unknownKey();

    if (!withinRange(key, value))
        throw outsideRange();

    return found->second;
}

// Keeps the rule that localEdits holds just the values that differ from the import: with 16
// imported, storing 32 adds an edit and storing 16 again removes it.
void BspProjectDraft::store(const std::string& key, int value, int importedValue)
{
    if (value == importedValue)
        localEdits.erase(key);
    else
        localEdits[key] = value;
}

void BspProjectDraft::set(const juce::String& key, int value)
{
    const auto k = key.toStdString();
    store(k, value, checkedImport(k, value));
}

// A local edit hides the imported value; a key with neither gives nothing.
std::optional<int> BspProjectDraft::value(const std::string& key) const
{
    if (const auto edit = localEdits.find(key); edit != localEdits.end())
        return edit->second;

    if (const auto found = imported->values.find(key); found != imported->values.end())
        return found->second;

    return std::nullopt;
}

// Changes one value and returns the earlier values of the keys that changed. Setting a drum
// pattern's length also sets its track lengths. Passing each returned pair to set() puts the old
// values back; edit() would spread the old pattern length over the tracks again.
BspProjectDraft::UndoPairs BspProjectDraft::edit(const juce::String& key, int value)
{
    const auto k = key.toStdString();
    std::vector<std::pair<std::string, int>> changes; // key and imported value
    UndoPairs undo;

    const auto consider = [&](const std::string& changedKey)
    {
        const auto before = checkedImport(changedKey, value);
        // this-> is needed because the parameter value hides the method of the same name.
        const auto current = this->value(changedKey).value_or(before);

        if (current != value)
            undo.emplace_back(juce::String(changedKey), current);

        return before;
    };

    changes.emplace_back(k, consider(k));
    const auto parts = splitKey(k);

    // Three parts mean a drum pattern's own length. A track length such as "26_99_3_5" has four
    // and changes that track alone.
    if (parts.size() == 3 && parts[0] == "26" && parts[1] == "99")
    {
        for (int t = 1; t <= bsp::drumTrackCount; ++t)
        {
            const auto trackKey = k + '_' + std::to_string(t);
            const auto before = undo.size();
            const auto importedValue = consider(trackKey);

            // consider adds an undo pair just when the value differs, so a longer list marks a
            // track that needs storing.
            if (undo.size() != before)
                changes.emplace_back(trackKey, importedValue);
        }
    }

    // Every key has been checked: nothing below can throw halfway.
    for (const auto& [changedKey, importedValue] : changes)
        store(changedKey, value, importedValue);

    return undo;
}

// Yields the source with each edited number replaced in place, so spacing, member order and
// unedited values stay byte for byte.
std::string BspProjectDraft::exportBytes() const
{
    std::vector<std::pair<std::pair<size_t, size_t>, int>> splices;
    splices.reserve(localEdits.size());

    for (const auto& [editedKey, editedValue] : localEdits)
    {
        const auto span = imported->spans.find(editedKey);

        // Every edit has an imported value and every imported value a span.
        if (span == imported->spans.end())
            throw std::runtime_error("Invalid BSP project draft state");

        splices.emplace_back(span->second, editedValue);
    }

    // The edits do not come in text order, but the single pass below can only move forward through
    // the source.
    std::sort(splices.begin(), splices.end(),
              [](const auto& a, const auto& b) { return a.first.first < b.first.first; });

    std::string out;
    out.reserve(imported->source.size() + splices.size() * 4);
    size_t at = 0;

    // Spans run from the first byte to one past the last. In {"26_99_1": 16} the number spans 12
    // to 14; an edit to 8 copies bytes 0 to 11, writes 8 and goes on at 14.
    for (const auto& [span, editedValue] : splices)
    {
        out.append(imported->source, at, span.first - at);
        out += std::to_string(editedValue);
        at = span.second;
    }

    // Copies what follows the last edit; without edits this is the whole source.
    out.append(imported->source, at, std::string::npos);
    return out;
}

juce::String BspProjectDraft::exportText() const
{
    const auto bytes = exportBytes();
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

// Carries the edits of an earlier draft onto this newer import. The work is done on a copy, so a
// conflict leaves this draft's edits as they were. A slot of 0 or more names a drum pattern whose
// earlier edits are dropped; a negative slot drops none.
void BspProjectDraft::mergeLocalEdits(const BspProjectDraft& previous, int slot)
{
    auto merged = localEdits;
    const auto slotPattern = std::to_string(slot + 1);

    for (const auto& [editedKey, edited] : previous.localEdits)
    {
        if (slot >= 0)
        {
            const auto parts = splitKey(editedKey);

            // Part 0 is the block and part 2 the pattern number, counted from 1, so this covers
            // the pattern's own fields as well as its tracks and steps.
            if (parts.size() >= 3 && parts[0] == "26" && parts[2] == slotPattern)
                continue;
        }

        const auto now = imported->values.find(editedKey);
        const auto before = previous.imported->values.find(editedKey);

        // An edit to a field that the new import does not hold cannot be carried over, and
        // dropping it would lose the user's work.
        if (now == imported->values.end() || before == previous.imported->values.end())
            throw conflictError(editedKey);

        // With 16 imported before and an edit to 8, a new import of 16 keeps the edit, one of 8
        // makes it needless, and one of 32 is a conflict.
        if (now->second != before->second && now->second != edited)
            throw conflictError(editedKey);

        if (now->second == edited)
            merged.erase(editedKey);
        else
            merged[editedKey] = edited;
    }

    localEdits = std::move(merged);
}

BspProjectDraft BspProjectDraft::mergeSnapshot(const juce::String& snapshotText, const juce::String& name,
                                               const BspProjectDraft* previous, int slot)
{
    return mergeSnapshot(std::string_view(snapshotText.toRawUTF8(), snapshotText.getNumBytesAsUTF8()), name, previous,
                         slot);
}

BspProjectDraft BspProjectDraft::mergeSnapshot(std::string_view snapshotText, const juce::String& name,
                                               const BspProjectDraft* previous, int slot)
{
    return mergeSnapshot(BspProjectText::read(snapshotText), name, previous, slot);
}

// Without a previous draft the snapshot stands alone. A whole snapshot replaces the earlier
// source, a scoped one is laid over it, and in both cases the earlier edits are then merged in.
BspProjectDraft BspProjectDraft::mergeSnapshot(BspProjectText&& snapshot, const juce::String& name,
                                               const BspProjectDraft* previous, int slot)
{
    // The snapshot is imported by itself first, which checks it and shows whether it is scoped.
    auto draft = import(std::move(snapshot), name);

    if (previous == nullptr)
        return draft;

    if (draft.imported->scoped)
    {
        BspJsonMembers members;

        for (const auto& [memberKey, valueText] : BspProjectText::read(previous->imported->source).membersInOrder())
            members.setFromJson(memberKey, valueText);

        // Runs after the previous members so that the snapshot's values replace theirs. Its slot
        // lists are left out: they name the snapshot's patterns alone and would turn a whole
        // previous project into a scoped one.
        for (const auto& [memberKey, valueText] : BspProjectText::read(draft.imported->source).membersInOrder())
            if (std::find(draftSlotListKeys.begin(), draftSlotListKeys.end(), memberKey) == draftSlotListKeys.end())
                members.setFromJson(memberKey, valueText);

        // Two scoped texts make a scoped result whose lists are the union of both: patterns 1 and
        // 3 before and 2 in the snapshot give [1, 2, 3].
        if (previous->imported->scoped)
        {
            for (int part = 0; part < bsp::partCount; ++part)
            {
                juce::Array<juce::var> list;

                for (int pattern = 0; pattern < bsp::patternCount; ++pattern)
                {
                    const auto lengthKey = key(part, 99, pattern, -1, -1).toStdString();

                    if (previous->imported->values.count(lengthKey) == 0 &&
                        draft.imported->values.count(lengthKey) == 0)
                        continue;

                    list.add(pattern + 1);
                }

                // A part without patterns gets no list, because the reader refuses an empty one.
                if (!list.isEmpty())
                    members.set(draftSlotListKeys[static_cast<size_t>(part)], juce::var(list));
            }
        }

        const auto merged = members.text();
        // The merged text goes through the full import, which gives fresh values and spans that
        // fit its own bytes.
        draft = import(std::string_view(merged), name);
    }

    draft.mergeLocalEdits(*previous, slot);
    return draft;
}

// Holds the imported source and the edits separately, not the exported text, so a restored draft
// still knows what was imported.
juce::var BspProjectDraft::state() const
{
    auto* edits = new juce::DynamicObject();

    for (const auto& [editedKey, editedValue] : localEdits)
        edits->setProperty(juce::Identifier(editedKey.c_str()), editedValue);

    auto* object = new juce::DynamicObject();
    object->setProperty("version", 1);
    object->setProperty("name", sourceName);
    object->setProperty("source",
                        juce::String::fromUTF8(imported->source.data(), static_cast<int>(imported->source.size())));
    object->setProperty("edits", juce::var(edits));
    return juce::var(object);
}

// Both restore paths end here. The source is imported and checked before any edit is applied, and
// one bad edit refuses the whole draft.
BspProjectDraft BspProjectDraft::fromSaved(const juce::String& name, std::string_view source,
                                           const std::vector<SavedEdit>& edits)
{
    auto draft = import(source, name);

    for (const auto& saved : edits)
    {
        if (!saved.value || draft.imported->values.count(saved.key) == 0)
            throw std::runtime_error("Invalid BSP edit");

        // A saved edit equal to the imported value adds nothing, because store drops it.
        draft.store(saved.key, *saved.value, draft.checkedImport(saved.key, *saved.value));
    }

    return draft;
}

BspProjectDraft BspProjectDraft::restore(const juce::var& state)
{
    const auto& version = state["version"];
    const auto& name = state["name"];
    const auto& source = state["source"];
    auto* edits = state["edits"].getDynamicObject();

    if (!(version.isInt() || version.isInt64()) || static_cast<juce::int64>(version) != 1 || !name.isString() ||
        !source.isString() || edits == nullptr)
        throw std::runtime_error("Invalid BSP project draft state");

    std::vector<SavedEdit> saved;

    for (const auto& property : edits->getProperties())
    {
        SavedEdit edit{property.name.toString().toStdString(), std::nullopt};
        const auto& value = property.value;

        // A value that is no integer or does not fit an int stays empty, and fromSaved then
        // refuses it.
        if ((value.isInt() || value.isInt64()) && static_cast<juce::int64>(value) >= std::numeric_limits<int>::min() &&
            static_cast<juce::int64>(value) <= std::numeric_limits<int>::max())
            edit.value = static_cast<int>(static_cast<juce::int64>(value));

        saved.push_back(std::move(edit));
    }

    // A named copy is needed because the view passed on points into its bytes.
    const auto sourceString = source.toString();
    return fromSaved(name.toString(), std::string_view(sourceString.toRawUTF8(), sourceString.getNumBytesAsUTF8()),
                     saved);
}

// Restores from JSON text; the caller chooses the message for text that cannot be read, while a
// readable text of the wrong shape gets the state error.
BspProjectDraft BspProjectDraft::restoreText(std::string_view stateJson, const char* unreadable)
{
    // A text that does not parse is unreadable; JSON that parses but is no object is not a state.
    if (!isWellFormedUtf8(stateJson))
        throw std::runtime_error(unreadable);

    try
    {
        OutsideJson::check(stateJson);
    }
    catch (const std::runtime_error&)
    {
        throw std::runtime_error(unreadable);
    }

    // Relies on the check above: the text must hold a character other than a blank for this index
    // to be valid.
    if (stateJson[stateJson.find_first_not_of(" \t\n\r")] != '{')
        throw std::runtime_error("Invalid BSP project draft state");

    // The members are read from their spans: a state can carry tens of thousands of edits, and
    // the framework's objects add members one linear search at a time.
    const auto spans = indexBspMembers(stateJson);
    // Returns the raw value text, quotes or braces included, as a view into stateJson.
    const auto member = [&](const char* memberKey) -> std::optional<std::string_view>
    {
        const auto found = spans.find(memberKey);

        if (found == spans.end())
            return std::nullopt;

        return stateJson.substr(found->second.first, found->second.second - found->second.first);
    };

    const auto version = member("version");
    const auto name = member("name") ? decodeJsonString(*member("name")) : std::nullopt;
    const auto source = member("source") ? decodeJsonString(*member("source")) : std::nullopt;
    const auto edits = member("edits");

    if (!version || jsonInteger(*version) != 1 || !name || !source || !edits || edits->empty() || edits->front() != '{')
        throw std::runtime_error("Invalid BSP project draft state");

    std::vector<SavedEdit> saved;
    JsonScanner scanner(*edits);
    scanner.require('{');
    scanner.skipWhitespace();

    // Walks the edits once from member to member. It depends on the whole text having passed the
    // JSON check, so commas need no strict test here.
    while (scanner.position < edits->size() && (*edits)[scanner.position] != '}')
    {
        SavedEdit edit{scanner.string(true), std::nullopt};
        scanner.skipWhitespace();
        scanner.require(':');
        scanner.skipWhitespace();
        const auto begin = scanner.position;
        scanner.value(1);
        // The scanner steps over a value of any kind; one that is not an integer leaves the edit
        // empty, for fromSaved to refuse.
        edit.value = jsonInteger(edits->substr(begin, scanner.position - begin));
        saved.push_back(std::move(edit));
        scanner.skipWhitespace();

        if (scanner.position < edits->size() && (*edits)[scanner.position] == ',')
            ++scanner.position;

        scanner.skipWhitespace();
    }

    return fromSaved(juce::String::fromUTF8(name->data(), static_cast<int>(name->size())), *source, saved);
}

// Writes the same four members as state(), but directly as text, then compresses and encodes them
// behind the prefix that deserialise looks for.
juce::String BspProjectDraft::serialise() const
{
    std::string json = "{\"version\": 1, \"name\": ";
    json += JsonText::write(sourceName).toStdString();
    json += ", \"source\": ";
    json += jsonStringOf(imported->source);
    BspJsonMembers edits;

    for (const auto& [editedKey, editedValue] : localEdits)
        edits.set(editedKey, editedValue);

    json += ", \"edits\": ";
    json += edits.text();
    json += "}";

    juce::MemoryOutputStream compressed;
    {
        // The inner scope ends the compressor before its output is read below.
        juce::GZIPCompressorOutputStream zlib(compressed, 6);

        if (!zlib.write(json.data(), json.size()))
            throw std::runtime_error("Could not save BSP draft");

        zlib.flush();
    }

    // The encoder writes the byte count, a dot and the six-bit groups, the form
    // isSavedBodyWellFormed checks.
    return juce::String(savedPrefix.data(), savedPrefix.size()) +
           juce::MemoryBlock(compressed.getData(), compressed.getDataSize()).toBase64Encoding();
}

// Undoes serialise, and also takes a plain JSON state. The steps go from cheap to costly: prefix,
// length, form of the body, decoding, inflating and then the full restore.
BspProjectDraft BspProjectDraft::deserialise(const juce::String& text)
{
    const std::string_view bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());

    // A text without the prefix is read as uncompressed JSON.
    if (bytes.substr(0, savedPrefix.size()) != savedPrefix)
        return restoreText(bytes, "Invalid BSP project draft state");

    const auto invalid = [] { return std::runtime_error("Invalid saved BSP project"); };

    // Characters, not bytes, are counted; a body holds ASCII only, so past the limit in bytes
    // it can only be refused.
    if (bytes.size() > maximumSavedCharacters && static_cast<size_t>(text.length()) > maximumSavedCharacters)
        throw invalid();

    const auto body = bytes.substr(savedPrefix.size());

    if (!isSavedBodyWellFormed(body))
        throw invalid();

    juce::MemoryBlock compressed;

    // The prefix is ASCII, so its byte count is also the number of characters to skip.
    if (!compressed.fromBase64Encoding(text.substring(static_cast<int>(savedPrefix.size()))) ||
        compressed.getSize() > maximumCompressedBytes)
        throw invalid();

    const auto inflated = inflateSavedState(compressed);
    return restoreText(inflated, "Invalid compressed BSP draft");
}

} // namespace kestrova::tamberlin
