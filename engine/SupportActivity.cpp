/*
 * Keeps recent events in memory behind one lock: add() filters and trims on the way in, recent()
 * filters by age on the way out, and reading removes nothing.
 */
#include "engine/SupportActivity.h"

namespace kestrova::tamberlin
{

SupportActivity::SupportActivity(Clock clockToUse) : clock(std::move(clockToUse)) {}

juce::Time SupportActivity::now() const
{
    return clock ? clock() : juce::Time::getCurrentTime();
}

void SupportActivity::add(const juce::String& category, const juce::String& code, int lane)
{
    const juce::ScopedLock scoped(lock);
    // Read under the lock, so events are stamped in the order they are stored.
    const auto time = now();
    if (!log.empty())
    {
        const auto& newest = log.back();
        // A dropped repeat leaves the stored time alone, so an event sent every second is kept at
        // 0 s, 5 s and 10 s. A clock set back gives a negative difference, which also drops the
        // repeat.
        if (newest.category == category && newest.code == code && newest.lane == lane &&
            (time - newest.time).inMilliseconds() < 5000)
            return;
    }
    if (log.size() >= capacity)
        log.pop_front();
    log.push_back({time, category, code, lane});
}

juce::Array<juce::var> SupportActivity::recent() const
{
    const juce::ScopedLock scoped(lock);
    const auto cutoff = now() - juce::RelativeTime::minutes(60);
    juce::Array<juce::var> result;
    for (const auto& event : log)
    {
        if (event.time < cutoff)
            continue;
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty("time", event.time.toISO8601(true));
        object->setProperty("category", event.category);
        object->setProperty("code", event.code);
        if (event.lane > 0)
            object->setProperty("lane", event.lane);
        result.add(juce::var(object.release()));
    }
    return result;
}

std::vector<SupportActivity::Event> SupportActivity::events() const
{
    const juce::ScopedLock scoped(lock);
    // A copy, whatever the events' age, which stays valid after the lock is released.
    return {log.begin(), log.end()};
}

} // namespace kestrova::tamberlin
