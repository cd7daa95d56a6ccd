/*
 * Lets only web addresses through: open() calls launch() when isWebAddress() finds http or https
 * and a non-empty host.
 */
#include "ui/seams/UrlOpener.h"

namespace kestrova::tamberlin::ui
{

bool UrlOpener::isWebAddress(const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}

bool UrlOpener::open(const juce::URL& url)
{
    return isWebAddress(url) && launch(url);
}

JuceUrlOpener::JuceUrlOpener() = default;

JuceUrlOpener::~JuceUrlOpener() = default;

bool JuceUrlOpener::launch(const juce::URL& url)
{
#if JUCE_LINUX || JUCE_BSD
    launcher = std::make_unique<juce::ChildProcess>();
    return launcher->start(juce::StringArray{"xdg-open", url.toString(true)}, 0);
#else
    return url.launchInDefaultBrowser();
#endif
}

} // namespace kestrova::tamberlin::ui
