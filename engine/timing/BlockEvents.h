// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/timing/BlockEvents.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

namespace kestrova::tamberlin
{

// Room for the events a clock gives in one audio block, which the audio thread writes before it
// reads them. The room is left as it comes from the allocator (Event must be an aggregate of plain
// values): a lane costs no page of it until its clocks run, and a host that creates instances by
// the dozen does not pay to clear what no block has used. Audio thread.
template <typename Event, std::size_t capacity> class BlockEvents
{
    static_assert(std::is_aggregate_v<Event> && std::is_trivially_copyable_v<Event> &&
                      std::is_trivially_destructible_v<Event>,
                  "the room holds plain values that the writer creates by writing them");

public:
    BlockEvents() noexcept {}
    BlockEvents(const BlockEvents&) = delete;
    BlockEvents& operator=(const BlockEvents&) = delete;

    operator std::span<Event>() noexcept { return {events(), capacity}; }
    const Event& operator[](std::size_t index) const noexcept { return events()[index]; }

private:
    Event* events() noexcept { return std::launder(reinterpret_cast<Event*>(storage)); }
    const Event* events() const noexcept { return std::launder(reinterpret_cast<const Event*>(storage)); }

    alignas(Event) std::byte storage[sizeof(Event) * capacity];
};

} // namespace kestrova::tamberlin
