#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrova::tamberlin::test
{

// Counts the repaints a component and everything inside it ask for, as they are asked: every
// repaint of a visible component reaches its parents' cached images, and this one only counts.
// The component is made visible and keeps the counter; the component draws nothing on its own
// while it holds it, so paint it directly where a test looks at pixels.
class RepaintCount
{
public:
    explicit RepaintCount(juce::Component& component)
    {
        component.setVisible(true);
        component.setCachedComponentImage(new Counter(requests));
        take(); // installing the counter repaints once
    }

    // The repaints asked for since the last call.
    int take()
    {
        const auto asked = *requests;
        *requests = 0;
        return asked;
    }

private:
    struct Counter final : juce::CachedComponentImage
    {
        explicit Counter(std::shared_ptr<int> count) : asked(std::move(count)) {}
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override { return ++*asked, true; }
        bool invalidate(const juce::Rectangle<int>&) override { return ++*asked, true; }
        void releaseResources() override {}
        std::shared_ptr<int> asked;
    };

    std::shared_ptr<int> requests = std::make_shared<int>(0);
};

} // namespace kestrova::tamberlin::test
