/*
 * Checks how the support event log merges repeats, limits its length and picks recent events. The
 * tests use a log that reads its time from a fixture, so age limits are met to the millisecond
 * without waiting. They add events, move that clock and read back events(), the kept list, or
 * recent(), the property objects of the younger ones.
 */
#include "engine/SupportActivity.h"

#include <gtest/gtest.h>

namespace support_activity_test
{
using kestrova::tamberlin::SupportActivity;

namespace
{
// A log whose clock the test moves by hand.
struct ManualClockLog
{
    juce::Time time{2026, 11, 15, 10, 0, 0, 0, false};
    // The clock reads the member through this, so a fixture must stay where it was built.
    SupportActivity log{[this] { return time; }};

    void advance(int milliseconds) { time = time + juce::RelativeTime::milliseconds(milliseconds); }
};
} // namespace

TEST(SupportActivity, DropsARepeatOfTheNewestEventWithinFiveSeconds)
{
    struct Case
    {
        int gapMs;
        int secondLane;
        std::size_t expected;
    };
    // Only the first case is a repeat: 4900 ms and the same lane. 5100 ms is too late, and another
    // lane, even 0 with no gap, makes a new event.
    for (const auto& c : {Case{4900, 2, 1}, Case{5100, 2, 2}, Case{4900, 3, 2}, Case{0, 0, 2}})
    {
        ManualClockLog fixture;
        fixture.log.add("cue", "Following host transport", 2);
        fixture.advance(c.gapMs);
        fixture.log.add("cue", "Following host transport", c.secondLane);
        EXPECT_EQ(fixture.log.events().size(), c.expected) << "gap " << c.gapMs << " lane " << c.secondLane;
    }
}

TEST(SupportActivity, ARepeatIsComparedWithTheNewestEventOnly)
{
    ManualClockLog fixture;
    fixture.log.add("lane", "added", 1);
    fixture.log.add("lane", "removed", 1);
    // Equal to the first event, but "removed" lies between them.
    fixture.log.add("lane", "added", 1);
    EXPECT_EQ(fixture.log.events().size(), 3u);
}

TEST(SupportActivity, KeepsTheNewestSixtyEvents)
{
    ManualClockLog fixture;
    for (int i = 0; i < 61; ++i)
        fixture.log.add("test", juce::String(i), 0);
    const auto events = fixture.log.events();
    ASSERT_EQ(events.size(), 60u);
    EXPECT_EQ(events.front().code, "1");
    EXPECT_EQ(events.back().code, "60");
}

TEST(SupportActivity, RecentLeavesOutOldEventsAndTheLaneOfLaneZero)
{
    ManualClockLog fixture;
    fixture.log.add("plugin", "instance initialized", 0);
    fixture.advance(30 * 60 * 1000);
    fixture.log.add("lane", "added", 3);
    // The first event ends up an hour and 1 ms old and is left out; the second, at half that age,
    // stays.
    fixture.advance(30 * 60 * 1000 + 1);
    fixture.log.add("host transport", "started", 0);

    const auto recent = fixture.log.recent();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0]["category"].toString(), "lane");
    EXPECT_EQ(static_cast<int>(recent[0]["lane"]), 3);
    EXPECT_EQ(recent[1]["code"].toString(), "started");
    EXPECT_FALSE(recent[1].hasProperty("lane"));
    EXPECT_EQ(recent[1]["time"].toString(), fixture.time.toISO8601(true));
}

} // namespace support_activity_test
