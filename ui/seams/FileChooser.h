#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova::tamberlin::ui
{

// What a file chooser asks for.
struct FileRequest
{
    enum class Mode
    {
        open, // an existing file
        save  // a file to write
    };

    Mode mode = Mode::open;
    juce::String title;
    juce::File initial;    // folder or file the chooser starts at
    juce::String patterns; // wildcards such as "*.json;*.txt", empty for every file
};

// File choosers. Message thread.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    // Asks for a file and returns at once; done runs later with the chosen file, or nothing when
    // the user cancelled. Guard a window's callback with whileAlive.
    virtual void choose(const FileRequest& request, std::function<void(std::optional<juce::File> file)> done) = 0;
};

// The framework's asynchronous file chooser. A new request replaces one still open.
class JuceFileChooser final : public FileChooser
{
public:
    JuceFileChooser();
    ~JuceFileChooser() override;

    void choose(const FileRequest& request, std::function<void(std::optional<juce::File> file)> done) override;

private:
    std::unique_ptr<juce::FileChooser> active;
};

} // namespace kestrova::tamberlin::ui
