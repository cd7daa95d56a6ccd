#include "transfer/copy/PatternConversion.h"

#include "transfer/copy/ScriptEngine.h"

#include <QuillmarchAssets.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kestrova::tamberlin
{

namespace
{

constexpr int maxNotes = 768;

std::string_view embeddedAsset(const char* fileName)
{
    for (int i = 0; i < QuillmarchAssets::namedResourceListSize; ++i)
    {
        if (std::strcmp(QuillmarchAssets::originalFilenames[i], fileName) != 0)
            continue;
        int size = 0;
        const char* data = QuillmarchAssets::getNamedResource(QuillmarchAssets::namedResourceList[i], size);
        if (data != nullptr)
            return {data, static_cast<std::size_t>(size)};
    }
    throw std::runtime_error(std::string("The embedded script ") + fileName + " is missing.");
}

// Conversion engines with both scripts compiled, kept between conversions: a conversion takes
// one that no other conversion uses (or a new one), resets it, and gives it back when done, so
// conversions on several threads never share one. Kept in a process-wide list rather than per
// thread, so that no thread keeps the plug-in's library loaded after its last instance is gone.
class ConversionEngines
{
public:
    std::unique_ptr<ScriptEngine> take()
    {
        std::unique_ptr<ScriptEngine> engine;
        {
            const std::scoped_lock hold(lock);
            if (!idle.empty())
            {
                engine = std::move(idle.back());
                idle.pop_back();
            }
        }
        if (engine == nullptr)
        {
            engine = std::make_unique<ScriptEngine>();
            engine->offerSevenBit();
            engine->preload(embeddedAsset("rytm_codec.js"), "rytm_codec.js");
            engine->preload(embeddedAsset("rytm_midi.js"), "rytm_midi.js");
        }
        engine->reset();
        return engine;
    }

    // An engine that cannot be kept is dropped.
    void giveBack(std::unique_ptr<ScriptEngine> engine) noexcept
    {
        try
        {
            const std::scoped_lock hold(lock);
            idle.push_back(std::move(engine));
        }
        catch (...)
        {
        }
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<ScriptEngine>> idle;
};

ConversionEngines& conversionEngines()
{
    static ConversionEngines engines;
    return engines;
}

// An engine for one conversion, started afresh: the state both scripts leave in a new engine.
class ConversionEngine
{
public:
    ConversionEngine() : engine(conversionEngines().take()) {}
    ~ConversionEngine() { conversionEngines().giveBack(std::move(engine)); }

    ConversionEngine(const ConversionEngine&) = delete;
    ConversionEngine& operator=(const ConversionEngine&) = delete;

    ScriptEngine* operator->() { return engine.get(); }

private:
    std::unique_ptr<ScriptEngine> engine;
};

juce::var run(std::string_view expression)
{
    return ConversionEngine()->evaluate(expression);
}

// Script literals. Numbers are written in their shortest exact form; values that are not
// finite keep their meaning; text is escaped so that no character can end the literal.
void appendNumber(std::string& out, double value)
{
    if (std::isnan(value))
    {
        out += "NaN";
        return;
    }
    if (std::isinf(value))
    {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, juce::int64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendString(std::string& out, const juce::String& text)
{
    out += '"';
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = static_cast<juce::uint32>(p.getAndAdvance());
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
        {
            out += static_cast<char>(c);
            continue;
        }
        const auto unit = [&out](juce::uint32 u)
        {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(u));
            out += buffer;
        };
        if (c > 0xFFFF)
        {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
        {
            unit(c);
        }
    }
    out += '"';
}

// A value of a note row. Only numbers are meaningful to the script; text and truth values
// are passed as they are, anything else as null, which the script refuses as a note field.
// Numbers go over as they are, except whole numbers past 2^53, which go as their decimal text,
// read the way the script reads it.
ScriptEngine::Value scriptValue(const juce::var& value)
{
    constexpr juce::int64 exact = juce::int64{1} << 53;
    ScriptEngine::Value out;
    if (value.isInt() || value.isInt64())
    {
        const auto integer = static_cast<juce::int64>(value);
        if (integer >= -exact && integer <= exact)
        {
            out.kind = ScriptEngine::Value::Kind::number;
            out.number = static_cast<double>(integer);
        }
        else
        {
            out.literal.clear();
            appendInteger(out.literal, integer);
        }
    }
    else if (value.isDouble())
    {
        out.kind = ScriptEngine::Value::Kind::number;
        out.number = static_cast<double>(value);
    }
    else if (value.isBool())
    {
        out.kind = ScriptEngine::Value::Kind::truth;
        out.number = static_cast<bool>(value) ? 1.0 : 0.0;
    }
    else if (value.isString())
    {
        out.literal.clear();
        appendString(out.literal, value.toString());
    }
    return out;
}

void appendDuration(std::string& out, double duration)
{
    if (!std::isfinite(duration))
    {
        appendNumber(out, duration);
        return;
    }
    std::string buffer(std::size_t{400}, '\0');
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), duration, std::chars_format::fixed, 10);
    out.append(buffer.data(), result.ptr);
}

} // namespace

juce::var evaluateRytmScript(std::string_view expression)
{
    return run(expression);
}

juce::var nativeToLiveNotes(const NativePattern& pattern, double duration)
{
    // The notes of RytmMidi.toNotes(RytmCodec.decode(bytes), duration, 'rytm') as readDump gives
    // them: the warnings, the order of the notes, then one list per field.
    std::string function = "(function (bytes) { return RytmMidi.readDump(bytes,";
    appendDuration(function, duration);
    function += ",'rytm'); })";

    const auto parts = ConversionEngine()->callForParts(function, pattern.encode(-1));
    enum Field
    {
        warningsPart,
        orderPart,
        pitchPart,
        startPart,
        durationPart,
        velocityPart,
        mutePart,
        probabilityPart,
        partCount
    };
    const auto* order = parts.size() == partCount ? parts[orderPart].value.getArray() : nullptr;
    if (order == nullptr)
        throw std::runtime_error("Native MIDI conversion failed");
    const juce::Array<juce::var>* fields[partCount] = {};
    for (int field = pitchPart; field < partCount; ++field)
    {
        fields[field] = parts[static_cast<std::size_t>(field)].value.getArray();
        if (fields[field] == nullptr)
            throw std::runtime_error("Native MIDI conversion failed");
    }
    if (order->size() > maxNotes)
        throw std::runtime_error("Native pattern produces more than 768 notes");

    const auto field = [&fields](int which, int note) -> const juce::var&
    {
        const auto* list = fields[which];
        if (note < 0 || note >= list->size())
            throw std::runtime_error("Native MIDI conversion failed");
        return list->getReference(note);
    };
    juce::Array<juce::var> rows;
    rows.ensureStorageAllocated(order->size());
    int belowCertain = 0;
    for (const auto& entry : *order)
    {
        const auto note = static_cast<int>(entry);
        if (static_cast<int>(field(mutePart, note)) != 0)
            continue;
        rows.add(juce::Array<juce::var>{field(pitchPart, note), field(startPart, note), field(durationPart, note),
                                        field(velocityPart, note)});
        if (static_cast<double>(field(probabilityPart, note)) < 1.0)
            ++belowCertain;
    }

    auto warnings = parts[warningsPart].value;
    if (auto* object = warnings.getDynamicObject())
        object->setProperty("probability", belowCertain);

    auto* result = new juce::DynamicObject();
    result->setProperty("notes", rows);
    result->setProperty("duration", duration);
    result->setProperty("warnings", warnings);
    return juce::var(result);
}

namespace
{

// The pattern writeDump makes of `table`: pitch, start_time, duration and velocity of each note in
// turn.
NativePattern patternOfTable(const NativePattern& templatePattern, const std::vector<ScriptEngine::Value>& table,
                             double duration)
{
    // RytmCodec.encode(RytmMidi.fromNotes(RytmCodec.decode(bytes), notes, duration, 'auto').doc).
    std::string function = "(function (bytes, notes) { return [RytmMidi.writeDump(bytes, notes,";
    appendDuration(function, duration);
    function += ",'auto')]; })";

    const auto parts = ConversionEngine()->callForParts(function, templatePattern.encode(-1), &table);
    if (parts.size() != 1 || !parts.front().isBytes)
        throw std::runtime_error("Native MIDI conversion failed");
    return NativePattern::decode(parts.front().bytes);
}

} // namespace

NativePattern liveNotesToNative(const NativePattern& templatePattern, const juce::var& notes, double duration)
{
    const auto* rows = notes.getArray();
    if (rows == nullptr || rows->size() > maxNotes)
        throw std::runtime_error("Invalid MIDI clip notes");

    std::vector<ScriptEngine::Value> table;
    table.reserve(static_cast<std::size_t>(rows->size()) * 4);
    for (const auto& entry : *rows)
    {
        const auto* row = entry.getArray();
        if (row == nullptr || row->size() != 4)
            throw std::runtime_error("Invalid MIDI note row");
        for (const auto& field : *row)
            table.push_back(scriptValue(field));
    }
    return patternOfTable(templatePattern, table, duration);
}

NativePattern liveNotesToNative(const NativePattern& templatePattern, const std::vector<double>& notes, double duration)
{
    if (notes.size() > std::size_t{maxNotes} * 4)
        throw std::runtime_error("Invalid MIDI clip notes");
    if (notes.size() % 4 != 0)
        throw std::runtime_error("Invalid MIDI note row");

    std::vector<ScriptEngine::Value> table(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        table[i].kind = ScriptEngine::Value::Kind::number;
        table[i].number = notes[i];
    }
    return patternOfTable(templatePattern, table, duration);
}

} // namespace kestrova::tamberlin
