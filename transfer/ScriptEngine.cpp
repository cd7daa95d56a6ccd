#include "transfer/ScriptEngine.h"

#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrova::tamberlin
{

// Allocation accounting for one heap. Every block carries its size in front of it.
struct ScriptEngine::Memory
{
    std::size_t used = 0;
};

namespace
{

constexpr std::size_t blockHeader = alignof(std::max_align_t);

void* allocate(void* udata, duk_size_t size)
{
    auto& memory = *static_cast<ScriptEngine::Memory*>(udata);
    if (size == 0 || size > ScriptEngine::memoryLimit - memory.used)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(blockHeader + size));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    memory.used += size;
    return block + blockHeader;
}

std::size_t blockSize(void* ptr)
{
    std::size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(ptr) - blockHeader, sizeof size);
    return size;
}

void release(void* udata, void* ptr)
{
    if (ptr == nullptr)
        return;
    auto& memory = *static_cast<ScriptEngine::Memory*>(udata);
    memory.used -= blockSize(ptr);
    std::free(static_cast<unsigned char*>(ptr) - blockHeader);
}

void* reallocate(void* udata, void* ptr, duk_size_t size)
{
    if (ptr == nullptr)
        return allocate(udata, size);
    if (size == 0)
    {
        release(udata, ptr);
        return nullptr;
    }
    auto& memory = *static_cast<ScriptEngine::Memory*>(udata);
    const std::size_t old = blockSize(ptr);
    if (size > old && size - old > ScriptEngine::memoryLimit - memory.used)
        return nullptr;
    auto* block =
        static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(ptr) - blockHeader, blockHeader + size));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    memory.used = memory.used - old + size;
    return block + blockHeader;
}

// Only reached for an error outside every protected call, which this class never makes.
void fatal(void*, const char* message)
{
    std::fprintf(stderr, "Script engine fatal error: %s\n", message != nullptr ? message : "");
    std::abort();
}

// The protected steps. They use the engine's own API only, so an error thrown inside unwinds
// through no C++ frame.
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

duk_ret_t evaluateToJson(duk_context* ctx, void* udata)
{
    const auto& source = *static_cast<const Source*>(udata);
    duk_eval_lstring(ctx, source.text, source.length);
    if (duk_is_undefined(ctx, -1) || duk_is_function(ctx, -1))
    {
        duk_pop(ctx);
        duk_push_null(ctx);
    }
    duk_json_encode(ctx, -1);
    return 1;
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

ScriptEngine::ScriptEngine() : memory(std::make_unique<Memory>())
{
    context = duk_create_heap(allocate, reallocate, release, memory.get(), fatal);
    if (context == nullptr)
        throw std::runtime_error("Cannot start the script engine");
}

ScriptEngine::~ScriptEngine()
{
    if (context != nullptr)
        duk_destroy_heap(context);
}

void ScriptEngine::throwTopError()
{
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
    Source input{source.data(), source.size(), name.data(), name.size()};
    if (duk_safe_call(context, compileAndRun, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_pop(context);
}

std::string ScriptEngine::evaluateJson(std::string_view expression)
{
    Source input{expression.data(), expression.size(), "", 0};
    if (duk_safe_call(context, evaluateToJson, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_size_t length = 0;
    const char* json = duk_get_lstring(context, -1, &length);
    std::string text = json != nullptr ? std::string(json, length) : std::string("null");
    duk_pop(context);
    return text;
}

juce::var ScriptEngine::evaluate(std::string_view expression)
{
    // JUCE's parser takes an object or an array at the top, so the value travels in one.
    const auto value = evaluateJson(expression);
    std::string json;
    json.reserve(value.size() + 2);
    json.append(1, '[').append(value).append(1, ']');
    juce::var list;
    const auto parsed = juce::JSON::parse(juce::String::fromUTF8(json.data(), static_cast<int>(json.size())), list);
    if (parsed.failed() || !list.isArray() || list.size() != 1)
        throw std::runtime_error("The script engine returned an unreadable value.");
    return list[0];
}

} // namespace kestrova::tamberlin
