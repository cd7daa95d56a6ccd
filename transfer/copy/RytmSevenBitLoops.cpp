#include "transfer/copy/RytmSevenBitLoops.h"

#include "transfer/copy/ScriptByteArrays.h"

#include <duktape.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kestrova::tamberlin
{
static_assert(std::is_same_v<duk_ret_t, int> && std::is_same_v<duk_context, duk_hthread>,
              "installRytmSevenBitLoops is declared without the interpreter's header");

namespace rytm_seven_bit
{
namespace
{
using script_bytes::pushByteArray;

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

} // namespace
} // namespace rytm_seven_bit

duk_ret_t installRytmSevenBitLoops(duk_context* ctx, void*)
{
    static const duk_function_list_entry functions[] = {{"clean", rytm_seven_bit::sevenBitClean, 1},
                                                        {"unpack", rytm_seven_bit::sevenBitUnpack, 3},
                                                        {"pack", rytm_seven_bit::sevenBitPack, 2},
                                                        {"cleanBytes", rytm_seven_bit::sevenBitCleanBytes, 1},
                                                        {"unpackBytes", rytm_seven_bit::sevenBitUnpackBytes, 3},
                                                        {"packBytes", rytm_seven_bit::sevenBitPackBytes, 2},
                                                        {"trigFields", rytm_seven_bit::sevenBitTrigFields, 3},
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

} // namespace kestrova::tamberlin
