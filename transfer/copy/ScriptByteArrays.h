#pragma once

// Byte arrays (Uint8Array) on the script interpreter's stack, for the engine and the native loops
// it offers scripts.

#include <duktape.h>

#include <cstdint>

namespace kestrova::tamberlin::script_bytes
{

// Pushes a fresh byte array of `size` bytes, zeroed, and gives its memory. The memory of a fixed
// buffer does not move.
inline std::uint8_t* pushByteArray(duk_context* ctx, duk_size_t size)
{
    auto* data = static_cast<std::uint8_t*>(duk_push_fixed_buffer(ctx, size));
    duk_push_buffer_object(ctx, -1, 0, size, DUK_BUFOBJ_UINT8ARRAY);
    duk_remove(ctx, -2);
    return data;
}

} // namespace kestrova::tamberlin::script_bytes
