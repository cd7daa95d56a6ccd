/*
 * Serves the interpreter's memory requests from per-size free lists and chunks, with malloc as the
 * fallback, and keeps the total asked for within the engine's limit. The allocation functions
 * check and update `used`, while takeBlock and giveBlock only move raw blocks, header included.
 * The interpreter holds pointers just past the header, so release and reallocate step back over it
 * to read the size, which picks the free list, and the pooled mark, which tells whether the block
 * goes there or to free.
 */
#include "transfer/copy/ScriptEngineMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrova::tamberlin
{
namespace script_heap
{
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
    // Sizes 1 to 16 give class 0, 17 gives 1 and 512 gives 31. A size of 0 would wrap around, so
    // callers rule it out first.
    return (size - 1) / Memory::classWidth;
}

constexpr std::size_t pooledBytes(std::size_t sizeClass)
{
    return blockHeader + (sizeClass + 1) * Memory::classWidth;
}

// Every cut is a multiple of the alignment, so blocks cut one after another stay aligned, and a
// fresh chunk has room for the largest class.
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
        // The link lies in the payload, not the header, so a reused block still carries its pooled
        // mark.
        std::memcpy(&memory.freeBlocks[sizeClass], block + blockHeader, sizeof(unsigned char*));
        return block;
    }
    const auto bytes = pooledBytes(sizeClass);
    if (memory.chunkLeft < bytes)
    {
        // Reached at 256 chunks of 64 KiB. Free pooled blocks are still reused after that; only
        // requests needing a new chunk go to malloc.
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

std::size_t blockSize(void* ptr)
{
    std::size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(ptr) - blockHeader, sizeof size);
    return size;
}

} // namespace
} // namespace script_heap

// Frees pooled blocks along with their chunks. Blocks from malloc are not tracked here, so they
// must have been released before.
ScriptEngine::Memory::~Memory()
{
    for (auto* chunk : chunks)
        std::free(chunk);
}

void* ScriptEngine::Memory::allocate(void* udata, std::size_t size)
{
    auto& memory = *static_cast<Memory*>(udata);
    // `used` never exceeds the limit, so the subtraction cannot wrap, whereas adding a huge `size`
    // to `used` could.
    if (size == 0 || size > ScriptEngine::memoryLimit - memory.used)
        return nullptr;
    auto* block = script_heap::takeBlock(memory, size);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    memory.used += size;
    return block + script_heap::blockHeader;
}

void ScriptEngine::Memory::release(void* udata, void* ptr)
{
    if (ptr == nullptr)
        return;
    auto& memory = *static_cast<Memory*>(udata);
    const auto size = script_heap::blockSize(ptr);
    memory.used -= size;
    script_heap::giveBlock(memory, static_cast<unsigned char*>(ptr) - script_heap::blockHeader, size);
}

void* ScriptEngine::Memory::reallocate(void* udata, void* ptr, std::size_t size)
{
    if (ptr == nullptr)
        return allocate(udata, size);
    if (size == 0)
    {
        release(udata, ptr);
        return nullptr;
    }
    auto& memory = *static_cast<Memory*>(udata);
    const std::size_t old = script_heap::blockSize(ptr);
    if (size > old && size - old > ScriptEngine::memoryLimit - memory.used)
        return nullptr;
    auto* block = static_cast<unsigned char*>(ptr) - script_heap::blockHeader;
    const auto pooled = script_heap::isPooled(block);
    // A pooled block stays put within its class: 40 to 48 bytes is class 2 both times, but 49 is
    // class 3 and moves. A malloc block shrinking to 512 bytes or less moves too. On failure the
    // old block and `used` are left unchanged.
    if (!pooled && size > Memory::pooledSize)
    {
        block = static_cast<unsigned char*>(std::realloc(block, script_heap::blockHeader + size));
        if (block == nullptr)
            return nullptr;
    }
    else if (!pooled || size > Memory::pooledSize || script_heap::classOf(old) != script_heap::classOf(size))
    {
        auto* moved = script_heap::takeBlock(memory, size);
        if (moved == nullptr)
            return nullptr;
        // Copy before giving the old block back, since giveBlock writes its link over the first
        // payload bytes.
        std::memcpy(moved + script_heap::blockHeader, ptr, std::min(old, size));
        script_heap::giveBlock(memory, block, old);
        block = moved;
    }
    std::memcpy(block, &size, sizeof size);
    memory.used = memory.used - old + size;
    return block + script_heap::blockHeader;
}

void ScriptEngine::Memory::fatal(void*, const char* message)
{
    std::fprintf(stderr, "Script engine fatal error: %s\n", message != nullptr ? message : "");
    std::abort();
}

} // namespace kestrova::tamberlin
