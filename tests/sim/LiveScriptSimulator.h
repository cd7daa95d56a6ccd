#pragma once

// The Live control-surface script QuillmarchBridge, as a UDP peer on 127.0.0.1. It reads the
// bridge file the plug-in reads: the port once, when it starts (it listens there), and the
// token again for every request, so a token the plug-in writes later counts. It answers every
// op of the bridge protocol from a scripted Live Set (tracks, clips with notes, Drum Racks with
// their pads, pattern cues held by clips) to the request's source address and port, echoing
// "id"; a request with the wrong token gets an "ok" false reply, one that is not a JSON object
// gets no answer at all.
//
// Faults are switched on by the test: a plan of answers per request (none is silence, several
// send decoys or duplicates), each answer optionally delayed, corrupted, edited, replaced by
// other bytes, carrying another id, or sent from another port.
//
// Requests are heard and answers sent on a thread of the simulator's own; the destructor stops
// it, and answers still waiting are dropped.

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::tamberlin::test
{

struct LiveNote
{
    int pitch = 36;
    double start = 0.0;
    double length = 0.25;
    int velocity = 100;
};

struct LiveClip
{
    juce::String id;
    juce::String name;
    std::optional<double> position; // its start in the Arrangement; none for a Session clip
    double duration = 4.0;          // loop length in quarter notes
    std::vector<LiveNote> notes;
    bool muted = false;
    // The pattern slot the clip cues (read from its pattern name or start note by the script);
    // none for a clip that carries neither.
    std::optional<int> program;
    juce::String snapshot;
};

struct LivePad
{
    int note = 36;
    juce::String name;
};

struct LiveRack
{
    juce::String id;
    juce::String name;
    juce::String snapshot;
    std::vector<LivePad> pads;
};

struct LiveTrack
{
    juce::String id;
    juce::String name;
    int monitoring = 1; // 0 In, 1 Auto, 2 Off
    bool armed = false;
    juce::String inputType = "All Ins";
    juce::String inputChannel = "All Channels";
    bool muted = false;
    std::vector<LiveClip> clips;
    std::vector<LiveRack> racks;
};

struct LiveSet
{
    juce::String epoch = "set-1";
    juce::String hostTrack;
    std::vector<LiveTrack> tracks;
    juce::String selectedClip; // id of the clip selected in Live; empty for none
    bool playing = false;
    // The script's abilities as the "tracks" reply states them.
    int transport = 1;
    int patternCopy = 1;
    int drumMaps = 1;
    int trackRouting = 1;
    int cueProfiles = 1;

    // A Set with a drum track holding a Drum Rack and two clips, a cue track, and the track
    // that hosts the plug-in.
    static LiveSet example();
};

class LiveScriptSimulator
{
public:
    // How one answer to a request differs from the script's correct one.
    struct Answer
    {
        int delayMs = 0;                                                // counted from the moment the request was heard
        bool otherId = false;                                           // "id" is a fresh one
        bool otherPort = false;                                         // sent from another port of 127.0.0.1
        bool corrupted = false;                                         // only the first half of the text
        std::function<void(juce::var& reply)> edit;                     // changes the reply object
        std::function<std::string(const juce::String& id)> replacement; // these bytes instead

        Answer after(int ms) const
        {
            return with([&](Answer& a) { a.delayMs = ms; });
        }
        Answer withOtherId() const
        {
            return with([](Answer& a) { a.otherId = true; });
        }
        Answer fromOtherPort() const
        {
            return with([](Answer& a) { a.otherPort = true; });
        }
        Answer corrupt() const
        {
            return with([](Answer& a) { a.corrupted = true; });
        }
        Answer edited(std::function<void(juce::var&)> change) const
        {
            return with([&](Answer& a) { a.edit = std::move(change); });
        }
        Answer replacedBy(std::function<std::string(const juce::String& id)> bytes) const
        {
            return with([&](Answer& a) { a.replacement = std::move(bytes); });
        }

    private:
        template <typename Change> Answer with(Change change) const
        {
            auto copy = *this;
            change(copy);
            return copy;
        }
    };

    // The answers to one request: the default is one correct answer, an empty plan is silence.
    using Plan = std::vector<Answer>;

    struct Heard
    {
        juce::var request; // void when the datagram was not a JSON object
        std::size_t bytes = 0;
        int senderPort = 0;
        bool tokenAccepted = false;
        double timeMs = 0.0; // juce::Time::getMillisecondCounterHiRes()
    };

    struct Sent
    {
        std::string bytes;
        int fromPort = 0;
        int toPort = 0;
        double timeMs = 0.0;
    };

    // Reads the port from the bridge file and listens on it. Throws std::runtime_error when the
    // file names no port or the port cannot be bound.
    explicit LiveScriptSimulator(const juce::File& bridgeFile, LiveSet set = LiveSet::example());
    ~LiveScriptSimulator();

    int port() const noexcept { return listenPort; }
    int otherPort() const noexcept { return secondPort; }

    void setLiveSet(LiveSet set);
    LiveSet liveSet() const;

    void setPlan(Plan plan);         // for every request from now on
    void planNextRequest(Plan plan); // for the next request only (queued; later ones as set)

    std::vector<Heard> heard() const;
    std::vector<Sent> sent() const;
    // Waits until `count` requests have been heard; false when they were not within the time.
    bool waitForRequests(std::size_t count, int timeoutMs = 5000) const;
    // Waits until `count` datagrams have been sent; false when they were not within the time.
    bool waitForSent(std::size_t count, int timeoutMs = 5000) const;

    // The text of a reply object as the script writes it: JSON on one line.
    static std::string replyText(const juce::var& reply);

    // A free UDP port of 127.0.0.1 at this moment, from the operating system.
    static int pickFreePort();
    // Writes a bridge file as the plug-in does (its folder is made).
    static void writeBridgeFile(const juce::File& file, const juce::String& token, int port);

    LiveScriptSimulator(const LiveScriptSimulator&) = delete;
    LiveScriptSimulator& operator=(const LiveScriptSimulator&) = delete;

private:
    struct Outgoing
    {
        double dueMs = 0.0;
        std::string bytes;
        bool fromOther = false;
        int toPort = 0;
    };

    void loop();
    void hear(const char* bytes, std::size_t size, int senderPort, double nowMs);
    // The reply data of an op on the Set (under `mutex`); `error` is set when it fails.
    juce::var data(const juce::String& op, const juce::var& request, juce::String& error);
    juce::String currentToken() const;

    const juce::File bridgeFile;
    int listenSocket = -1;
    int secondSocket = -1;
    int listenPort = 0;
    int secondPort = 0;

    mutable std::mutex mutex; // everything below
    mutable std::condition_variable changed;
    LiveSet set;
    Plan plan{Answer{}};
    std::deque<Plan> nextPlans;
    std::vector<Heard> heardLog;
    std::vector<Sent> sentLog;
    std::vector<Outgoing> outbox; // ordered by due time
    int clipCounter = 0;
    bool quitting = false;

    std::thread thread;
};

} // namespace kestrova::tamberlin::test
