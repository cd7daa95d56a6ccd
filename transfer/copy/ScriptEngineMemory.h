#pragma once

// The pooled heap of one script interpreter, and the allocation functions the interpreter is
// created with.

#include "transfer/copy/ScriptEngine.h"

#include <array>
#include <cstddef>
#include <vector>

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

    ~Memory();

    // The interpreter's allocation functions, over the Memory given as their user data: a block
    // of `size` bytes, null when none can be had or the engine's memory limit would be passed.
    // Called on the thread the engine is used on.
    static void* allocate(void* memory, std::size_t size);
    static void* reallocate(void* memory, void* block, std::size_t size);
    static void release(void* memory, void* block);
    // Prints the interpreter's message and aborts: reached only for an error outside every
    // protected call, which the engine never makes.
    static void fatal(void* memory, const char* message);
};

} // namespace kestrova::tamberlin
