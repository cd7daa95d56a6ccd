#pragma once

// The plug-in's client for the Live control-surface script QuillmarchBridge. It sends one JSON
// request at a time as one UDP datagram to the script on 127.0.0.1, waits up to its reply
// time-out (5000 ms) for the datagram that answers it, and hands that reply to its owner on the
// message thread.
//
// The script and the plug-in share the bridge file live-bridge.json: {"token": the shared
// secret sent with every request, "port": the script's UDP port}. A bridge reads it when it is
// made, and makes a token (and the file) when there is none. A token that is a number or
// true/false is taken as its JSON text; a missing, empty or null token (or an array or object)
// is none.
//
// Every reply is outside input: it counts only when it comes from 127.0.0.1 and the configured
// port, holds 1 to 60,000 bytes of well-formed UTF-8 that passes the strict JSON scan, is an
// object, and carries the request's "id". Anything else is ignored and the wait goes on. When
// no reply comes, the bridge delivers one of its own with "ok" false and a user sentence.
//
// Threads: the constructor, the destructor, request and the delivery of replies run on the
// message thread; the exchange runs on the bridge's own thread "Quillmarch Live clip bridge".

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

namespace kestrova::tamberlin
{

class LiveBridge : private juce::Thread, private juce::AsyncUpdater
{
public:
    static constexpr int defaultPort = 29871;
    // Requests must stay below this size and replies within it, in UTF-8 bytes.
    static constexpr std::size_t datagramLimit = 60000;

    // The bridge's waits in milliseconds. The defaults are the bridge's own; tests may shorten
    // them.
    struct Timing
    {
        double replyTimeoutMs = 5000.0; // from sending a request to the unavailable reply
        int waitSliceMs = 50;           // how long a wait for the reply goes on unchecked: a
                                        // bridge being destroyed stops within one slice
    };

    // The error of the reply the bridge makes when no reply came, or the request could not be
    // sent.
    static const juce::String unavailableMessage;
    // The error of the reply the bridge makes for a request of 60,000 bytes or more.
    static const juce::String tooLargeMessage;

    // The bridge file: the path in KESTROVA_LIVE_BRIDGE_CONFIG_FILE when that is set and not
    // empty (a relative path counts from the working folder), else live-bridge.json in the user
    // data folder. Touches no file. Any thread.
    static juce::File configFile();

    // Reads the bridge file, makes a token and writes the file when it has none, sets the
    // file's mode to 0600, and starts the bridge's thread. A file that cannot be written is
    // left as it is; this bridge then keeps its new token in memory.
    LiveBridge();

    // Stops the thread and waits for it; a reply not yet delivered is dropped, and onReply is
    // not called once destruction has begun.
    ~LiveBridge() override;

    // Takes effect from the next accepted request. Any thread.
    void setTiming(const Timing& timing);

    // Set by the owner before its first request; receives every reply object.
    std::function<void(juce::var)> onReply;

    // Sends a request object: adds "token" and a new "id" to it (the caller's object carries
    // both afterwards) and hands a copy of it to the bridge's thread. False, sending nothing,
    // when the argument is not an object or a request is in flight.
    bool request(juce::var request);

    // True from an accepted request until just before its reply is delivered. Any thread.
    std::atomic<bool> busy{false};

    // How many replies the bridge's thread has stored for delivery, its own unavailable replies
    // included; counted once the delivery is posted to the message thread. For a test that must
    // know a reply waits undelivered. Any thread.
    int repliesStored() const noexcept { return storedCount.load(); }

    // The token and port in use, fixed after construction. Any thread.
    const juce::String& getToken() const noexcept { return token; }
    int getPort() const noexcept { return port; }

    LiveBridge(const LiveBridge&) = delete;
    LiveBridge& operator=(const LiveBridge&) = delete;

private:
    void run() override;
    void handleAsyncUpdate() override;

    void readConfiguration();
    juce::var exchange(const juce::var& request, const Timing& timing);

    juce::CriticalSection lock; // the two pending slots and the timing below
    std::optional<juce::var> pendingRequest;
    std::optional<juce::var> pendingReply;
    Timing pace;          // for the requests to come
    Timing pendingTiming; // for the pending request
    juce::String token;
    int port = defaultPort;
    std::atomic<int> storedCount{0};
};

} // namespace kestrova::tamberlin
