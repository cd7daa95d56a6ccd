#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrova::tamberlin::test
{

// Gathers the areas a component and everything inside it ask to have repainted, as they ask, in
// the component's coordinates: every repaint of a visible child reaches its parents' cached
// images, clipped to what of it they show. The component is made visible and keeps the
// gatherer; it draws nothing on its own while it holds it.
class RepaintArea
{
public:
    explicit RepaintArea(juce::Component& component)
    {
        component.setVisible(true);
        component.setCachedComponentImage(new Gatherer(asked, component));
        take(); // installing the gatherer repaints once
    }

    // The area asked for since the last call; overlapping requests count once.
    juce::RectangleList<int> take()
    {
        auto areas = *asked;
        asked->clear();
        return areas;
    }

    // The pixels of an area.
    static juce::int64 pixelsOf(const juce::RectangleList<int>& areas)
    {
        juce::int64 pixels = 0;
        for (const auto& r : areas)
            pixels += static_cast<juce::int64>(r.getWidth()) * r.getHeight();
        return pixels;
    }

private:
    struct Gatherer final : juce::CachedComponentImage
    {
        Gatherer(std::shared_ptr<juce::RectangleList<int>> areas, juce::Component& component)
            : gathered(std::move(areas)), owner(component)
        {
        }
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override { return gathered->add(owner.getLocalBounds()), true; }
        bool invalidate(const juce::Rectangle<int>& area) override
        {
            gathered->add(area.getIntersection(owner.getLocalBounds()));
            return true;
        }
        void releaseResources() override {}
        std::shared_ptr<juce::RectangleList<int>> gathered;
        juce::Component& owner;
    };

    std::shared_ptr<juce::RectangleList<int>> asked = std::make_shared<juce::RectangleList<int>>();
};

} // namespace kestrova::tamberlin::test
