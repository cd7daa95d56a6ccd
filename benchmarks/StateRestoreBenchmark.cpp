// StateRestoreScaling: setStateInformation of states of 16 KB, 256 KB and 4 MB in the shapes
// that cost the reader and the restore the most per byte while still being accepted: the most
// attributes per element (256, from 1000 different names), attribute values made only of
// character references, the most elements (empty ones, 4096 in an element) and elements nested
// 64 levels deep. The figure is the time per KB ("us_per_KB"), which must stay flat as
// the size grows; the framework's own reader took time that grew with the square of the size
// for the reference shape.

#include "engine/PluginProcessor.h"
#include "platform/MidiPorts.h"
#include "platform/XmlText.h"
#include "tests/support/DamagedStates.h"
#include "tests/support/InProcessMidi.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
using kestrova::tamberlin::Processor;
using kestrova::tamberlin::XmlText;

enum Shape
{
    manyAttributes = 0,
    references = 1,
    manyElements = 2,
    deepElements = 3
};

constexpr const char* shapeNames[] = {"attributes", "references", "elements", "deep"};

// The root with the given content, in the binary form a host hands back.
juce::MemoryBlock stateOf(const std::string& content)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TamberlinPrototype primaryLaneCreated=\"1\">" +
                            content + "</TamberlinPrototype>";
    return kestrova::tamberlin::test::binaryOfText(xml);
}

std::string contentOf(Shape shape, size_t bytes)
{
    std::string content;
    content.reserve(bytes + 4096);
    switch (shape)
    {
    case manyAttributes:
        // Groups of 16 elements, each with 256 attributes drawn in turn from 1000 names.
        for (int element = 0; content.size() < bytes; ++element)
        {
            if (element % 16 == 0)
                content += element == 0 ? "<g>" : "</g><g>";
            content += "<e";
            for (int k = 0; k < 256; ++k)
                content += " n" + std::to_string((element * 256 + k) % 1000) + "=\"1\"";
            content += "/>";
        }
        content += "</g>";
        break;
    case references:
        // Elements of one attribute, each value 1 KB of references.
        while (content.size() < bytes)
        {
            content += "<r v=\"";
            for (int k = 0; k < 64; ++k)
                content += "&quot;&#233;&amp;";
            content += "\"/>";
        }
        break;
    case manyElements:
        for (int element = 0; content.size() < bytes; ++element)
        {
            if (element % 4096 == 0)
                content += element == 0 ? "<g>" : "</g><g>";
            content += "<a/>";
        }
        content += "</g>";
        break;
    case deepElements:
        // Chains reaching the deepest level accepted, 1024 of them in a group below the root.
        for (int chain = 0; content.size() < bytes; ++chain)
        {
            if (chain % 1024 == 0)
                content += chain == 0 ? "<g>" : "</g><g>";
            for (int level = 0; level < 62; ++level)
                content += "<d>";
            for (int level = 0; level < 62; ++level)
                content += "</d>";
        }
        content += "</g>";
        break;
    }
    return content;
}

void StateRestoreScaling(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const auto kilobytes = static_cast<size_t>(state.range(1));
    const juce::ScopedJuceInitialiser_GUI juce;
    kestrova::tamberlin::ScopedInProcessMidi ports;
    auto master = std::make_unique<Processor>();
    master->prepareToPlay(48000.0, 512);

    const auto saved = stateOf(contentOf(shape, kilobytes * 1024));
    const auto text = XmlText::textInBinary(saved.getData(), saved.getSize());
    try
    {
        XmlText::check(*text);
    }
    catch (const std::exception& error)
    {
        state.SkipWithError(error.what());
        return;
    }

    double totalSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        master->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(master->master().lane(0).parameterState().state.getNumChildren());
    }
    if (master->master().lane(0).parameterState().state.getNumChildren() < 2)
        state.SkipWithError("the state was not restored");

    const double perRestore = state.iterations() > 0 ? totalSeconds / static_cast<double>(state.iterations()) : 0.0;
    state.counters["us_per_KB"] = perRestore * 1e6 / (static_cast<double>(saved.getSize()) / 1024.0);
    state.counters["KB"] = static_cast<double>(saved.getSize()) / 1024.0;
    state.SetLabel(shapeNames[shape]);
    master.reset();
}
} // namespace

BENCHMARK(StateRestoreScaling)
    ->ArgNames({"shape", "KB"})
    ->ArgsProduct({{manyAttributes, references, manyElements, deepElements}, {16, 256, 4096}})
    ->Unit(benchmark::kMillisecond);
