#pragma once

// Blocks of VST3 bundles processed as a host processes them, for the benchmarks. The hosting
// code is a module of its own (quillmarch_benchmark_host), loaded at run time: it holds the
// headless host's build of the framework, the one with VST3 hosting, which must stay apart from
// the plug-in's build that the benchmarks link. Only standard types cross between the two.

#include <cstdint>
#include <memory>

namespace quillmarch::bench
{

// One plug-in instance made from a bundle, prepared, with a play head that plays on at 120 bpm
// in 4/4 from the song start; every block advances it by the block's length.
class HostedPlugin
{
public:
    virtual ~HostedPlugin() = default;

    // Clears the audio buffer and the MIDI buffer, then processes one block; returns the
    // nanoseconds the instance's processBlock took.
    virtual double processBlock() = 0;
    // The MIDI events the last block put out.
    virtual int lastMidiEvents() const = 0;
    // The size of the state the instance gives the host now.
    virtual int64_t stateSize() = 0;
};

// The framework of the hosting module, started on the calling thread, which becomes its message
// thread; every call below is made on that thread.
class HostingFramework
{
public:
    virtual ~HostingFramework() = default;

    // Loads the bundle at bundlePath and makes an instance, restores the state saved in
    // stateFile (a host's saved state; none when null) and prepares it; throws
    // std::runtime_error with the host's sentence when the bundle or the state cannot be used.
    virtual std::unique_ptr<HostedPlugin> open(const char* bundlePath, const char* stateFile, double sampleRate,
                                               int blockSize) = 0;
    // Delivers the messages the instances posted, for up to the given milliseconds.
    virtual void dispatchMessages(int milliseconds) = 0;
};

} // namespace quillmarch::bench

// The module's one entry point: starts its framework.
extern "C" quillmarch::bench::HostingFramework* quillmarchStartHostingFramework();
