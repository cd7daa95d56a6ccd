#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kestrova::tamberlin::ui
{

// Opens web addresses in the default browser. Only http and https addresses are opened: the
// addresses come from the maker's pages and the support texts, and an address of any other
// scheme (a file, a custom handler) would run something other than a browser. Message thread.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // True when the address was handed to the browser; false, and nothing opened, for an
    // address that is not http or https or that the browser refused.
    bool open(const juce::URL& url);

    static bool isWebAddress(const juce::URL& url);

protected:
    virtual bool launch(const juce::URL& url) = 0;
};

// The system's default browser. On Linux the address goes to xdg-open as one argument, never
// through a shell (the framework's own launcher builds a shell command line from it).
class JuceUrlOpener final : public UrlOpener
{
public:
    JuceUrlOpener();
    ~JuceUrlOpener() override;

protected:
    bool launch(const juce::URL& url) override;

private:
    std::unique_ptr<juce::ChildProcess> launcher;
};

} // namespace kestrova::tamberlin::ui
