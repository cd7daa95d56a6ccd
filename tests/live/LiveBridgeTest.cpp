#include "live/LiveBridge.h"

#include "platform/Json.h"
#include "tests/live/LiveBridgeRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace live_bridge_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{

using Answer = LiveScriptSimulator::Answer;

// Marks a reply as a decoy, so that taking it instead of the real reply shows.
void markDecoy(juce::var& reply)
{
    auto decoy = object();
    decoy.getDynamicObject()->setProperty("decoy", true);
    reply.getDynamicObject()->setProperty("data", decoy);
}

// The text of a reply with the given id whose data holds a padding text, exactly `bytes` long.
std::string replyOfSize(const juce::String& id, std::size_t bytes)
{
    const auto prefix = "{\"id\":\"" + id.toStdString() + "\",\"ok\":true,\"data\":{\"pad\":\"";
    const std::string suffix = "\"}}";
    return prefix + std::string(bytes - prefix.size() - suffix.size(), 'x') + suffix;
}

// The bridge's own reply time-out, which no test waits out.
const double productionTimeoutMs = LiveBridge::Timing{}.replyTimeoutMs;

// A bridge timing whose reply time-out is short, for the tests that wait it out.
LiveBridge::Timing timeoutOf(double ms)
{
    LiveBridge::Timing timing;
    timing.replyTimeoutMs = ms;
    return timing;
}

bool isUnavailable(const juce::var& reply)
{
    return reply.getDynamicObject() != nullptr && reply["ok"].isBool() && !static_cast<bool>(reply["ok"]) &&
           reply["error"].toString() == LiveBridge::unavailableMessage && !reply.getDynamicObject()->hasProperty("id");
}

class LiveBridgeThreads : public LiveBridgeRig
{
protected:
    void SetUp() override
    {
        LiveBridgeRig::SetUp();
        startSimulator();
        makeBridge();
    }

    // The epoch of a "tracks" reply, which shows the script's real answer arrived.
    static juce::String epochOf(const juce::var& reply) { return reply["data"]["epoch"].toString(); }
};

} // namespace

// The request goes out as one line of JSON from an ephemeral port of 127.0.0.1, with the file's
// token and a fresh id that the caller's object carries too; the reply comes back on the
// message thread.
TEST_F(LiveBridgeThreads, RequestCarriesTokenAndIdAndGetsItsReply)
{
    auto request = operation("tracks");
    const auto reply = ask(request);

    EXPECT_EQ(request["token"].toString(), juce::String(token));
    EXPECT_TRUE(isLowerHex(request["id"].toString(), 32)) << request["id"].toString();
    EXPECT_EQ(reply["id"].toString(), request["id"].toString());
    EXPECT_TRUE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(epochOf(reply), "set-7f3a");

    const auto heard = simulator->heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].tokenAccepted);
    EXPECT_NE(heard[0].senderPort, simulator->port());
    EXPECT_EQ(heard[0].request["op"].toString(), "tracks");
    EXPECT_EQ(heard[0].request["id"].toString(), request["id"].toString());
    const auto sentText = JsonText::write(heard[0].request, true);
    EXPECT_FALSE(sentText.containsAnyOf("\r\n"));

    // Each request has an id of its own.
    auto second = operation("tracks");
    ask(second);
    EXPECT_NE(second["id"].toString(), request["id"].toString());
}

TEST_F(LiveBridgeThreads, RefusesWhatIsNotAnObjectAndASecondRequestInFlight)
{
    simulator->setPlan({Answer{}.after(300)});
    for (const auto& notAnObject :
         {juce::var(), juce::var("tracks"), juce::var(juce::Array<juce::var>{1, 2}), juce::var(42)})
        EXPECT_FALSE(bridge().request(notAnObject));
    EXPECT_FALSE(bridge().busy.load());

    auto first = operation("tracks");
    ASSERT_TRUE(bridge().request(first));
    EXPECT_TRUE(bridge().busy.load());
    auto second = operation("read_clip");
    EXPECT_FALSE(bridge().request(second));
    EXPECT_FALSE(second.getDynamicObject()->hasProperty("id")) << "a refused request is left as it was";

    nextReply();
    const auto heard = simulator->heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].request["op"].toString(), "tracks");
}

// The worker sends a copy of its own, made when the request was accepted: the caller may
// change its object (and everything inside it) at once without touching what is sent.
TEST_F(LiveBridgeThreads, WorkerSendsItsOwnCopyOfTheRequest)
{
    auto request = operation("write_clip");
    juce::Array<juce::var> notes;
    for (int i = 0; i < 200; ++i)
        notes.add(juce::Array<juce::var>{36 + i % 12, i * 0.25, 0.25, 100});
    request.getDynamicObject()->setProperty("notes", notes);
    request.getDynamicObject()->setProperty("clip", "clip-1");
    request.getDynamicObject()->setProperty("snapshot", "s-1");
    request.getDynamicObject()->setProperty("duration", 64.0);
    const auto expected = JsonText::write(request, true);

    ASSERT_TRUE(bridge().request(request));
    auto* rows = request["notes"].getArray();
    for (int round = 0; round < 50; ++round)
    {
        for (auto& row : *rows)
            row.getArray()->set(0, round);
        request.getDynamicObject()->setProperty("clip", "changed " + juce::String(round));
        rows->add(juce::Array<juce::var>{1, 2, 3, 4});
    }
    request.getDynamicObject()->removeProperty("snapshot");

    nextReply();
    const auto heard = simulator->heard();
    ASSERT_EQ(heard.size(), 1u);
    auto sent = heard[0].request;
    sent.getDynamicObject()->removeProperty("token");
    sent.getDynamicObject()->removeProperty("id");
    EXPECT_EQ(JsonText::write(sent, true), expected);
}

// Requests below 60,000 bytes go out whole; one of 60,000 bytes or more is not sent and gets
// its own sentence at once.
TEST_F(LiveBridgeThreads, RequestSizeLimit)
{
    for (const std::size_t size : {59999u, 60000u, 60001u})
    {
        SCOPED_TRACE(size);
        auto request = operation("write_clip");
        request.getDynamicObject()->setProperty("pad", "");
        // Token and id have their final lengths already.
        request.getDynamicObject()->setProperty("token", juce::String(token));
        request.getDynamicObject()->setProperty("id", juce::String(token));
        const auto base = static_cast<std::size_t>(JsonText::write(request, true).getNumBytesAsUTF8());
        request.getDynamicObject()->setProperty("pad",
                                                juce::String::repeatedString("x", static_cast<int>(size - base)));
        ASSERT_EQ(static_cast<std::size_t>(JsonText::write(request, true).getNumBytesAsUTF8()), size);

        const auto heardBefore = simulator->heard().size();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto reply = ask(request);
        const auto heard = simulator->heard();

        if (size < LiveBridge::datagramLimit)
        {
            ASSERT_EQ(heard.size(), heardBefore + 1);
            EXPECT_EQ(heard.back().bytes, size);
            EXPECT_EQ(reply["id"].toString(), request["id"].toString());
        }
        else
        {
            EXPECT_EQ(heard.size(), heardBefore);
            EXPECT_FALSE(static_cast<bool>(reply["ok"]));
            EXPECT_EQ(reply["error"].toString(), LiveBridge::tooLargeMessage);
            EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, productionTimeoutMs)
                << "no waiting for a reply";
        }
    }
}

// Replies of up to 60,000 bytes are taken; a longer one is ignored, so the request ends with the
// unavailable reply after the full wait (a short one here).
TEST_F(LiveBridgeThreads, ReplySizeLimit)
{
    constexpr double timeoutMs = 600.0;
    for (const std::size_t size : {59999u, 60000u, 60001u})
    {
        SCOPED_TRACE(size);
        // The replies that count get the bridge's own time-out, so that a loaded machine delivers
        // them in time.
        bridge().setTiming(size <= LiveBridge::datagramLimit ? LiveBridge::Timing{} : timeoutOf(timeoutMs));
        simulator->planNextRequest(
            {Answer{}.replacedBy([size](const juce::String& id) { return replyOfSize(id, size); })});
        const auto sentBefore = simulator->sent().size();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto reply = ask(operation("tracks"));
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        // The script notes a datagram as sent after it went out, so the reply may come first.
        ASSERT_TRUE(simulator->waitForSent(sentBefore + 1));
        ASSERT_EQ(simulator->sent().back().bytes.size(), size);

        if (size <= LiveBridge::datagramLimit)
        {
            EXPECT_TRUE(static_cast<bool>(reply["ok"]));
            EXPECT_EQ(reply["data"]["pad"].toString().length(), static_cast<int>(size - 69))
                << "id, ok and data take 69 bytes";
        }
        else
        {
            EXPECT_TRUE(isUnavailable(reply)) << JsonText::write(reply);
            EXPECT_GE(elapsed, timeoutMs);
        }
    }
}

// Every datagram that is not the reply is ignored and the wait goes on: another id, another
// port, and every text that is not a strict JSON object in well-formed UTF-8, even when it
// carries the right id. The real reply that follows is the one delivered, once.
TEST_F(LiveBridgeThreads, DatagramsThatAreNotTheReplyAreIgnored)
{
    const auto withId = [](std::string before, std::string after)
    { return [=](const juce::String& id) { return before + id.toStdString() + after; }; };
    struct Case
    {
        const char* name;
        Answer decoy;
    };
    const std::string deep = std::string(30, '[') + std::string(30, ']');
    const std::vector<Case> cases = {
        {"another id", Answer{}.withOtherId().edited(markDecoy)},
        {"another port", Answer{}.fromOtherPort().edited(markDecoy)},
        {"cut in half", Answer{}.edited(markDecoy).corrupt()},
        {"empty", Answer{}.replacedBy([](const juce::String&) { return std::string(); })},
        {"invalid UTF-8", Answer{}.replacedBy(withId("{\"id\":\"", "\",\"ok\":true,\"data\":{\"decoy\":\"\xff\"}}"))},
        {"overlong UTF-8",
         Answer{}.replacedBy(withId("{\"id\":\"", "\",\"ok\":true,\"data\":{\"decoy\":\"\xc0\xaf\"}}"))},
        {"NUL in a text", Answer{}.replacedBy(
                              [](const juce::String& id)
                              {
                                  return "{\"id\":\"" + id.toStdString() + "\",\"ok\":true,\"data\":{\"decoy\":\"a" +
                                         std::string(1, '\0') + "\"}}";
                              })},
        {"nested too deep",
         Answer{}.replacedBy(withId("{\"id\":\"", "\",\"ok\":true,\"data\":{\"decoy\":" + deep + "}}"))},
        {"number the reader would wrap",
         Answer{}.replacedBy(withId("{\"id\":\"", "\",\"ok\":true,\"data\":{\"decoy\":18446744073709551616}}"))},
        {"duplicate key",
         Answer{}.replacedBy(withId("{\"id\":\"", "\",\"ok\":true,\"ok\":true,\"data\":{\"decoy\":1}}"))},
        {"content after the object",
         Answer{}.replacedBy(withId("{\"id\":\"", "\",\"ok\":true,\"data\":{\"decoy\":1}} x"))},
        {"array at the root", Answer{}.replacedBy(withId("[{\"id\":\"", "\",\"ok\":true,\"data\":{\"decoy\":1}}]"))},
        {"id that is not a text",
         Answer{}.replacedBy([](const juce::String&)
                             { return std::string("{\"id\":123,\"ok\":true,\"data\":{\"decoy\":1}}"); })},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sentBefore = simulator->sent().size();
        // The decoy goes out first; datagrams on 127.0.0.1 arrive in the order they were sent.
        simulator->planNextRequest({c.decoy, Answer{}.after(20)});
        const auto reply = ask(operation("tracks"));
        EXPECT_TRUE(static_cast<bool>(reply["ok"]));
        EXPECT_EQ(epochOf(reply), "set-7f3a");
        EXPECT_FALSE(reply["data"].getDynamicObject()->hasProperty("decoy"));
        // The script notes a datagram as sent after it went out, so the reply may come first.
        EXPECT_TRUE(simulator->waitForSent(sentBefore + 2));
        EXPECT_EQ(simulator->sent().size(), sentBefore + 2);
    }
    // Every delivery the bridge posted has run once a message posted after the last one has.
    ASSERT_TRUE(pumpUntil([&] { return bridge().repliesStored() == static_cast<int>(cases.size()); }));
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(log().replies.size(), cases.size()) << "each request delivered once";
}

// A duplicated reply is delivered once; the copy does not reach the next request, which gets
// its own reply.
TEST_F(LiveBridgeThreads, DuplicatedReplyIsDeliveredOnce)
{
    simulator->planNextRequest({Answer{}, Answer{}.after(100)});
    simulator->planNextRequest({Answer{}.after(300)});
    auto first = operation("tracks");
    const auto firstReply = ask(first);
    EXPECT_EQ(firstReply["id"].toString(), first["id"].toString());
    auto second = operation("read_clip");
    const auto reply = ask(second);
    EXPECT_EQ(reply["id"].toString(), second["id"].toString());
    EXPECT_EQ(reply["data"]["id"].toString(), "clip-1");
    ASSERT_TRUE(simulator->waitForSent(3));
    ASSERT_TRUE(pumpUntil([&] { return bridge().repliesStored() == 2; }));
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(log().replies.size(), 2u);
    EXPECT_EQ(simulator->sent().size(), 3u);
}

// No reply within the reply time-out ends the request with the unavailable reply; the late
// reply is dropped, and the next request is answered by its own.
TEST_F(LiveBridgeThreads, ReplyAfterTheTimeOutIsIgnored)
{
    constexpr double timeoutMs = 200.0;
    bridge().setTiming(timeoutOf(timeoutMs));
    simulator->planNextRequest({Answer{}.after(500)});
    simulator->planNextRequest({Answer{}.after(400)});
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reply = ask(operation("tracks"));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // A wait that went on past 500 ms would have taken the late reply.
    EXPECT_TRUE(isUnavailable(reply)) << JsonText::write(reply);
    EXPECT_GE(elapsed, timeoutMs);

    // The bridge's own time-out again, so that the answer 400 ms on counts on a loaded machine too.
    bridge().setTiming({});
    auto next = operation("read_clip");
    const auto second = ask(next);
    EXPECT_EQ(second["id"].toString(), next["id"].toString());
    EXPECT_EQ(simulator->sent().size(), 2u) << "the late reply went out during the second wait";
    EXPECT_EQ(log().replies.size(), 2u);
}

// Inside onReply the bridge is idle already, so the owner can send its next request there.
TEST_F(LiveBridgeThreads, NextRequestIsAcceptedFromInsideOnReply)
{
    std::vector<bool> busyInside, accepted;
    std::vector<juce::var> replies;
    bridge().onReply = [&](juce::var reply)
    {
        busyInside.push_back(bridge().busy.load());
        replies.push_back(reply);
        if (replies.size() == 1)
            accepted.push_back(bridge().request(operation("read_clip")));
    };
    ASSERT_TRUE(bridge().request(operation("tracks")));
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(busyInside, (std::vector<bool>{false, false}));
    EXPECT_EQ(accepted, std::vector<bool>{true});
    EXPECT_EQ(replies[1]["data"]["name"].toString(), "Beat A");
}

// Destroying a bridge that waits for a silent script returns within one wait slice and
// delivers nothing afterwards.
TEST_F(LiveBridgeThreads, DestroyedWhileWaitingReturnsAtOnceAndCallsNothing)
{
    simulator->setPlan({});
    ASSERT_TRUE(bridge().request(operation("tracks")));
    ASSERT_TRUE(simulator->waitForRequests(1));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bridges.clear();
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, productionTimeoutMs)
        << "the destructor does not wait out the reply time-out";
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_TRUE(log().replies.empty());
}

// A reply made but not yet delivered is dropped with the bridge.
TEST_F(LiveBridgeThreads, DestroyedWithAnUndeliveredReplyCallsNothing)
{
    ASSERT_TRUE(bridge().request(operation("tracks")));
    // The message loop does not run meanwhile, so the reply the bridge stores stays undelivered.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (bridge().repliesStored() == 0 && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::yield();
    ASSERT_EQ(bridge().repliesStored(), 1);
    EXPECT_TRUE(log().replies.empty());
    bridges.clear();
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_TRUE(log().replies.empty());
}

// Two bridges waiting in vain time out side by side, not one after the other: one script
// stays silent, the other answers only with what is not the reply (a corrupted text, another
// id, another port).
TEST_F(LiveBridgeThreads, TwoRequestsTimeOutInParallel)
{
    constexpr double timeoutMs = 400.0;
    makeBridge();
    bridge(0).setTiming(timeoutOf(timeoutMs));
    bridge(1).setTiming(timeoutOf(timeoutMs));
    simulator->planNextRequest({});
    simulator->planNextRequest(
        {Answer{}.corrupt(), Answer{}.withOtherId().after(100), Answer{}.fromOtherPort().after(200)});
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(bridge(0).request(operation("tracks")));
    ASSERT_TRUE(bridge(1).request(operation("tracks")));
    const auto first = nextReply(0);
    const auto second = nextReply(1);
    EXPECT_TRUE(isUnavailable(first));
    EXPECT_TRUE(isUnavailable(second));
    EXPECT_GE(log(0).timesMs[0] - start, timeoutMs);
    EXPECT_GE(log(1).timesMs[0] - start, timeoutMs);
    // Side by side: both requests reached the script before either wait ended.
    const auto requests = simulator->heard();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_LT(std::max(requests[0].timeMs, requests[1].timeMs), std::min(log(0).timesMs[0], log(1).timesMs[0]));
    EXPECT_EQ(simulator->heard().size(), 2u);
    // The decoys went out however late a loaded machine sent them.
    EXPECT_TRUE(simulator->waitForSent(3));
    EXPECT_EQ(simulator->sent().size(), 3u);
}

// A reply with "ok" false is delivered as the script sent it; a token the script does not
// know is refused there.
TEST_F(LiveBridgeThreads, FailedReplyIsDeliveredUnchanged)
{
    LiveScriptSimulator::writeBridgeFile(bridgeFile, "ffffffffffffffffffffffffffffffff", simulator->port());
    auto request = operation("tracks");
    const auto reply = ask(request);
    EXPECT_FALSE(simulator->heard().back().tokenAccepted);
    EXPECT_EQ(reply["id"].toString(), request["id"].toString());
    EXPECT_FALSE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(reply["error"].toString(),
              "QuillmarchBridge refused the request: its token does not match live-bridge.json.");
    EXPECT_EQ(JsonText::write(reply, true).toStdString(), simulator->sent().back().bytes);
}

// The port a reply comes to belongs to the waiting bridge alone: another socket of 127.0.0.1
// that asks for it (with address reuse on, as the framework's sockets have it) cannot take the
// reply away, and is not given the port while the bridge waits.
TEST_F(LiveBridgeThreads, TheReplyPortIsTheBridgesAloneWhileItWaits)
{
    simulator->planNextRequest({Answer{}.after(300)});
    auto request = operation("tracks");
    ASSERT_TRUE(bridge().request(request));
    ASSERT_TRUE(simulator->waitForRequests(1));
    juce::DatagramSocket stranger(false);
    (void)stranger.bindToPort(simulator->heard()[0].senderPort, "127.0.0.1");
    const auto reply = nextReply();
    EXPECT_EQ(reply["id"].toString(), request["id"].toString());
    EXPECT_EQ(epochOf(reply), "set-7f3a");

    // The script stays silent, so the bridge holds its port for the whole wait.
    simulator->planNextRequest({});
    ASSERT_TRUE(bridge().request(operation("tracks")));
    ASSERT_TRUE(simulator->waitForRequests(2));
    juce::DatagramSocket second(false);
    EXPECT_FALSE(second.bindToPort(simulator->heard()[1].senderPort, "127.0.0.1"));
}

// Three bridges (as the master window keeps) exchange back to back, each next request sent from
// inside the reply to the one before. Every request is heard once, soon after it was made, and
// gets its own reply: none is lost or ends as the unavailable reply, none waits for its sending
// or its delivery for anything like seconds, and each is delivered with its bridge idle.
TEST_F(LiveBridgeThreads, BackToBackExchangesOfThreeBridgesEachGetTheirReply)
{
    constexpr std::size_t bridgeCount = 3;
    constexpr int exchanges = 250;
    // A lost wake-up costs at most one idle wait (100 ms); the stall seen held a request for
    // seconds.
    constexpr double longestWaitMs = 2000.0;

    struct Run
    {
        int sent = 0;
        int answered = 0;
        juce::String id;
        double sentMs = 0.0;
        double longestExchangeMs = 0.0;
        std::vector<std::string> faults;
    };
    std::array<Run, bridgeCount> runs;
    std::map<juce::String, double> sentAt;

    const auto send = [&](std::size_t b)
    {
        auto request = operation("tracks");
        auto& run = runs[b];
        run.sentMs = juce::Time::getMillisecondCounterHiRes();
        if (!bridge(b).request(request))
        {
            run.faults.push_back("a request was refused by an idle bridge");
            return;
        }
        run.id = request["id"].toString();
        sentAt[run.id] = run.sentMs;
        ++run.sent;
    };

    while (bridges.size() < bridgeCount)
        makeBridge();

    for (std::size_t b = 0; b < bridgeCount; ++b)
        bridge(b).onReply = [&, b](juce::var reply)
        {
            auto& run = runs[b];
            ++run.answered;
            run.longestExchangeMs =
                std::max(run.longestExchangeMs, juce::Time::getMillisecondCounterHiRes() - run.sentMs);
            if (bridge(b).busy.load())
                run.faults.push_back("busy while its reply is delivered");
            if (reply["id"].toString() != run.id || !static_cast<bool>(reply["ok"]) || epochOf(reply) != "set-7f3a")
                run.faults.push_back("exchange " + std::to_string(run.sent) + ": " +
                                     JsonText::write(reply).toStdString());
            else if (run.sent < exchanges)
                send(b);
        };

    for (std::size_t b = 0; b < bridgeCount; ++b)
        send(b);

    EXPECT_TRUE(pumpUntil(
        [&]
        {
            return std::all_of(runs.begin(), runs.end(),
                               [](const Run& run) { return run.answered == exchanges || !run.faults.empty(); });
        },
        120000));

    for (std::size_t b = 0; b < bridgeCount; ++b)
    {
        SCOPED_TRACE("bridge " + std::to_string(b + 1));
        EXPECT_EQ(runs[b].faults, std::vector<std::string>{});
        EXPECT_EQ(runs[b].answered, exchanges);
        EXPECT_LT(runs[b].longestExchangeMs, longestWaitMs);
    }

    const auto heard = simulator->heard();
    EXPECT_EQ(heard.size(), bridgeCount * exchanges);
    double longestUnsentMs = 0.0;
    for (const auto& h : heard)
    {
        EXPECT_TRUE(h.tokenAccepted);
        const auto made = sentAt.find(h.request["id"].toString());
        ASSERT_NE(made, sentAt.end()) << "a request heard that was not made";
        longestUnsentMs = std::max(longestUnsentMs, h.timeMs - made->second);
    }
    EXPECT_LT(longestUnsentMs, longestWaitMs);
}

} // namespace live_bridge_test
