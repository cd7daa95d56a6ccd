#include "transfer/ScriptEngine.h"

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

// Allocation accounting for one heap. Every block carries its size in front of it, and whether
// it is pooled. The engine makes and frees thousands of small blocks for every fresh environment
// (each built-in function is one), so blocks of up to `pooledSize` bytes are kept for reuse in a
// free list of their size class, cut from chunks that live as long as the heap, up to
// `poolLimit` bytes of chunks; larger blocks, and small ones past that, come from malloc and go
// back to it. `used` counts the sizes asked for, whichever way a block came.
struct ScriptEngine::Memory
{
    static constexpr std::size_t classWidth = 16;
    static constexpr std::size_t classCount = 32;
    static constexpr std::size_t pooledSize = classWidth * classCount;
    static constexpr std::size_t chunkSize = std::size_t{64} << 10;
    static constexpr std::size_t poolLimit = std::size_t{16} << 20;

    std::size_t used = 0;
    std::array<unsigned char*, classCount> freeBlocks{}; // each free block holds the next one
    std::vector<unsigned char*> chunks;
    unsigned char* chunkRest = nullptr;
    std::size_t chunkLeft = 0;

    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    ~Memory()
    {
        for (auto* chunk : chunks)
            std::free(chunk);
    }
};

namespace
{

// A block's header: its size, then whether it came from a chunk.
constexpr std::size_t blockHeader = alignof(std::max_align_t);
static_assert(blockHeader >= 2 * sizeof(std::size_t));

using Memory = ScriptEngine::Memory;

bool isPooled(const unsigned char* block)
{
    std::size_t pooled = 0;
    std::memcpy(&pooled, block + sizeof(std::size_t), sizeof pooled);
    return pooled != 0;
}

void markPooled(unsigned char* block, bool pooled)
{
    const std::size_t flag = pooled ? 1 : 0;
    std::memcpy(block + sizeof(std::size_t), &flag, sizeof flag);
}

// The size class of a block of `size` bytes (1..pooledSize), and the bytes one of its blocks
// takes with its header.
constexpr std::size_t classOf(std::size_t size)
{
    return (size - 1) / Memory::classWidth;
}

constexpr std::size_t pooledBytes(std::size_t sizeClass)
{
    return blockHeader + (sizeClass + 1) * Memory::classWidth;
}

static_assert(Memory::classWidth % alignof(std::max_align_t) == 0 &&
              Memory::chunkSize >= pooledBytes(Memory::classCount - 1));

// A block for `size` bytes with its header, marked pooled or not; null when none can be had.
unsigned char* takeBlock(Memory& memory, std::size_t size)
{
    const auto fromMalloc = [size]
    {
        auto* block = static_cast<unsigned char*>(std::malloc(blockHeader + size));
        if (block != nullptr)
            markPooled(block, false);
        return block;
    };
    if (size > Memory::pooledSize)
        return fromMalloc();
    const auto sizeClass = classOf(size);
    if (auto* block = memory.freeBlocks[sizeClass]; block != nullptr)
    {
        std::memcpy(&memory.freeBlocks[sizeClass], block + blockHeader, sizeof(unsigned char*));
        return block;
    }
    const auto bytes = pooledBytes(sizeClass);
    if (memory.chunkLeft < bytes)
    {
        if (memory.chunks.size() * Memory::chunkSize >= Memory::poolLimit)
            return fromMalloc();
        auto* chunk = static_cast<unsigned char*>(std::malloc(Memory::chunkSize));
        if (chunk == nullptr)
            return nullptr;
        try
        {
            memory.chunks.push_back(chunk);
        }
        catch (...)
        {
            std::free(chunk);
            return nullptr;
        }
        memory.chunkRest = chunk;
        memory.chunkLeft = Memory::chunkSize;
    }
    auto* block = memory.chunkRest;
    memory.chunkRest += bytes;
    memory.chunkLeft -= bytes;
    markPooled(block, true);
    return block;
}

void giveBlock(Memory& memory, unsigned char* block, std::size_t size)
{
    if (!isPooled(block))
    {
        std::free(block);
        return;
    }
    const auto sizeClass = classOf(size);
    std::memcpy(block + blockHeader, &memory.freeBlocks[sizeClass], sizeof(unsigned char*));
    memory.freeBlocks[sizeClass] = block;
}

void* allocate(void* udata, duk_size_t size)
{
    auto& memory = *static_cast<Memory*>(udata);
    if (size == 0 || size > ScriptEngine::memoryLimit - memory.used)
        return nullptr;
    auto* block = takeBlock(memory, size);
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
    auto& memory = *static_cast<Memory*>(udata);
    const auto size = blockSize(ptr);
    memory.used -= size;
    giveBlock(memory, static_cast<unsigned char*>(ptr) - blockHeader, size);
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
    auto& memory = *static_cast<Memory*>(udata);
    const std::size_t old = blockSize(ptr);
    if (size > old && size - old > ScriptEngine::memoryLimit - memory.used)
        return nullptr;
    auto* block = static_cast<unsigned char*>(ptr) - blockHeader;
    const auto pooled = isPooled(block);
    if (!pooled && size > Memory::pooledSize)
    {
        block = static_cast<unsigned char*>(std::realloc(block, blockHeader + size));
        if (block == nullptr)
            return nullptr;
    }
    else if (!pooled || size > Memory::pooledSize || classOf(old) != classOf(size))
    {
        auto* moved = takeBlock(memory, size);
        if (moved == nullptr)
            return nullptr;
        std::memcpy(moved + blockHeader, ptr, std::min(old, size));
        giveBlock(memory, block, old);
        block = moved;
    }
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

// The group loops the array and byte-array forms share. A message's payload is groups of one
// byte of top bits and up to seven bytes under it.
struct UnpackedGroups
{
    double sum = 0;          // of the message bytes read
    bool incomplete = false; // the last group was a top-bit byte alone
};

// Hands each image byte of message[0..size), its top bit back, to `put`.
template <typename Byte, typename Put> UnpackedGroups unpackGroups(const Byte* message, std::size_t size, Put&& put)
{
    UnpackedGroups result;
    for (std::size_t i = 0; i < size;)
    {
        const int top = message[i++];
        result.sum += top;

        if (i == size)
        {
            result.incomplete = true;
            break;
        }

        for (int j = 6; j >= 0 && i < size; --j, ++i)
        {
            result.sum += message[i];
            put(static_cast<int>(message[i]) | (((top >> j) & 1) << 7));
        }
    }
    return result;
}

// Hands `put` the packed form of image[0..size) (each group of seven after a byte of their top
// bits), then the 14-bit sum of the packed bytes (two bytes), the packed length plus 5 (two
// bytes) and 247.
template <typename Byte, typename Put> void packGroups(const Byte* image, std::size_t size, Put&& put)
{
    int sum = 0;
    int packed = 0;
    const auto putCounted = [&](int value)
    {
        put(value);
        sum += value;
        ++packed;
    };

    for (std::size_t i = 0; i < size; i += 7)
    {
        const auto count = std::min<std::size_t>(7, size - i);
        int top = 0;

        for (std::size_t j = 0; j < count; ++j)
            top |= (image[i + j] >> 7) << (6 - j);

        putCounted(top);

        for (std::size_t j = 0; j < count; ++j)
            putCounted(image[i + j] & 127);
    }

    const auto length = packed + 5;
    sum &= 16383;
    put((sum >> 7) & 127);
    put(sum & 127);
    put((length >> 7) & 127);
    put(length & 127);
    put(247);
}

// The byte loops of a 7-bit SysEx codec, for scripts that find `SevenBit` among their globals.
// Each does what the script's own loop does, element by element, and gives the same values:
//   clean(input): the array of input's numbers below 248 and the count of those above 127, as
//     [message, high]. A value that is not a number is converted as Number() would, and the
//     length is read again after that; a value that is not a whole number 0..255 throws
//     "Invalid MIDI byte".
//   unpack(message, begin, end): message[begin..end) as groups of one byte of top bits and up to
//     seven bytes under them, as [image, sum, incomplete]: the image bytes with their top bits
//     back (the image array is as long as complete groups make it), the sum of the message bytes
//     read and whether the last group was a top-bit byte alone. The message holds whole numbers.
//   pack(image, header): the header's ten values, then the image in groups of seven bytes, each
//     after a byte of their top bits, then the 14-bit sum of the packed bytes (two bytes), the
//     packed length plus 5 (two bytes) and 247. An image value that is not a whole number 0..255
//     throws "Invalid native byte".
duk_ret_t sevenBitClean(duk_context* ctx)
{
    duk_push_array(ctx); // 1: message
    duk_uarridx_t length = 0;
    int high = 0;
    auto count = static_cast<duk_uarridx_t>(duk_get_length(ctx, 0));

    for (duk_uarridx_t i = 0; i < count; ++i)
    {
        duk_get_prop_index(ctx, 0, i);

        if (!duk_is_number(ctx, -1))
        {
            duk_to_number(ctx, -1);
            count = static_cast<duk_uarridx_t>(duk_get_length(ctx, 0));
        }

        const auto value = duk_get_number(ctx, -1);

        if (!(value >= 0.0 && value <= 255.0 && value == std::floor(value)))
            return duk_error(ctx, DUK_ERR_ERROR, "Invalid MIDI byte");

        if (value < 248.0)
        {
            if (value > 127.0)
                ++high;

            duk_put_prop_index(ctx, 1, length++);
        }
        else
        {
            duk_pop(ctx);
        }
    }

    duk_push_array(ctx);
    duk_dup(ctx, 1);
    duk_put_prop_index(ctx, -2, 0);
    duk_push_int(ctx, high);
    duk_put_prop_index(ctx, -2, 1);
    return 1;
}

duk_ret_t sevenBitUnpack(duk_context* ctx)
{
    const auto begin = static_cast<duk_uarridx_t>(duk_require_uint(ctx, 1));
    const auto end = static_cast<duk_uarridx_t>(duk_require_uint(ctx, 2));
    const auto size = end > begin ? end - begin : 0;
    // Scratch space the engine owns: an error raised here unwinds past this frame without
    // running destructors.
    auto* bytes = static_cast<int*>(duk_push_fixed_buffer(ctx, std::max<std::size_t>(size, 1) * sizeof(int))); // 3

    for (duk_uarridx_t i = 0; i < size; ++i)
    {
        duk_get_prop_index(ctx, 0, begin + i);
        bytes[i] = duk_to_int32(ctx, -1);
        duk_pop(ctx);
    }

    duk_push_array(ctx); // 4: image
    duk_uarridx_t out = 0;
    const auto groups = unpackGroups(bytes, size,
                                     [&](int value)
                                     {
                                         duk_push_int(ctx, value);
                                         duk_put_prop_index(ctx, 4, out++);
                                     });

    duk_push_array(ctx);
    duk_dup(ctx, 4);
    duk_put_prop_index(ctx, -2, 0);
    duk_push_number(ctx, groups.sum);
    duk_put_prop_index(ctx, -2, 1);
    duk_push_boolean(ctx, groups.incomplete);
    duk_put_prop_index(ctx, -2, 2);
    return 1;
}

duk_ret_t sevenBitPack(duk_context* ctx)
{
    const auto size = static_cast<duk_uarridx_t>(duk_get_length(ctx, 0));
    auto* image = static_cast<int*>(duk_push_fixed_buffer(ctx, std::max<std::size_t>(size, 1) * sizeof(int))); // 2

    for (duk_uarridx_t i = 0; i < size; ++i)
    {
        duk_get_prop_index(ctx, 0, i);
        const auto isNumber = duk_is_number(ctx, -1) != 0;
        const auto value = isNumber ? duk_get_number(ctx, -1) : -1.0;
        duk_pop(ctx);

        if (!(value >= 0.0 && value <= 255.0 && value == std::floor(value)))
            return duk_error(ctx, DUK_ERR_ERROR, "Invalid native byte");

        image[i] = static_cast<int>(value);
    }

    duk_push_array(ctx); // 3: the message
    duk_uarridx_t out = 0;

    for (duk_uarridx_t i = 0; i < 10; ++i)
    {
        duk_get_prop_index(ctx, 1, i);
        duk_put_prop_index(ctx, 3, out++);
    }

    packGroups(image, size,
               [&](int value)
               {
                   duk_push_int(ctx, value);
                   duk_put_prop_index(ctx, 3, out++);
               });
    return 1;
}

// The same loops on byte arrays (Uint8Array), whose values are always whole numbers 0..255, for
// the codec's decodeBytes and encodeBytes; each gives what the script's own loop gives:
//   cleanBytes(input): [message, high] as clean gives them, the message a byte array.
//   unpackBytes(message, begin, end): [image, sum, incomplete] as unpack gives them, the image a
//     byte array.
//   packBytes(image, header): what pack gives, as a byte array; the header holds whole numbers
//     0..255 (the script checks them).
const std::uint8_t* byteArray(duk_context* ctx, duk_idx_t index, duk_size_t& size)
{
    size = 0;
    const auto* data = static_cast<const std::uint8_t*>(duk_require_buffer_data(ctx, index, &size));
    return size == 0 ? nullptr : data;
}

// Pushes a fresh byte array of `size` bytes, zeroed, and gives its memory. The memory of a fixed
// buffer does not move.
std::uint8_t* pushByteArray(duk_context* ctx, duk_size_t size)
{
    auto* data = static_cast<std::uint8_t*>(duk_push_fixed_buffer(ctx, size));
    duk_push_buffer_object(ctx, -1, 0, size, DUK_BUFOBJ_UINT8ARRAY);
    duk_remove(ctx, -2);
    return data;
}

duk_ret_t sevenBitCleanBytes(duk_context* ctx)
{
    duk_size_t count = 0;
    const auto* input = byteArray(ctx, 0, count);
    auto* message = static_cast<std::uint8_t*>(duk_push_fixed_buffer(ctx, count)); // 1
    duk_size_t length = 0;
    int high = 0;

    for (duk_size_t i = 0; i < count; ++i)
    {
        const auto value = input[i];

        if (value < 248)
        {
            if (value > 127)
                ++high;

            message[length++] = value;
        }
    }

    duk_push_array(ctx);
    // The message: a byte array of the buffer's first `length` bytes, as the script's subarray.
    duk_push_buffer_object(ctx, 1, 0, length, DUK_BUFOBJ_UINT8ARRAY);
    duk_put_prop_index(ctx, -2, 0);
    duk_push_int(ctx, high);
    duk_put_prop_index(ctx, -2, 1);
    return 1;
}

duk_ret_t sevenBitUnpackBytes(duk_context* ctx)
{
    duk_size_t count = 0;
    const auto* message = byteArray(ctx, 0, count);
    const auto begin = std::min<duk_size_t>(duk_require_uint(ctx, 1), count);
    const auto end = std::min<duk_size_t>(duk_require_uint(ctx, 2), count);
    const auto size = end > begin ? end - begin : 0;
    // The image of the complete groups and of a last group of two or more bytes.
    const auto imageSize = size / 8 * 7 + (size % 8 > 1 ? size % 8 - 1 : 0);
    auto* image = pushByteArray(ctx, imageSize); // 3
    duk_size_t out = 0;
    const auto groups =
        unpackGroups(message + begin, size, [&](int value) { image[out++] = static_cast<std::uint8_t>(value); });

    duk_push_array(ctx);
    duk_dup(ctx, 3);
    duk_put_prop_index(ctx, -2, 0);
    duk_push_number(ctx, groups.sum);
    duk_put_prop_index(ctx, -2, 1);
    duk_push_boolean(ctx, groups.incomplete);
    duk_put_prop_index(ctx, -2, 2);
    return 1;
}

duk_ret_t sevenBitPackBytes(duk_context* ctx)
{
    duk_size_t size = 0;
    const auto* image = byteArray(ctx, 0, size);
    const auto packedSize = size / 7 * 8 + (size % 7 != 0 ? size % 7 + 1 : 0);
    auto* message = pushByteArray(ctx, 10 + packedSize + 5); // 2
    duk_size_t out = 0;

    for (duk_uarridx_t i = 0; i < 10; ++i)
    {
        duk_get_prop_index(ctx, 1, i);
        message[out++] = static_cast<std::uint8_t>(duk_to_uint32(ctx, -1) & 0xFF);
        duk_pop(ctx);
    }

    packGroups(image, size, [&](int value) { message[out++] = static_cast<std::uint8_t>(value); });
    return 1;
}

// And one byte loop of RytmMidi.readDump on an image (a byte array):
//   trigFields(image, at, steps): for each step 0..steps-1 of the track whose bytes start at
//     `at`, the four lowest bits of its 14-bit trig flags (read from the three bytes they span)
//     and its 7-bit trig condition (the top bit at +112, two bits at +304, the top bit at +368 and
//     the top three bits at +432), two bytes a step, as a byte array. The track's bytes must lie
//     within the image.
duk_ret_t sevenBitTrigFields(duk_context* ctx)
{
    duk_size_t size = 0;
    const auto* image = byteArray(ctx, 0, size);
    const auto at = static_cast<duk_size_t>(duk_require_uint(ctx, 1));
    const auto steps = static_cast<duk_size_t>(duk_require_uint(ctx, 2));
    if (steps > 64 || at > size || size - at < 496 + steps)
        return duk_error(ctx, DUK_ERR_RANGE_ERROR, "Invalid track");
    auto* fields = pushByteArray(ctx, 2 * steps);
    for (duk_size_t step = 0; step < steps; ++step)
    {
        const auto bit = 14 * step;
        const auto index = at + (bit >> 3);
        const auto word = (image[index] << 16) | (image[index + 1] << 8) | image[index + 2];
        fields[2 * step] = static_cast<std::uint8_t>((word >> (10 - (bit & 7))) & 15);
        fields[2 * step + 1] = static_cast<std::uint8_t>(
            ((image[at + 112 + step] >> 7) << 6) | (((image[at + 304 + step] >> 6) & 3) << 4) |
            ((image[at + 368 + step] >> 7) << 3) | ((image[at + 432 + step] >> 5) & 7));
    }
    return 1;
}

duk_ret_t installSevenBit(duk_context* ctx, void*)
{
    static const duk_function_list_entry functions[] = {{"clean", sevenBitClean, 1},
                                                        {"unpack", sevenBitUnpack, 3},
                                                        {"pack", sevenBitPack, 2},
                                                        {"cleanBytes", sevenBitCleanBytes, 1},
                                                        {"unpackBytes", sevenBitUnpackBytes, 3},
                                                        {"packBytes", sevenBitPackBytes, 2},
                                                        {"trigFields", sevenBitTrigFields, 3},
                                                        {nullptr, nullptr, 0}};
    // Not enumerable, as the engine's own globals are: a script listing the globals finds only
    // what scripts made.
    duk_push_global_object(ctx);
    duk_push_string(ctx, "SevenBit");
    duk_push_object(ctx);
    duk_put_function_list(ctx, -1, functions);
    duk_def_prop(ctx, -3,
                 DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE |
                     DUK_DEFPROP_CLEAR_ENUMERABLE);
    duk_pop(ctx);
    return 0;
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
    auto* data = pushByteArray(ctx, bytes.size());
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
// whole numbers, and the number itself otherwise.
juce::var numberVar(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == std::floor(value))
    {
        if (std::abs(value) < 2147483648.0)
            return static_cast<int>(value);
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

ScriptEngine::ScriptEngine() : memory(std::make_unique<Memory>())
{
    heap = duk_create_heap(allocate, reallocate, release, memory.get(), fatal);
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

void ScriptEngine::preload(std::string_view source, std::string_view name)
{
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
    if (duk_safe_call(context, loadAndRun, const_cast<std::string*>(&bytecode), 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_pop(context);
}

void ScriptEngine::offerSevenBit()
{
    if (duk_safe_call(context, installSevenBit, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    duk_pop(context);
    sevenBit = true;
}

void ScriptEngine::reset()
{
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
    Source input{expression.data(), expression.size(), "", 0};
    if (duk_safe_call(context, evaluateValue, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    return takeTopValue();
}

juce::var ScriptEngine::call(std::string_view function, const std::vector<std::uint8_t>& bytes)
{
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
    Source source{function.data(), function.size(), "", 0};
    Arguments input{&source, &bytes, &records};
    if (duk_safe_call(context, callWithArguments, &input, 0, 1) != DUK_EXEC_SUCCESS)
        throwTopError();
    return takeTopValue();
}

} // namespace kestrova::tamberlin
