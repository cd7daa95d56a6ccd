#pragma once

// A lane editor's three views at their real sizes, bound to a lane by the editor's ViewWiring,
// with the editor's hooks recorded. Its refresh does for the views what the editor's refresh
// does: it calls ViewWiring::refreshViews.

#include "engine/lane/Lane.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"
#include "ui/lane/TimingDiscoveryPump.h"
#include "ui/lane/ViewWiring.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/BspPatternEditor.h"
#include "ui/views/PatternEditorView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kestrova::tamberlin::test
{

class WiredViews
{
public:
    static constexpr int bspWidth = 1012, bspHeight = 620;

    explicit WiredViews(Lane& laneToBind) : lane(laneToBind)
    {
        for (auto* view : std::initializer_list<juce::Component*>{&arranger, &rytmEditor, &bspEditor})
            view->setLookAndFeel(&look);
        arranger.setBounds(0, 0, ArrangerView::defaultWidth, ArrangerView::defaultHeight);
        rytmEditor.setBounds(0, 0, PatternEditorView::defaultWidth, PatternEditorView::defaultHeight);
        bspEditor.setBounds(0, 0, bspWidth, bspHeight);
        rebuild();
    }

    ~WiredViews()
    {
        wiring.reset();
        pump.reset();
        for (auto* view : std::initializer_list<juce::Component*>{&arranger, &rytmEditor, &bspEditor})
            view->setLookAndFeel(nullptr);
    }

    // A new wiring over the same views, as a new editor would make, then the editor's first
    // refresh.
    void rebuild()
    {
        wiring.reset();
        pump = std::make_unique<TimingDiscoveryPump>(lane, TimingDiscoveryPump::Hooks{});
        ViewWiring::Hooks hooks;
        hooks.refresh = [this]
        {
            ++refreshes;
            if (refreshViews)
                wiring->refreshViews();
        };
        hooks.showDetailView = [this] { ++detailViewsShown; };
        hooks.showPage = [this](int page) { pagesShown.push_back(page); };
        hooks.hideHelp = [this] { ++helpHidden; };
        hooks.requestTiming = [this](int slot, bool forced)
        {
            if (forced)
                pump->refreshPattern(slot);
            else
                pump->requestTiming(slot);
        };
        wiring = std::make_unique<ViewWiring>(lane, ViewWiring::Views{arranger, rytmEditor, bspEditor}, seams.services,
                                              std::move(hooks));
        wiring->refreshViews();
        settle();
    }

    // Runs the messages already posted (clicks, the boxes' change actions).
    static void settle()
    {
        while (quillmarch::host::dispatchNextMessage(true))
        {
        }
    }

    // A click on a button, delivered as the framework delivers one.
    static void click(juce::Button& button)
    {
        button.triggerClick();
        settle();
    }

    // Types a bar into the arranger's Bar field.
    void at(const juce::String& bar) { arranger.barEditor.setText(bar, false); }

    Lane& lane;
    TestServices seams;
    BrandLookAndFeel look;
    ArrangerView arranger{seams.services};
    PatternEditorView rytmEditor;
    BspPatternEditor bspEditor;
    std::unique_ptr<ViewWiring> wiring;
    // The editor's timing slots, which the arranger's pattern selection fills.
    std::unique_ptr<TimingDiscoveryPump> pump;
    bool refreshViews = true;
    int refreshes = 0;
    int detailViewsShown = 0;
    int helpHidden = 0;
    std::vector<int> pagesShown;
};

// Counts what the plug-in tells its host; `taken` gives the notifications since the last call,
// each of which must have carried only the non-parameter-state flag.
class HostCount : private juce::AudioProcessorListener
{
public:
    explicit HostCount(juce::AudioProcessor& processor) : plugin(processor) { plugin.addListener(this); }
    ~HostCount() override { plugin.removeListener(this); }

    struct Taken
    {
        int all = 0;
        int stateOnly = 0;
        bool operator==(const Taken&) const = default;
    };

    Taken take()
    {
        const Taken now{all, stateOnly};
        all = stateOnly = 0;
        return now;
    }

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++all;
        if (details.nonParameterStateChanged && !details.parameterInfoChanged && !details.programChanged &&
            !details.latencyChanged)
            ++stateOnly;
    }

    juce::AudioProcessor& plugin;
    int all = 0;
    int stateOnly = 0;
};

inline std::ostream& operator<<(std::ostream& out, const HostCount::Taken& taken)
{
    return out << taken.all << " notifications, " << taken.stateOnly << " of state only";
}

inline constexpr HostCount::Taken toldOnce{1, 1};
inline constexpr HostCount::Taken toldNothing{0, 0};

} // namespace kestrova::tamberlin::test
