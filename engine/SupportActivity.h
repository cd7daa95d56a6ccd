#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

namespace kestrova::tamberlin
{

// The master's in-memory activity log: the last 60 events, a repeat of the newest event within
// five seconds dropped. There is no log file; the support report reads recent().
class SupportActivity
{
public:
    struct Event
    {
        juce::Time time;
        juce::String category;
        juce::String code;
        int lane = 0; // 1..8, 0 for none
    };

    static constexpr std::size_t capacity = 60;

    using Clock = std::function<juce::Time()>;

    // The clock is the current time unless a caller supplies its own.
    explicit SupportActivity(Clock clock = {});

    void add(const juce::String& category, const juce::String& code, int lane);

    // One object per event of the last 60 minutes, oldest first: "time", "category", "code" and
    // "lane" when the lane is above 0.
    juce::Array<juce::var> recent() const;

    std::vector<Event> events() const;

private:
    juce::Time now() const;

    Clock clock;
    juce::CriticalSection lock;
    std::deque<Event> log;
};

} // namespace kestrova::tamberlin
