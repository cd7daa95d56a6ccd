// Writes a picture of every view built so far, at its default size, into one folder.
// Usage: quillmarch_snapshots [FOLDER]   (default: snapshots in the current folder)

#include "tests/support/ArrangerPreview.h"
#include "tests/support/ComponentSnapshot.h"
#include "tests/support/LookSampler.h"
#include "ui/views/TimelineNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace
{
using namespace kestrova::tamberlin;

struct View
{
    const char* file;
    int width;
    int height;
    std::function<std::unique_ptr<juce::Component>()> make;
};

// The navigator as a window shows it: over a quarter of a 64-bar song, scrolled in a little.
std::unique_ptr<juce::Component> navigatorStrip()
{
    auto navigator = std::make_unique<TimelineNavigator>();
    navigator->setRange(64.0, 12.0, 16.0);
    return navigator;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argc > 1 ? argv[1] : "snapshots");

    const View views[] = {
        {"look-and-feel-sampler.png", test::LookSampler::defaultWidth, test::LookSampler::defaultHeight,
         [] { return std::make_unique<test::LookSampler>(); }},
        {"timeline-navigator.png", 600, 24, navigatorStrip},
        {"arranger-model-widget.png", test::ArrangerPreview::defaultWidth, test::ArrangerPreview::defaultHeight,
         [] { return std::make_unique<test::ArrangerPreview>(); }},
    };

    try
    {
        for (const auto& view : views)
        {
            auto component = view.make();
            const auto file = folder.getChildFile(view.file);
            test::createComponentSnapshot(*component, view.width, view.height, file);
            std::cout << file.getFullPathName() << " (" << view.width << " x " << view.height << ")\n";
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
