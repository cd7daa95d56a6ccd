// The clocks must place every event at the same absolute sample however the host cuts its
// timeline into blocks. One host timeline (constant tempo, stops, jumps and loop wraps on block
// boundaries) is cut into fixed 512-sample blocks and at random into blocks of 1 to 4096
// samples; the events must agree with each other and with an independent account of the
// timeline sample by sample.

#include "engine/timing/ArrangementClock.h"
#include "engine/timing/CueScheduler.h"

#include "platform/ExactlyEqual.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace clock_invariance_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{
constexpr double qnPerSample = 120.0 / 60.0 / 48000.0; // 1/24000
constexpr double samplesPerQn = 24000.0;
const uint32_t seeds[] = {1, 2, 3, 5, 8, 13};

int64_t samplesOf(double quarterNotes)
{
    return std::llround(quarterNotes * samplesPerQn);
}

// A played or stopped stretch of the timeline, as the test knows it from building it.
struct Section
{
    int64_t firstSample = 0;
    int64_t samples = 0;
    bool playing = false;
    double startPpq = 0.0;
    std::optional<LoopRange> loop;
    bool forwardJump = false; // reached by a jump to a later position while playing
};

// Builds the stream and remembers its sections.
struct Timeline
{
    TransportStream stream;
    std::vector<Section> sections;
    std::optional<LoopRange> loop;
    bool jumped = false;
    double jumpFrom = 0.0;

    Timeline& play(double quarterNotes)
    {
        add(samplesOf(quarterNotes), true);
        stream.play(samplesOf(quarterNotes));
        return *this;
    }
    Timeline& stop(int64_t samples)
    {
        add(samples, false);
        stream.stop(samples);
        return *this;
    }
    Timeline& jump(double ppq)
    {
        jumped = true;
        jumpFrom = stream.position();
        stream.jump(ppq);
        return *this;
    }
    Timeline& looping(double start, double end)
    {
        loop = LoopRange{start, end};
        stream.loop(start, end);
        return *this;
    }
    Timeline& noLoop()
    {
        loop.reset();
        stream.noLoop();
        return *this;
    }

    void add(int64_t samples, bool playing)
    {
        Section section{stream.length(), samples, playing, stream.position(), loop, false};
        section.forwardJump =
            playing && jumped && !sections.empty() && sections.back().playing && stream.position() > jumpFrom;
        jumped = false;
        sections.push_back(section);
    }
};

// Constant 120 bpm in 4/4 with everything a host does between blocks: priming at the song
// start, play, stop and play on, forward and backward jumps, a loop that wraps four times, a
// jump to the song start while playing, and a stop back at the song start.
Timeline songTimeline(SampleTimeMode mode)
{
    Timeline t;
    t.stream.tempo(120).meter(4, 4).sampleTime(mode, 5000);
    t.stop(3000).play(20.0).stop(5000).play(4.0);
    t.jump(40.0).play(6.0);
    t.jump(8.3).play(5.0);
    t.jump(48.0).looping(48.0, 53.5).play(5.5 * 4.5).noLoop();
    t.jump(0.0).play(3.5);
    t.jump(60.5).play(2.0).stop(2000);
    t.jump(0.0).stop(2000);
    return t;
}

Arrangement songArrangement()
{
    Arrangement arrangement;
    arrangement.cues[arrangement.count++] = ArrangementCue{0.0, 0};
    // Irregular positions; most send moments fall between two samples, some exactly on one.
    for (int i = 1; i <= 86; ++i)
        arrangement.cues[arrangement.count++] = ArrangementCue{i * 0.75 + (i % 7) * 0.013 + (i % 5) * 0.0000107, i};
    return arrangement;
}

struct Event
{
    int64_t sample = 0;
    int program = 0;
    bool operator==(const Event&) const = default;
    bool operator<(const Event& other) const
    {
        return sample != other.sample ? sample < other.sample : program < other.program;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << e.sample << ", " << e.program << "}";
}

struct ClockSettings
{
    const char* name;
    double lead;
    bool allowZeroLead;
};

const ClockSettings clockSettings[] = {
    {"lead 1", 1.0, false},
    {"lead 0.37", 0.37, false},
    {"zero lead", 0.0, true},
};

std::vector<Event> runClock(const Arrangement& arrangement, const std::vector<HostBlock>& blocks,
                            const ClockSettings& settings)
{
    ArrangementClock clock;
    BlockFeed feed;
    std::array<ScheduledMIDI, 256> out{};
    std::vector<Event> events;
    for (const auto& block : blocks)
    {
        const auto count = clock.process(arrangement, feed(block), 5, settings.lead, out, settings.allowZeroLead);
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(out[i].channel, 5);
            EXPECT_EQ(out[i].lead, settings.lead);
            events.push_back({block.firstSample + out[i].sampleOffset, out[i].program});
        }
    }
    return events;
}

// What the clock must send, worked out from the sections themselves: in every playing stretch
// (a section, or one pass of a loop) each cue whose send moment lies in it goes out at the
// first sample at or after that moment. A stretch that a block does not continue into takes
// no send moment before its first sample, nor one exactly on it unless the lead is zero.
std::vector<Event> expectedClockEvents(const Timeline& timeline, const Arrangement& arrangement,
                                       const ClockSettings& settings, SampleTimeMode mode,
                                       const std::vector<int64_t>& primings)
{
    std::vector<Event> events;
    for (const auto sample : primings)
        events.push_back({sample, arrangement.cues[0].program});
    const auto zeroLead = settings.lead == 0.0 && settings.allowZeroLead;

    for (const auto& section : timeline.sections)
    {
        if (!section.playing)
            continue;
        // Split the section into passes at the loop wraps.
        std::vector<std::pair<int64_t, int64_t>> stretches; // [first, end) samples
        int64_t first = section.firstSample;
        for (int64_t s = section.firstSample + 1; s < section.firstSample + section.samples; ++s)
            if (timeline.stream.stateAt(s).ppq < timeline.stream.stateAt(s - 1).ppq)
            {
                stretches.emplace_back(first, s);
                first = s;
            }
        stretches.emplace_back(first, section.firstSample + section.samples);

        for (std::size_t k = 0; k < stretches.size(); ++k)
        {
            const auto [begin, end] = stretches[k];
            const auto startPpq = timeline.stream.stateAt(begin).ppq;
            // A forward jump keeps a rendered-sample clock running, so the clock takes it as
            // continuing: its window then reaches one sample back.
            const auto continuing = k == 0 && section.forwardJump && mode == SampleTimeMode::present;
            for (std::size_t i = 0; i < arrangement.count; ++i)
            {
                const auto& cue = arrangement.cues[i];
                const auto send = cue.position - settings.lead;
                if (send < 0.0 || (zeroLead && i == 0))
                    continue;
                if (continuing ? send < startPpq - qnPerSample
                               : (send < startPpq || (exactlyEqual(send, startPpq) && !zeroLead)))
                    continue;
                if (section.loop && !(section.loop->start <= send && cue.position < section.loop->end))
                    continue;
                const auto offset = static_cast<int64_t>(std::ceil((send - startPpq) / qnPerSample - 1.0e-6));
                if (offset < 0 || begin + offset >= end)
                    continue;
                events.push_back({begin + offset, cue.program});
            }
        }
    }
    std::sort(events.begin(), events.end());
    return events;
}
} // namespace

TEST(ClockInvariance, ArrangementClockEventsDoNotDependOnBlockSizes)
{
    const auto arrangement = songArrangement();
    for (const auto mode : {SampleTimeMode::present, SampleTimeMode::absent, SampleTimeMode::timeline})
    {
        const auto timeline = songTimeline(mode);
        const auto& sections = timeline.sections;
        // The song start primes: stopped there at first, the jump there while playing (the stop
        // at 20 cleared the primed record), and stopped there at the end.
        ASSERT_EQ(sections.size(), 11u);
        const std::vector<int64_t> primings = {sections[0].firstSample, sections[7].firstSample,
                                               sections[10].firstSample};
        ASSERT_EQ(sections[7].startPpq, 0.0);
        ASSERT_TRUE(sections[7].playing);
        ASSERT_EQ(sections[10].startPpq, 0.0);

        // Every cutting of the stream, made once: fixed 512, random 1 to 4096 for each seed, and
        // tiny blocks that put many send moments falling between two samples on a block start.
        const auto reference512 = timeline.stream.fixedBlocks(512);
        std::vector<std::pair<std::string, std::vector<HostBlock>>> cuttings;
        for (const auto seed : seeds)
            cuttings.emplace_back("seed " + std::to_string(seed), timeline.stream.randomBlocks(seed));
        cuttings.emplace_back("blocks of 7", timeline.stream.fixedBlocks(7));

        for (const auto& settings : clockSettings)
        {
            const auto label = std::string(settings.name) + ", sample time mode " + std::to_string(int(mode));
            const auto expected = expectedClockEvents(timeline, arrangement, settings, mode, primings);
            const auto reference = runClock(arrangement, reference512, settings);
            ASSERT_GT(expected.size(), 80u) << label;
            EXPECT_EQ(reference, expected) << label;
            for (const auto& [name, blocks] : cuttings)
                EXPECT_EQ(runClock(arrangement, blocks, settings), reference) << label << ", " << name;
        }
    }
}

namespace
{
struct Request
{
    double ppq; // where the user asks, inside a section
    std::size_t section;
    Cue cue;
};

struct SchedulerRun
{
    std::vector<Event> events;
    std::vector<CueStatus> statuses; // distinct statuses in the order they appeared
};

// Takes each request in the first block that starts at or after the request's sample, as the
// lane takes its cue word at the start of the next block.
SchedulerRun runScheduler(const std::vector<HostBlock>& blocks, const std::vector<std::pair<int64_t, Cue>>& requests)
{
    SchedulerRun run;
    CueScheduler scheduler;
    BlockFeed feed;
    std::size_t next = 0;
    for (const auto& block : blocks)
    {
        std::optional<Cue> request;
        if (next < requests.size() && block.firstSample >= requests[next].first)
            request = requests[next++].second;
        if (const auto event = scheduler.process(feed(block), request))
            run.events.push_back({block.firstSample + event->sampleOffset, event->program});
        if (run.statuses.empty() || run.statuses.back() != scheduler.status)
            run.statuses.push_back(scheduler.status);
    }
    EXPECT_EQ(next, requests.size());
    return run;
}
} // namespace

TEST(ClockInvariance, CueSchedulerEventsDoNotDependOnBlockSizes)
{
    for (const auto mode : {SampleTimeMode::present, SampleTimeMode::absent, SampleTimeMode::timeline})
    {
        const auto timeline = songTimeline(mode);
        const auto& sections = timeline.sections;
        // Each request lies at least 4096 samples (0.17 quarter notes) away from a bar start
        // or a send moment, so every cutting takes it with the same target.
        const Request requests[] = {
            {1.2, 1, {1, 11, 1.0}},  // sent at 3
            {5.5, 1, {1, 12, 0.5}},  // sent at 7.5
            {9.7, 1, {1, 13, 2.0}},  // lead 2 before the bar at 12: sent at 10
            {20.0, 2, {1, 14, 1.0}}, // while stopped; sent at 23 after playing on
            {41.0, 4, {1, 15, 1.0}}, // sent at 43
            {45.2, 4, {1, 16, 1.0}}, // the jump back to 8.3 comes first
            {50.0, 6, {1, 17, 1.0}}, // looping: refused
            {1.1, 7, {1, 18, 1.0}},  // sent at 3 after the jump to the song start
            {60.6, 8, {1, 19, 1.0}}, // the stop at 62.5 comes first
        };
        std::vector<std::pair<int64_t, Cue>> timed;
        for (const auto& r : requests)
        {
            const auto& section = sections[r.section];
            const auto offset = section.playing ? samplesOf(r.ppq - section.startPpq) : section.samples / 2;
            ASSERT_LT(offset, section.samples);
            timed.emplace_back(section.firstSample + offset, r.cue);
        }

        const auto label = "sample time mode " + std::to_string(int(mode));
        const auto reference = runScheduler(timeline.stream.fixedBlocks(512), timed);

        // Sent where the timeline reaches the send moment: at 3, 7.5, 10, 23, 43 and 3.
        const std::vector<Event> expected = {
            {sections[1].firstSample + samplesOf(3.0), 11},  {sections[1].firstSample + samplesOf(7.5), 12},
            {sections[1].firstSample + samplesOf(10.0), 13}, {sections[3].firstSample + samplesOf(3.0), 14},
            {sections[4].firstSample + samplesOf(3.0), 15},  {sections[7].firstSample + samplesOf(3.0), 18},
        };
        EXPECT_EQ(reference.events, expected) << label;
        EXPECT_NE(std::find(reference.statuses.begin(), reference.statuses.end(), CueStatus::canceledByTransport),
                  reference.statuses.end())
            << label;
        EXPECT_NE(std::find(reference.statuses.begin(), reference.statuses.end(), CueStatus::loopingActive),
                  reference.statuses.end())
            << label;
        EXPECT_NE(std::find(reference.statuses.begin(), reference.statuses.end(), CueStatus::waitingForPlayback),
                  reference.statuses.end())
            << label;

        for (const auto seed : seeds)
        {
            const auto run = runScheduler(timeline.stream.randomBlocks(seed), timed);
            EXPECT_EQ(run.events, reference.events) << label << ", seed " << seed;
            EXPECT_EQ(run.statuses, reference.statuses) << label << ", seed " << seed;
        }
    }
}

TEST(ClockInvariance, BlockStraddlingALoopWrapSendsNothingEarlyAndNothingTwice)
{
    // A host that does not split its block at the loop end delivers a block whose first part
    // plays up to the loop end and whose rest plays from the loop start, described by the
    // transport of its first sample. The clock sends every cue whose send moment lies in the
    // part the transport describes at its exact sample; a send moment in the part after the
    // wrap is missed, because the next block starts past it and does not continue the one
    // before (its position went back). Nothing is sent early, late or twice.
    Timeline timeline;
    timeline.stream.tempo(120).meter(4, 4);
    timeline.jump(16.0).looping(16.0, 24.0).play(8.0 * 5);
    // Send moments with lead 1: 16.02 (480 samples after the loop start), 16.05 (1200), 17,
    // 19.003 and 23.5; the cue at 24.5 lies beyond the loop end and is never sent.
    Arrangement arrangement;
    const double positions[] = {17.02, 17.05, 18.0, 20.003, 24.5};
    for (std::size_t i = 0; i < std::size(positions); ++i)
        arrangement.cues[i] = ArrangementCue{positions[i], static_cast<int>(i)};
    arrangement.count = std::size(positions);

    const ClockSettings settings{"lead 1", 1.0, false};
    const auto blocks = timeline.stream.fixedBlocks(4096, false);
    const auto events = runClock(arrangement, blocks, settings);

    // Pass k starts at sample k x 192000. A send moment is sent when the block holding its true
    // sample started in the same pass; otherwise that block straddles the wrap and it is missed.
    const int64_t pass = samplesOf(8.0);
    std::vector<Event> expected;
    int missed = 0;
    for (int64_t k = 0; k < 5; ++k)
        for (std::size_t i = 0; i < 4; ++i)
        {
            const auto send = arrangement.cues[i].position - 1.0;
            const auto sample = k * pass + static_cast<int64_t>(std::ceil((send - 16.0) * samplesPerQn - 1.0e-6));
            const auto blockStart = sample / 4096 * 4096;
            if (blockStart >= k * pass)
                expected.push_back({sample, arrangement.cues[i].program});
            else
                ++missed;
        }
    EXPECT_EQ(events, expected);
    // A pass is 192000 = 46 x 4096 + 3584 samples, so the four wraps leave 512, 1024, 1536 and
    // 2048 samples of their blocks after the wrap: the send moment 480 samples into a pass is
    // missed four times, the one at 1200 twice.
    EXPECT_EQ(missed, 6);

    // No event is early: at its sample the stream has reached the send moment, and one sample
    // earlier it had not.
    for (const auto& e : events)
    {
        const auto send = arrangement.cues[static_cast<std::size_t>(e.program)].position - 1.0;
        EXPECT_GE(timeline.stream.stateAt(e.sample).ppq, send - 1.0e-9) << e;
        EXPECT_LT(timeline.stream.stateAt(e.sample - 1).ppq, send) << e;
    }
}

TEST(ClockInvariance, ClocksNeitherAllocateNorLockOverAWholeStream)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "The sanitizer owns the allocator in this build.";
    const auto timeline = songTimeline(SampleTimeMode::timeline);
    const auto blocks = timeline.stream.randomBlocks(21);
    const auto arrangement = songArrangement();
    std::vector<std::optional<Cue>> requests(blocks.size());
    for (std::size_t i = 0; i < requests.size(); i += 97)
        requests[i] = Cue{2, static_cast<int>(i % 128), 1.0};

    ArrangementClock clock;
    CueScheduler scheduler;
    BlockFeed feed;
    std::vector<BlockContext> contexts;
    for (const auto& block : blocks)
        contexts.push_back(feed(block));
    std::array<ScheduledMIDI, 256> out{};
    std::size_t clockEvents = 0;
    std::size_t schedulerEvents = 0;
    RegionCounts counts;
    {
        AllocationCounter counter;
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            clockEvents += clock.process(arrangement, contexts[i], 1, 1.0, out, false);
            if (scheduler.process(contexts[i], requests[i]))
                ++schedulerEvents;
        }
        counts = counter.counts();
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_GT(clockEvents, 80u);
    EXPECT_GT(schedulerEvents, 0u);
}

} // namespace clock_invariance_test
