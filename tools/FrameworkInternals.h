#pragma once

// The framework's internals that the host and the tests cannot do without, named for the
// framework version in use (Debian's JUCE 7.0.5 or JUCE 8.0.12): nothing of the public interface
// does what these do.
// - The VST3 interfaces that the framework bundles, for reading what a DAW reads of a component
//   directly: include QUILLMARCH_JUCE_VST3_HEADERS (JUCE 8 moved them to the headless module).
// - The Linux event loop's registered file descriptors, which the GUI mode polls beside its own:
//   include QUILLMARCH_JUCE_LINUX_EVENT_LOOP (JUCE 8 renamed the header).
// - The message queue's dispatch of one message, which the framework's modal loops are built on;
//   the framework is built without them, so the host and the tests pump the queue through it
//   (JUCE 8 moved it into juce::detail).
// - The symbols of the framework's functions that the GUI mode calls in a bundle built on the same
//   framework version (tools/PluginDesktop.cpp; QUILLMARCH_HOST_GUI_SYMBOLS in CMakeLists.txt keeps
//   them in every bundle): JUCE 8's component snapshot takes the image type to paint into.

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION >= 8
#define QUILLMARCH_JUCE_VST3_HEADERS <juce_audio_processors_headless/format_types/juce_VST3Headers.h>
#define QUILLMARCH_JUCE_LINUX_EVENT_LOOP <juce_events/native/juce_EventLoopInternal_linux.h>
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#else
#define QUILLMARCH_JUCE_VST3_HEADERS <juce_audio_processors/format_types/juce_VST3Headers.h>
#define QUILLMARCH_JUCE_LINUX_EVENT_LOOP <juce_events/native/juce_linux_EventLoopInternal.h>
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#endif

namespace quillmarch::host
{

#if JUCE_MAJOR_VERSION >= 8
inline constexpr const char* componentSnapshotSymbol =
    "_ZN4juce9Component23createComponentSnapshotENS_9RectangleIiEEbfRKNS_9ImageTypeE";
inline constexpr bool componentSnapshotTakesImageType = true;
#else
inline constexpr const char* componentSnapshotSymbol =
    "_ZN4juce9Component23createComponentSnapshotENS_9RectangleIiEEbf";
inline constexpr bool componentSnapshotTakesImageType = false;
#endif

// Dispatches the next message or event waiting on the system's queue; with
// returnIfNoPendingMessages false it waits for one. False when there was none. Message thread.
inline bool dispatchNextMessage(bool returnIfNoPendingMessages)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue(returnIfNoPendingMessages);
#else
    return juce::dispatchNextMessageOnSystemQueue(returnIfNoPendingMessages);
#endif
}

} // namespace quillmarch::host
