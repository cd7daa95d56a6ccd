#include "live/LiveBridge.h"

#include "platform/Json.h"
#include "platform/PrivateFile.h"
#include "platform/SystemRandom.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kestrova::tamberlin
{

const juce::String LiveBridge::unavailableMessage =
    "Live bridge unavailable. Enable QuillmarchBridge in Live Settings > Link, Tempo & MIDI > Control Surface "
    "(Input/Output: None).";

const juce::String LiveBridge::tooLargeMessage =
    "This request is too large for the Live bridge. Send fewer notes or cues at a time.";

namespace
{

constexpr const char* loopback = "127.0.0.1";
// The bridge file is a few dozen bytes; anything much larger is not one.
constexpr juce::int64 configFileLimit = 64 * 1024;

juce::var failedReply(const juce::String& error)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty("ok", false);
    reply->setProperty("error", error);
    return juce::var(reply);
}

// A copy of a request that shares nothing with the original: objects and arrays are rebuilt,
// strings get their own storage. Values that are neither JSON values nor containers (methods,
// binary data, other objects) have no JSON form and become void.
juce::var ownCopy(const juce::var& value)
{
    if (auto* object = value.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();

        for (const auto& property : object->getProperties())
            copy->setProperty(property.name, ownCopy(property.value));

        return juce::var(copy);
    }

    if (const auto* array = value.getArray())
    {
        juce::Array<juce::var> copy;
        copy.ensureStorageAllocated(array->size());

        for (const auto& element : *array)
            copy.add(ownCopy(element));

        return copy;
    }

    if (value.isString())
    {
        const auto& text = value.toString();
        return juce::String(juce::CharPointer_UTF8(text.toRawUTF8()));
    }

    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return value;

    return {};
}

// The bridge file's token as text: a text as it is, a number or true/false as its JSON text (the
// script that wrote it reads the same value). A missing or null token, an array and an object
// are no token (empty).
juce::String tokenText(const juce::var& stored)
{
    if (stored.isString())
        return stored.toString();

    if (stored.isBool() || stored.isInt() || stored.isInt64() || stored.isDouble())
        return JsonText::write(stored);

    return {};
}

} // namespace

juce::File LiveBridge::configFile()
{
    const auto* overridden = std::getenv("KESTROVA_LIVE_BRIDGE_CONFIG_FILE");

    if (overridden != nullptr && *overridden != '\0')
    {
        const auto path = juce::String::fromUTF8(overridden);
        return juce::File::isAbsolutePath(path) ? juce::File(path)
                                                : juce::File::getCurrentWorkingDirectory().getChildFile(path);
    }

    return userDataFolder().getChildFile("live-bridge.json");
}

LiveBridge::LiveBridge() : juce::Thread("Quillmarch Live clip bridge")
{
    readConfiguration();
    startThread();
}

LiveBridge::~LiveBridge()
{
    signalThreadShouldExit();
    notify();
    stopThread(-1);
    cancelPendingUpdate();
}

void LiveBridge::readConfiguration()
{
    const auto file = configFile();
    std::optional<juce::var> root;

    if (file.existsAsFile() && file.getSize() <= configFileLimit)
    {
        juce::MemoryBlock bytes;

        if (file.loadFileAsData(bytes))
            root = OutsideJson::readObject({static_cast<const char*>(bytes.getData()), bytes.getSize()});
    }

    if (root)
        token = tokenText((*root)["token"]);

    if (token.isNotEmpty())
    {
        if (const auto stored = OutsideJson::wholeNumber((*root)["port"]);
            stored && *stored >= 1024 && *stored <= 65535)
            port = static_cast<int>(*stored);
    }
    else
    {
        // A secret: from the operating system's random source, 32 lower-case hexadecimal digits.
        // Should that source ever fail, no token is made and nothing is written; the script then
        // refuses this bridge's requests rather than accept a guessable token.
        token = juce::String(systemRandomHex(16));

        if (token.isNotEmpty())
        {
            auto* object = new juce::DynamicObject();
            object->setProperty("token", token);
            object->setProperty("port", defaultPort);
            const auto text = JsonText::write(juce::var(object), false);

            // A failed write is not an error: this bridge keeps its token in memory.
            if (file.getParentDirectory().createDirectory().wasOk())
                replaceFilePrivately(file, std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }
    }

    // Whether written now or not; a failure is ignored.
    ::chmod(file.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
}

void LiveBridge::setTiming(const Timing& timing)
{
    const juce::ScopedLock hold(lock);
    pace = timing;
}

bool LiveBridge::request(juce::var request)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* object = request.getDynamicObject();

    if (object == nullptr || busy.exchange(true))
        return false;

    object->setProperty("token", token);
    object->setProperty("id", juce::Uuid().toString());

    auto copy = ownCopy(request);

    {
        const juce::ScopedLock hold(lock);
        pendingRequest = std::move(copy);
        pendingTiming = pace;
    }

    notify();
    return true;
}

void LiveBridge::run()
{
    while (!threadShouldExit())
    {
        std::optional<juce::var> taken;
        Timing timing;

        {
            const juce::ScopedLock hold(lock);
            taken = std::move(pendingRequest);
            pendingRequest.reset();
            timing = pendingTiming;
        }

        // Without a request the thread sleeps until request() or the destructor wakes it: an
        // idle bridge costs no wake-ups.
        if (!taken)
        {
            wait(-1);
            continue;
        }

        juce::var reply;
        try
        {
            reply = exchange(*taken, timing);
        }
        catch (...)
        {
            // Nothing may leave the bridge's thread (it would end the host): the request is
            // answered as one that got no reply.
            juce::Logger::writeToLog("Live bridge: a request failed on the bridge's thread");
            reply = failedReply(unavailableMessage);
        }
        taken.reset();

        if (threadShouldExit())
            return; // the destructor drops the reply

        {
            const juce::ScopedLock hold(lock);
            pendingReply = std::move(reply);
        }

        triggerAsyncUpdate();
        ++storedCount;
    }
}

juce::var LiveBridge::exchange(const juce::var& request, const Timing& timing)
{
    const auto id = request["id"].toString();
    const auto text = JsonText::write(request, true);
    const auto size = text.getNumBytesAsUTF8();

    if (size >= datagramLimit)
        return failedReply(tooLargeMessage);

    // One socket per request: nothing carries over from an earlier exchange. The framework turns
    // address reuse on for every datagram socket; the system then counts a port that another
    // such socket holds as free for the next one that binds to port 0, and delivers what
    // arrives there to the newer of the two. A reply would reach whoever bound this port
    // meanwhile (another bridge, another program), and the bridge would wait out its time in
    // vain. Without reuse the port is this socket's alone while it waits.
    juce::DatagramSocket socket(false);

    if (!socket.setEnablePortReuse(false) || !socket.bindToPort(0, loopback))
        return failedReply(unavailableMessage);

    if (socket.write(loopback, port, text.toRawUTF8(), static_cast<int>(size)) != static_cast<int>(size))
        return failedReply(unavailableMessage);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timing.replyTimeoutMs;
    // One byte more than a reply may have, so that a longer datagram shows itself.
    std::vector<char> buffer(datagramLimit + 1);

    while (!threadShouldExit() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto ready = socket.waitUntilReady(true, std::max(1, timing.waitSliceMs));

        if (ready < 0)
            break;

        if (ready == 0)
            continue;

        juce::String sender;
        int senderPort = -1;
        const auto got = socket.read(buffer.data(), static_cast<int>(buffer.size()), false, sender, senderPort);

        if (got < 1 || static_cast<std::size_t>(got) > datagramLimit || sender != loopback || senderPort != port)
            continue;

        auto reply = OutsideJson::readObject({buffer.data(), static_cast<std::size_t>(got)});

        if (!reply)
            continue;

        const auto replyId = (*reply)["id"];

        if (replyId.isString() && replyId.toString() == id)
            return *reply;
    }

    return failedReply(unavailableMessage);
}

void LiveBridge::handleAsyncUpdate()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    std::optional<juce::var> reply;

    {
        const juce::ScopedLock hold(lock);
        reply = std::move(pendingReply);
        pendingReply.reset();
    }

    busy.store(false);

    // A copy: the callback may start the next request, or even destroy this bridge.
    if (reply && onReply)
    {
        const auto callback = onReply;
        callback(std::move(*reply));
    }
}

} // namespace kestrova::tamberlin
