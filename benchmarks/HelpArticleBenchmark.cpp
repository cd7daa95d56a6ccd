// Laying out the longest help article at the width the help view gives it.

#include "instruments/InstrumentProfile.h"
#include "tests/support/TestSeams.h"
#include "ui/help/HelpTopics.h"
#include "ui/help/HelpView.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kestrova::tamberlin;

// The longest body of every built-in instrument's list.
HelpTopic longestTopic()
{
    HelpTopic longest = liveTransportTopic();
    for (int profile = 0; profile <= unresolvedProfileIndex; ++profile)
        for (const auto& topic : helpTopics(profile))
            if (topic.body.length() > longest.body.length())
                longest = topic;
    return longest;
}

void HelpArticleLayout(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    test::TestClipboard clipboard;
    HelpView view(clipboard);
    view.setSize(960, 620); // the help view over the lane editor's page
    const auto topic = longestTopic();
    for (auto _ : state)
    {
        view.article.setArticle(topic.title, topic.body);
        benchmark::DoNotOptimize(view.article.blocks().data());
    }
    state.counters["articleWidth"] = view.article.getWidth();
    state.counters["blocks"] = static_cast<double>(view.article.blocks().size());
    state.counters["characters"] = topic.body.length();
    state.SetLabel(topic.id.toStdString());
}
BENCHMARK(HelpArticleLayout)->Unit(benchmark::kMillisecond);
} // namespace
