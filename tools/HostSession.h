#pragma once

// Runs a transport script against plug-in instances loaded from one VST3 bundle, as a DAW
// would: instances made through JUCE's VST3 host format on the message thread, blocks
// processed on an audio thread of their own with a play head that the timeline drives.

#include "tools/TransportScript.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quillmarch::host
{

// The bundle does not load or no instance of its plug-in can be made.
class BundleError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class HostSession
{
public:
    // Finds the plug-in in the bundle (a path relative to the current folder or absolute) and
    // makes instance 1; throws BundleError when either fails.
    HostSession(const juce::String& bundlePath, std::ostream& out, bool showMidiControllers);
    ~HostSession();

    // Carries out the commands in order; throws ScriptError for the first that fails.
    void execute(const std::vector<Command>& commands);
    // Carries out one command, echoed as "[LINE] COMMAND"; throws ScriptError when it fails.
    // While the audio runs freely, it pauses for the command.
    void executeOne(const Command& command);
    // Prints "done: ..." with the blocks and samples processed so far.
    void finish();

    void describe();

    // Processes blocks of the current instance one after another at the pace of real time on
    // the audio thread, between the commands, as a sound card would call a DAW; off by default.
    // The instance is prepared first.
    void setFreeRunning(bool on);
    // Releases the current instance's resources; the audio stops running freely until a run or
    // setFreeRunning prepares it again.
    void releaseResources();

    juce::AudioPluginInstance& plugin();
    juce::File bundle() const;

    // Writes a whole line to the output; any thread.
    void print(const std::string& line);

private:
    struct Instance;
    class PlayHead;
    class AudioThread;

    void perform(const Command& command);
    Instance& current();
    void openInstance(int number);
    void prepare(Instance& instance);
    void run(const command::Run& request);
    void processBlocks(Instance& instance, int64_t blockLimit, int64_t sampleLimit, bool asIdleWork = false);
    double processFreeBlock();
    void setParameter(const command::SetParameter& change);
    void save(const std::string& file);
    void restore(const std::string& file);
    juce::File resolve(const std::string& file) const;

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::ostream& out;
    std::mutex outputLock;
    bool showMidiControllers;
    bool freeRunning = false;

    Timeline timeline;
    BlockPlan plan;
    BlockSizer sizer;
    bool offline = false;
    bool trace = false;
    std::vector<juce::MidiMessage> pendingMidi;
    // What the blocks print, gathered block by block; kept from block to block, so that a block
    // that prints nothing costs no stream of its own.
    std::ostringstream blockText;
    std::optional<juce::MemoryBlock> savedState;
    int64_t blocksProcessed = 0;
    int64_t samplesProcessed = 0;

    std::unique_ptr<PlayHead> playHead;
    std::unique_ptr<AudioThread> audioThread;
    std::vector<std::unique_ptr<Instance>> instances;
    std::size_t currentIndex = 0;
};

} // namespace quillmarch::host
