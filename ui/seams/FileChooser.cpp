/*
 * Shows the framework's file dialog without blocking and turns its result into a file or nothing
 * for the caller's callback.
 */
#include "ui/seams/FileChooser.h"

namespace kestrova::tamberlin::ui
{

JuceFileChooser::JuceFileChooser() = default;

JuceFileChooser::~JuceFileChooser() = default;

void JuceFileChooser::choose(const FileRequest& request, std::function<void(std::optional<juce::File> file)> done)
{
    // The dialog outlives this call, so the member must own the chooser; assigning it destroys the
    // previous one.
    active = std::make_unique<juce::FileChooser>(request.title, request.initial, request.patterns);
    const auto flags = juce::FileBrowserComponent::canSelectFiles |
                       (request.mode == FileRequest::Mode::save ? juce::FileBrowserComponent::saveMode
                                                                : juce::FileBrowserComponent::openMode);
    active->launchAsync(flags,
                        [done = std::move(done)](const juce::FileChooser& chooser)
                        {
                            // A cancelled dialog yields an empty File, which is passed on as
                            // nullopt.
                            const auto result = chooser.getResult();
                            if (done)
                                done(result == juce::File() ? std::nullopt : std::optional<juce::File>(result));
                        });
}

} // namespace kestrova::tamberlin::ui
