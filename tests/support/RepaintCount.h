#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrova::tamberlin::test
{

// Watches the repaints a component and everything inside it ask for, as they are asked: every
// repaint of a visible component reaches its parents' cached images, and this one only keeps
// count of them and gathers their areas in the component's coordinates, clipped to what of them
// it shows. The component is made visible and keeps the watcher; the component draws nothing on
// its own while it holds it, so paint it directly where a test looks at pixels.
class RepaintCount
{
public:
    explicit RepaintCount(juce::Component& component)
    {
        component.setVisible(true);
        component.setCachedComponentImage(new Watcher(asked, component));
        takeArea(); // installing the watcher repaints once
        take();
    }

    // The repaints asked for since the last call.
    int take()
    {
        const auto count = asked->count;
        asked->count = 0;
        return count;
    }

    // The area asked for since the last call; overlapping requests count once.
    juce::RectangleList<int> takeArea()
    {
        auto areas = asked->area;
        asked->area.clear();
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
    struct Asked
    {
        int count = 0;
        juce::RectangleList<int> area;
    };

    struct Watcher final : juce::CachedComponentImage
    {
        Watcher(std::shared_ptr<Asked> requests, juce::Component& component)
            : asked(std::move(requests)), owner(component)
        {
        }
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override
        {
            ++asked->count;
            asked->area.add(owner.getLocalBounds());
            return true;
        }
        bool invalidate(const juce::Rectangle<int>& area) override
        {
            ++asked->count;
            asked->area.add(area.getIntersection(owner.getLocalBounds()));
            return true;
        }
        void releaseResources() override {}
        std::shared_ptr<Asked> asked;
        juce::Component& owner;
    };

    std::shared_ptr<Asked> asked = std::make_shared<Asked>();
};

} // namespace kestrova::tamberlin::test
