/*
 * Builds the shared processor on demand: the first master() call constructs an Environment, which
 * redirects the folders and then makes the processor; the two tree helpers need neither.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/MidiPorts.h"
#include "platform/XmlWriter.h"
#include "tests/support/InProcessMidi.h"

#include <cstdlib>
#include <memory>

namespace kestrova::tamberlin::fuzz
{
namespace
{
struct Environment
{
    Environment()
    {
        // The processor never reaches for the user's own folders.
        const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                              .getChildFile("quillmarch-fuzz-" + juce::String(juce::Time::currentTimeMillis()));
        home.createDirectory();
        // Set before the processor is made, so that its constructor already sees both variables;
        // the 1 replaces an inherited value.
        setenv("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("KESTROVA_BACKUPS_DIR", home.getChildFile("backups").getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<Processor>();
        processor->prepareToPlay(48000.0, 512);
    }

    // Members are built in this order before the constructor body runs, so the framework and the
    // ports exist when the processor is made.
    juce::ScopedJuceInitialiser_GUI runtime;
    ScopedInProcessMidi ports;
    std::unique_ptr<Processor> processor;
};
} // namespace

Processor& master()
{
    static Environment* environment = new Environment(); // outlives every static the run still uses
    return *environment->processor;
}

juce::MemoryBlock binaryOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    XmlWriter::toBinary(tree, block);
    return block;
}

juce::ValueTree emptyMasterTree()
{
    juce::ValueTree tree("TamberlinPrototype");
    // The null pointer means that no undo manager records the change.
    tree.setProperty("primaryLaneCreated", true, nullptr);
    return tree;
}

} // namespace kestrova::tamberlin::fuzz
