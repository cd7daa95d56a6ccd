#include "transfer/copy/ScriptEngine.h"

#include "transfer/copy/RytmSevenBitLoops.h"
#include "transfer/copy/ScriptByteArrays.h"
#include "transfer/copy/ScriptEngineMemory.h"

#include <duktape.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace script_steps
{
namespace
{

// The protected steps. They use the engine's own API only, so an error thrown inside unwinds
// through no C++ frame that owns anything.
struct Source
{
    const char* text;
    std::size_t length;
    const char* name;
    std::size_t nameLength;
};

duk_ret_t compileAndRun(duk_context* ctx, void* udata)
{
    const auto& source = *static_cast<const Source*>(udata);
    duk_push_lstring(ctx, source.name, source.nameLength);
    duk_compile_lstring_filename(ctx, 0, source.text, source.length);
    duk_call(ctx, 0);
    duk_pop(ctx);
    return 0;
}

// Leaves the compiled program's bytecode, a buffer, on the stack.
duk_ret_t compileToBytecode(duk_context* ctx, void* udata)
{
    const auto& source = *static_cast<const Source*>(udata);
    duk_push_lstring(ctx, source.name, source.nameLength);
    duk_compile_lstring_filename(ctx, 0, source.text, source.length);
    duk_dump_function(ctx);
    return 1;
}

// Loads bytecode made by compileToBytecode and runs it as global code of this thread: a loaded
// function is bound to the global environment of the thread that loads it.
duk_ret_t loadAndRun(duk_context* ctx, void* udata)
{
    const auto& bytecode = *static_cast<const std::string*>(udata);
    auto* buffer = duk_push_fixed_buffer(ctx, bytecode.size());
    std::memcpy(buffer, bytecode.data(), bytecode.size());
    duk_load_function(ctx);
    duk_call(ctx, 0);
    duk_pop(ctx);
    return 0;
}

duk_ret_t pushFreshEnvironment(duk_context* ctx, void*)
{
    duk_push_thread_new_globalenv(ctx);
    return 1;
}

// Undefined and functions have no JSON value; they are carried as null.
void nullForNoValue(duk_context* ctx)
{
    if (duk_is_undefined(ctx, -1) || duk_is_function(ctx, -1))
    {
        duk_pop(ctx);
        duk_push_null(ctx);
    }
}

duk_ret_t evaluateValue(duk_context* ctx, void* udata)
{
    const auto& source = *static_cast<const Source*>(udata);
    duk_eval_lstring(ctx, source.text, source.length);
    nullForNoValue(ctx);
    return 1;
}

struct Arguments
{
    const Source* function;
    const std::vector<std::uint8_t>* bytes;
    const ScriptEngine::Records* records;
};

void pushValue(duk_context* ctx, const ScriptEngine::Value& value)
{
    switch (value.kind)
    {
    case ScriptEngine::Value::Kind::number:
        duk_push_number(ctx, value.number);
        break;
    case ScriptEngine::Value::Kind::truth:
        duk_push_boolean(ctx, value.number != 0.0);
        break;
    case ScriptEngine::Value::Kind::literal:
        duk_eval_lstring(ctx, value.literal.data(), value.literal.size());
        break;
    }
}

void pushRecords(duk_context* ctx, const ScriptEngine::Records& records)
{
    duk_push_array(ctx);
    const auto width = records.fields.size();
    if (width == 0)
        return;
    for (std::size_t row = 0; row * width < records.values.size(); ++row)
    {
        duk_push_object(ctx);
        for (std::size_t field = 0; field < width && row * width + field < records.values.size(); ++field)
        {
            pushValue(ctx, records.values[row * width + field]);
            duk_put_prop_lstring(ctx, -2, records.fields[field].data(), records.fields[field].size());
        }
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(row));
    }
}

duk_ret_t callWithArguments(duk_context* ctx, void* udata)
{
    const auto& input = *static_cast<const Arguments*>(udata);
    duk_eval_lstring(ctx, input.function->text, input.function->length);
    duk_push_array(ctx);
    const auto& bytes = *input.bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        duk_push_uint(ctx, bytes[i]);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    if (input.records != nullptr)
        pushRecords(ctx, *input.records);
    duk_call(ctx, input.records != nullptr ? 2 : 1);
    nullForNoValue(ctx);
    return 1;
}

// Replaces the value on top of the stack with its JSON text.
duk_ret_t encodeJson(duk_context* ctx, void*)
{
    duk_json_encode(ctx, -1);
    return 1;
}

// The elements of the array on top of the stack (left there) when the value is an array of whole
// numbers below 2^31 in size that has no toJSON of its own or inherited (JSON text calls none for
// a number): the values that JUCE's JSON parser reads back as ints from that text. Otherwise the
// list stays unfinished and `whole` false.
struct Integers
{
    std::vector<int> values;
    bool whole = false;
};

bool hasToJson(duk_context* ctx)
{
    duk_get_prop_string(ctx, -1, "toJSON");
    const auto present = !duk_is_undefined(ctx, -1);
    duk_pop(ctx);
    return present;
}

duk_ret_t readIntegers(duk_context* ctx, void* udata)
{
    auto& out = *static_cast<Integers*>(udata);
    if (!duk_is_array(ctx, -1) || hasToJson(ctx))
        return 1;
    const auto length = duk_get_length(ctx, -1);
    out.values.reserve(length);
    for (duk_size_t i = 0; i < length; ++i)
    {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        const auto isNumber = duk_is_number(ctx, -1) != 0;
        const auto value = isNumber ? duk_get_number(ctx, -1) : 0.0;
        duk_pop(ctx);
        if (!isNumber || !(value > -2147483648.0 && value < 2147483648.0) || value != std::floor(value))
            return 1;
        out.values.push_back(static_cast<int>(value));
    }
    out.whole = true;
    return 1;
}

struct TypedArguments
{
    const Source* function;
    const std::vector<std::uint8_t>* bytes;
    const std::vector<ScriptEngine::Value>* values;
};

duk_ret_t callWithTypedArguments(duk_context* ctx, void* udata)
{
    const auto& input = *static_cast<const TypedArguments*>(udata);
    duk_eval_lstring(ctx, input.function->text, input.function->length);
    const auto& bytes = *input.bytes;
    auto* data = script_bytes::pushByteArray(ctx, bytes.size());
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    if (input.values != nullptr)
    {
        const auto& values = *input.values;
        const auto numbers = std::all_of(values.begin(), values.end(),
                                         [](const ScriptEngine::Value& value)
                                         { return value.kind == ScriptEngine::Value::Kind::number; });
        if (numbers)
        {
            const auto size = values.size() * sizeof(double);
            auto* buffer = static_cast<unsigned char*>(duk_push_fixed_buffer(ctx, size));
            for (std::size_t i = 0; i < values.size(); ++i)
                std::memcpy(buffer + i * sizeof(double), &values[i].number, sizeof(double));
            duk_push_buffer_object(ctx, -1, 0, size, DUK_BUFOBJ_FLOAT64ARRAY);
            duk_remove(ctx, -2);
        }
        else
        {
            duk_push_array(ctx);
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                pushValue(ctx, values[i]);
                duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
            }
        }
    }
    duk_call(ctx, input.values != nullptr ? 2 : 1);
    return 1;
}

// A part of a function's value as read in the engine, made into vars outside it.
struct PartReading
{
    enum class Kind
    {
        bytes,
        numbers,
        json
    };
    Kind kind = Kind::json;
    std::vector<std::uint8_t> bytes;
    std::vector<double> numbers;
    std::vector<std::pair<std::size_t, std::string>> texts; // numbers read from their JSON text
    std::string json;
};

struct PartsReading
{
    bool isArray = false;
    std::vector<PartReading> parts;
};

// Whether the var of a number's JSON text can differ from the one made of the number itself: the
// engine writes whole numbers past 2^53 with the digits of their shortest form (which JUCE's
// parser reads back as another whole number), and JUCE's parser keeps 18 digits after a point,
// zeros included, so it can cut a fraction below 0.01. Every other finite number is written in
// its shortest form that reads back as itself, and read back in full.
bool goesByText(double value)
{
    if (!std::isfinite(value))
        return false;
    const auto magnitude = std::abs(value);
    if (value == std::floor(value))
        return magnitude >= 9007199254740992.0;
    return magnitude < 0.01;
}

// The var that JUCE's JSON parser reads from the engine's JSON text of a number that does not go
// by its text: null (void) where it is not finite, an int below 2^31 in size, an int64 for other
// whole numbers within an int64's range, and the number itself otherwise.
juce::var numberVar(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == std::floor(value))
    {
        if (std::abs(value) < 2147483648.0)
            return static_cast<int>(value);
        if (std::abs(value) < 9223372036854775808.0)
            return static_cast<juce::int64>(value);
    }
    return value;
}

// The numbers of the array on top of the stack when it is an array of numbers without a toJSON
// of its own or inherited; false otherwise.
bool readNumbers(duk_context* ctx, PartReading& part)
{
    if (!duk_is_array(ctx, -1) || hasToJson(ctx))
        return false;
    const auto length = duk_get_length(ctx, -1);
    part.numbers.reserve(length);
    for (duk_size_t i = 0; i < length; ++i)
    {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        if (!duk_is_number(ctx, -1))
        {
            duk_pop(ctx);
            part.numbers.clear();
            part.texts.clear();
            return false;
        }
        const auto value = duk_get_number(ctx, -1);
        if (goesByText(value))
        {
            duk_json_encode(ctx, -1);
            duk_size_t size = 0;
            const char* text = duk_get_lstring(ctx, -1, &size);
            part.texts.emplace_back(i, text != nullptr ? std::string(text, size) : std::string("null"));
        }
        duk_pop(ctx);
        part.numbers.push_back(value);
    }
    return true;
}

duk_ret_t readParts(duk_context* ctx, void* udata)
{
    auto& out = *static_cast<PartsReading*>(udata);
    if (!duk_is_array(ctx, 0))
        return 0;
    out.isArray = true;
    const auto count = duk_get_length(ctx, 0);
    out.parts.resize(count);
    for (duk_size_t i = 0; i < count; ++i)
    {
        auto& part = out.parts[i];
        duk_get_prop_index(ctx, 0, static_cast<duk_uarridx_t>(i)); // 1
        if (duk_is_buffer_data(ctx, 1))
        {
            duk_size_t size = 0;
            const auto* data = static_cast<const std::uint8_t*>(duk_get_buffer_data(ctx, 1, &size));
            // A Float64Array's elements are eight bytes, and its prototype's count of them is fixed.
            duk_get_prop_string(ctx, 1, "BYTES_PER_ELEMENT");
            const auto numbers = duk_is_number(ctx, -1) && duk_get_number(ctx, -1) == 8.0;
            duk_pop(ctx);
            if (numbers)
            {
                part.kind = PartReading::Kind::numbers;
                part.numbers.resize(size / sizeof(double));
                for (std::size_t n = 0; n < part.numbers.size(); ++n)
                {
                    std::memcpy(&part.numbers[n], data + n * sizeof(double), sizeof(double));
                    if (goesByText(part.numbers[n]))
                    {
                        duk_push_number(ctx, part.numbers[n]);
                        duk_json_encode(ctx, -1);
                        duk_size_t length = 0;
                        const char* text = duk_get_lstring(ctx, -1, &length);
                        part.texts.emplace_back(n, text != nullptr ? std::string(text, length) : std::string("null"));
                        duk_pop(ctx);
                    }
                }
            }
            else
            {
                part.kind = PartReading::Kind::bytes;
                if (data != nullptr)
                    part.bytes.assign(data, data + size);
            }
        }
        else if (readNumbers(ctx, part))
        {
            part.kind = PartReading::Kind::numbers;
        }
        else
        {
            nullForNoValue(ctx);
            duk_json_encode(ctx, 1);
            duk_size_t size = 0;
            const char* text = duk_get_lstring(ctx, 1, &size);
            part.json = text != nullptr ? std::string(text, size) : std::string("null");
        }
        duk_set_top(ctx, 1);
    }
    return 0;
}

// The value of JSON text, as takeTopValue reads it.
juce::var parseJson(const std::string& text)
{
    std::string json;
    json.reserve(text.size() + 2);
    json.append(1, '[');
    json.append(text);
    json.append(1, ']');
    juce::var list;
    const auto parsed = juce::JSON::parse(juce::String::fromUTF8(json.data(), static_cast<int>(json.size())), list);
    if (parsed.failed() || !list.isArray() || list.size() != 1)
        throw std::runtime_error("The script engine returned an unreadable value.");
    return list[0];
}

// Replaces the thrown value on top of the stack with its message text: the "message" of an
// Error object, the value as text otherwise.
duk_ret_t errorMessage(duk_context* ctx, void*)
{
    if (duk_is_object(ctx, -1))
    {
        duk_get_prop_string(ctx, -1, "message");
        if (duk_is_string(ctx, -1))
        {
            duk_remove(ctx, -2);
            return 1;
        }
        duk_pop(ctx);
    }
    duk_to_string(ctx, -1);
    return 1;
}

} // namespace
} // namespace script_steps

ScriptEngine::ScriptEngine() : memory(std::make_unique<Memory>())
{
    heap = duk_create_heap(Memory::allocate, Memory::reallocate, Memory::release, memory.get(), Memory::fatal);
    if (heap == nullptr)
        throw std::runtime_error("Cannot start the script engine");
    context = heap;
}

ScriptEngine::~ScriptEngine()
{
    if (heap != nullptr)
        duk_destroy_heap(heap);
}

void ScriptEngine::throwTopError()
{
    using namespace script_steps;
    std::string text = "Script error";
    if (duk_safe_call(context, errorMessage, nullptr, 1, 1) == DUK_EXEC_SUCCESS)
    {
        duk_size_t length = 0;
        if (const char* message = duk_get_lstring(context, -1, &length); message != nullptr)
            text.assign(message, length);
    }
    duk_pop(context);
    throw std::runtime_error(text);
}

void ScriptEngine::execute(std::string_view source, std::string_view name)
{
    using namespace script_steps;
    Source input{source.data(), source.size(), name.data(), name.size()};
    if (duk_safe_call(context, compileAndRun, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_pop(context);
}

void ScriptEngine::preload(std::string_view source, std::string_view name)
{
    using namespace script_steps;
    Source input{source.data(), source.size(), name.data(), name.size()};
    if (duk_safe_call(context, compileToBytecode, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_size_t size = 0;
    const auto* data = static_cast<const char*>(duk_get_buffer(context, -1, &size));
    std::string bytecode(data, size);
    duk_pop(context);
    runCompiled(bytecode);
    preloaded.push_back(std::move(bytecode));
}

void ScriptEngine::runCompiled(const std::string& bytecode)
{
    using namespace script_steps;
    if (duk_safe_call(context, loadAndRun, const_cast<std::string*>(&bytecode), 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_pop(context);
}

void ScriptEngine::offerSevenBit()
{
    using namespace script_steps;
    if (duk_safe_call(context, installRytmSevenBitLoops, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_pop(context);
    sevenBit = true;
}

void ScriptEngine::reset()
{
    using namespace script_steps;
    // The heap's stack holds at most the current environment's thread. It goes first, and the
    // collector frees what it reached before the new one is made, so that it need not go through
    // the new one's built-ins as well; then the new one takes its place.
    if (duk_get_top(heap) > 0)
        duk_pop(heap);
    context = heap;
    duk_gc(heap, 0);
    if (duk_safe_call(heap, pushFreshEnvironment, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
    {
        duk_pop(heap);
        throw std::runtime_error("Cannot start the script engine");
    }
    context = duk_get_context(heap, -1);
    if (sevenBit)
        offerSevenBit();
    for (const auto& bytecode : preloaded)
        runCompiled(bytecode);
}

juce::var ScriptEngine::takeTopValue()
{
    using namespace script_steps;
    Integers integers;
    if (duk_safe_call(context, readIntegers, &integers, 1, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    if (integers.whole)
    {
        duk_pop(context);
        juce::Array<juce::var> list;
        list.ensureStorageAllocated(static_cast<int>(integers.values.size()));
        for (const auto value : integers.values)
            list.add(value);
        return list;
    }
    if (duk_safe_call(context, encodeJson, nullptr, 1, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_size_t length = 0;
    const char* text = duk_get_lstring(context, -1, &length);
    // JUCE's parser takes an object or an array at the top, so the value travels in one.
    std::string json;
    json.reserve(length + 2);
    json.append(1, '[');
    if (text != nullptr)
        json.append(text, length);
    else
        json.append("null");
    json.append(1, ']');
    duk_pop(context);
    juce::var list;
    const auto parsed = juce::JSON::parse(juce::String::fromUTF8(json.data(), static_cast<int>(json.size())), list);
    if (parsed.failed() || !list.isArray() || list.size() != 1)
        throw std::runtime_error("The script engine returned an unreadable value.");
    return list[0];
}

std::string ScriptEngine::evaluateJson(std::string_view expression)
{
    using namespace script_steps;
    Source input{expression.data(), expression.size(), "", 0};
    if (duk_safe_call(context, evaluateValue, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    if (duk_safe_call(context, encodeJson, nullptr, 1, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_size_t length = 0;
    const char* json = duk_get_lstring(context, -1, &length);
    std::string text = json != nullptr ? std::string(json, length) : std::string("null");
    duk_pop(context);
    return text;
}

juce::var ScriptEngine::evaluate(std::string_view expression)
{
    using namespace script_steps;
    Source input{expression.data(), expression.size(), "", 0};
    if (duk_safe_call(context, evaluateValue, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    return takeTopValue();
}

juce::var ScriptEngine::call(std::string_view function, const std::vector<std::uint8_t>& bytes)
{
    using namespace script_steps;
    Source source{function.data(), function.size(), "", 0};
    Arguments input{&source, &bytes, nullptr};
    if (duk_safe_call(context, callWithArguments, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    return takeTopValue();
}

std::vector<ScriptEngine::Part> ScriptEngine::callForParts(std::string_view function,
                                                           const std::vector<std::uint8_t>& bytes,
                                                           const std::vector<Value>* values)
{
    using namespace script_steps;
    Source source{function.data(), function.size(), "", 0};
    TypedArguments input{&source, &bytes, values};
    if (duk_safe_call(context, callWithTypedArguments, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    PartsReading reading;
    if (duk_safe_call(context, readParts, &reading, 1, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_pop(context);
    if (!reading.isArray)
        throw std::runtime_error("The script engine returned an unreadable value.");

    std::vector<Part> parts(reading.parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        auto& read = reading.parts[i];
        auto& part = parts[i];
        switch (read.kind)
        {
        case PartReading::Kind::bytes:
            part.isBytes = true;
            part.bytes = std::move(read.bytes);
            break;
        case PartReading::Kind::numbers:
        {
            juce::Array<juce::var> list;
            list.ensureStorageAllocated(static_cast<int>(read.numbers.size()));
            for (const auto number : read.numbers)
                list.add(numberVar(number));
            for (const auto& [index, text] : read.texts)
                list.getReference(static_cast<int>(index)) = parseJson(text);
            part.value = std::move(list);
            break;
        }
        case PartReading::Kind::json:
            part.value = parseJson(read.json);
            break;
        }
    }
    return parts;
}

juce::var ScriptEngine::call(std::string_view function, const std::vector<std::uint8_t>& bytes, const Records& records)
{
    using namespace script_steps;
    Source source{function.data(), function.size(), "", 0};
    Arguments input{&source, &bytes, &records};
    if (duk_safe_call(context, callWithArguments, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    return takeTopValue();
}

} // namespace kestrova::tamberlin
