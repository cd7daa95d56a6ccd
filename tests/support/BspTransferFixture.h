#pragma once

// What the BeatStep Pro transfer tests share: the device's ports under names no other test
// process uses, worker timings short enough for a suite that runs in seconds, and a small
// pattern to copy.

#include "tests/sim/BspSimulator.h"
#include "transfer/NativeBsp.h"
#include "transfer/copy/TransferPattern.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace kestrova::tamberlin::test
{

// Ports of one device of this test process: the cross-process lock file is named after the
// output, and other test processes run at the same time. Without a device id the device is
// named after its ports, so that it is unique too.
inline BspPorts uniqueBspPorts(const juce::String& device = {})
{
    const auto tag = juce::String(::getpid()) + "x" + juce::Uuid().toString().substring(0, 8);
    const auto stem = (device.isEmpty() ? juce::String("bsp") : device) + "-" + tag;
    BspPorts ports;
    ports.output = "out " + stem;
    ports.input = "in " + stem;
    ports.editorOutput = "edout " + stem;
    ports.editorInput = "edin " + stem;
    ports.device = device.isEmpty() ? stem : device;
    return ports;
}

// Timings short enough for a suite that runs in seconds, long enough to keep their order.
inline NativeBsp::Timing quickBspTiming()
{
    NativeBsp::Timing timing;
    timing.messageSpacingMs = 0.0;
    timing.replyTimeoutMs = 300.0;
    timing.settleMs = 5.0;
    timing.pollMs = 2;
    return timing;
}

// A kick on the first two beats of one 4/4 bar.
inline TransferPattern twoKicks()
{
    TransferPattern pattern;
    pattern.length = 4.0;
    pattern.tracks = {{"t", "Kick", 36, "kick"}};
    pattern.notes = {{0, 0.0, 0.25, 100, -1}, {0, 1.0, 0.25, 100, -1}};
    return pattern;
}

} // namespace kestrova::tamberlin::test
