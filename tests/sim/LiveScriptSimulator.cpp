#include "tests/sim/LiveScriptSimulator.h"

#include "platform/Json.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::tamberlin::test
{
namespace
{

// Neither a queued reply nor the quitting flag wakes the poll, so this timeout bounds how late the
// thread notices them: about 5 ms.
constexpr int pollMs = 5;
// Larger than the biggest UDP payload over IPv4, 65507 bytes, so a datagram is not cut off on
// reading.
constexpr std::size_t receiveLimit = 65536;

const juce::String epochChanged = "The Live Set changed. Refresh Live tracks and try again.";
const juce::String trackMissing = "Live track not found. Refresh Live tracks.";
const juce::String badNotes = "Clip notes must be rows of pitch, start, length and velocity.";

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Port and address go in network byte order, as the socket calls expect.
sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A UDP socket bound to 127.0.0.1 and the port (0: any free one), without address reuse, so
// that a port someone else holds fails here; -1 on failure.
int boundSocket(int port)
{
    const auto fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return -1;

    const auto address = loopbackAddress(port);

    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }

    return fd;
}

// Asks the system which port the socket got, the only way to learn it after binding to port 0. The
// result is in host byte order.
int portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Copies of this var share one reference-counted object, so a property set through one copy shows
// in all of them. That is why hear clones a reply before changing it.
juce::var object()
{
    return juce::var(new juce::DynamicObject());
}

// The target must already hold an object, such as one from object(); the pointer is used without a
// check.
void put(juce::var& target, const char* key, const juce::var& value)
{
    target.getDynamicObject()->setProperty(key, value);
}

juce::var noteRows(const std::vector<LiveNote>& notes)
{
    juce::Array<juce::var> rows;
    for (const auto& note : notes)
        rows.add(juce::Array<juce::var>{note.pitch, note.start, note.length, note.velocity});
    return rows;
}

// Rows of [pitch, start, length, velocity] as the script accepts them.
std::optional<std::vector<LiveNote>> readNotes(const juce::var& value)
{
    const auto* rows = value.getArray();

    // Only a value that is no array is refused here. An empty array is valid and gives a clip
    // without notes.
    if (rows == nullptr)
        return std::nullopt;

    std::vector<LiveNote> notes;

    for (const auto& row : *rows)
    {
        const auto* cells = row.getArray();

        if (cells == nullptr || cells->size() != 4)
            return std::nullopt;

        // The types are checked before the casts, because a var would quietly convert text or
        // true/false to a number.
        for (const auto& cell : *cells)
            if (!(cell.isInt() || cell.isInt64() || cell.isDouble()))
                return std::nullopt;

        // A fractional pitch or velocity loses its fraction before the range check: 36.9 is taken
        // as 36.
        LiveNote note{static_cast<int>((*cells)[0]), static_cast<double>((*cells)[1]), static_cast<double>((*cells)[2]),
                      static_cast<int>((*cells)[3])};

        // One bad row refuses the whole list. The length test is written as a negation so that a
        // NaN length fails too.
        if (note.pitch < 0 || note.pitch > 127 || note.start < 0.0 || !(note.length > 0.0) || note.velocity < 1 ||
            note.velocity > 127)
            return std::nullopt;

        notes.push_back(note);
    }

    return notes;
}

// A clip without a position gets no position key at all, not a null one. The snapshot goes along
// because write_clip demands it back.
juce::var clipData(const LiveClip& clip)
{
    auto data = object();
    put(data, "name", clip.name);
    put(data, "duration", clip.duration);
    put(data, "notes", noteRows(clip.notes));
    if (clip.position)
        put(data, "position", *clip.position);
    put(data, "id", clip.id);
    put(data, "snapshot", clip.snapshot);
    return data;
}

} // namespace

// The ids tie the set together: hostTrack and selectedClip have to name a track and a clip built
// here, or read_clip would find nothing selected.
LiveSet LiveSet::example()
{
    LiveSet live;
    live.epoch = "set-7f3a";
    live.hostTrack = "track-3";

    LiveTrack drums;
    drums.id = "track-1";
    drums.name = "Drums";
    drums.monitoring = 0;
    drums.armed = true;
    drums.inputType = "Quillmarch 1a2b3c4d Lane 2";
    drums.clips.push_back(
        {"clip-1", "Beat A", 16.0, 4.0, {{36, 0.0, 0.25, 127}, {38, 1.0, 0.25, 100}}, false, {}, "s-1"});
    drums.clips.push_back({"clip-2", "Fill", std::nullopt, 2.0, {{42, 0.5, 0.125, 90}}, false, {}, "s-2"});
    drums.racks.push_back(
        {"rack-1", "808 Core Kit", "pads-1", {{36, "Kick 808"}, {38, "Snare 808"}, {42, "Hat Closed"}}});

    LiveTrack cues;
    cues.id = "track-2";
    cues.name = "Rytm cues";
    cues.monitoring = 2;
    cues.inputType = "No Input";
    cues.inputChannel = "";
    // These four clips cover the cases of read_cues: two usable cues, a muted one, and one without
    // a program. Reading this track gives the programs 1 and 16 and a skipped count of 1.
    cues.clips.push_back({"clip-3", "A02 Verse", 16.0, 16.0, {}, false, 1, "s-3"});
    cues.clips.push_back({"clip-4", "B01", 32.0, 16.0, {}, false, 16, "s-4"});
    cues.clips.push_back({"clip-5", "Muted chorus", 48.0, 16.0, {}, true, 2, "s-5"});
    cues.clips.push_back({"clip-6", "Sketch", 64.0, 16.0, {}, false, {}, "s-6"});

    LiveTrack host;
    host.id = "track-3";
    host.name = "Quillmarch";
    host.muted = true;

    live.tracks = {drums, cues, host};
    live.selectedClip = "clip-1";
    return live;
}

LiveScriptSimulator::LiveScriptSimulator(const juce::File& file, LiveSet liveSet)
    : bridgeFile(file), set(std::move(liveSet))
{
    const auto root = juce::JSON::parse(bridgeFile);
    const auto filePort = root["port"];

    // A missing or unreadable file ends here as well, since it parses to an empty var that has no
    // port.
    if (!filePort.isInt() && !filePort.isInt64())
        throw std::runtime_error("The bridge file names no port.");

    listenSocket = boundSocket(static_cast<int>(filePort));
    // Replies planned with otherPort leave from this socket, so the receiver sees a sender port
    // other than the one it wrote to.
    secondSocket = boundSocket(0);

    // The destructor does not run when a constructor throws, so whichever socket did open is
    // closed by hand.
    if (listenSocket < 0 || secondSocket < 0)
    {
        if (listenSocket >= 0)
            ::close(listenSocket);
        if (secondSocket >= 0)
            ::close(secondSocket);
        throw std::runtime_error("The Live script simulator cannot listen on its port.");
    }

    listenPort = portOf(listenSocket);
    secondPort = portOf(secondSocket);
    // Started last, because the loop uses the sockets and port numbers without the lock. They stay
    // unchanged until the thread has been joined.
    thread = std::thread([this] { loop(); });
}

// The thread is joined before the sockets are closed, as it may still be polling or sending on
// them. Replies that are still queued are dropped.
LiveScriptSimulator::~LiveScriptSimulator()
{
    {
        const std::lock_guard<std::mutex> hold(mutex);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
    ::close(listenSocket);
    ::close(secondSocket);
}

// Binding to port 0 lets the system choose. The socket is closed again so that the simulator can
// bind the number later; nothing reserves it in between.
int LiveScriptSimulator::pickFreePort()
{
    const auto fd = boundSocket(0);

    if (fd < 0)
        throw std::runtime_error("No free UDP port on 127.0.0.1.");

    const auto port = portOf(fd);
    ::close(fd);
    return port;
}

// Writes the two keys the simulator reads back, creating the folder if needed. Calling it again
// with another token takes effect at the next request, but a new port does not move a running
// simulator.
void LiveScriptSimulator::writeBridgeFile(const juce::File& file, const juce::String& token, int port)
{
    auto root = object();
    put(root, "token", token);
    put(root, "port", port);

    if (!file.getParentDirectory().createDirectory().wasOk() || !file.replaceWithText(JsonText::write(root, false)))
        throw std::runtime_error("The bridge file cannot be written.");
}

// This is the text hear sends when the plan neither replaces nor corrupts the reply.
std::string LiveScriptSimulator::replyText(const juce::var& reply)
{
    return JsonText::write(reply, true).toStdString();
}

// Requests run under the same lock, so each sees either the old set or the new one, never a
// mixture.
void LiveScriptSimulator::setLiveSet(LiveSet liveSet)
{
    const std::lock_guard<std::mutex> hold(mutex);
    set = std::move(liveSet);
}

// Returns a copy, which later requests do not change.
LiveSet LiveScriptSimulator::liveSet() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return set;
}

// The plan stays in force for all later requests that have no plan of their own. An empty plan
// means no reply, and replies already queued keep their old form and time.
void LiveScriptSimulator::setPlan(Plan newPlan)
{
    const std::lock_guard<std::mutex> hold(mutex);
    plan = std::move(newPlan);
}

// Each call covers one request, in the order of the calls, ahead of the standing plan. A request
// refused for its token uses one up; a datagram that is not a JSON object does not.
void LiveScriptSimulator::planNextRequest(Plan next)
{
    const std::lock_guard<std::mutex> hold(mutex);
    nextPlans.push_back(std::move(next));
}

std::vector<LiveScriptSimulator::Heard> LiveScriptSimulator::heard() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return heardLog;
}

std::vector<LiveScriptSimulator::Sent> LiveScriptSimulator::sent() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return sentLog;
}

// The count runs from construction, not from this call, and includes refused and unreadable
// requests. Returns false when the time runs out first.
bool LiveScriptSimulator::waitForRequests(std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return heardLog.size() >= count; });
}

// Counts replies from construction on. An entry is logged after its send call, so a delayed reply
// counts only once its time has come.
bool LiveScriptSimulator::waitForSent(std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return sentLog.size() >= count; });
}

// Reads the file afresh for each request, so a changed token applies without a restart.
juce::String LiveScriptSimulator::currentToken() const
{
    // The script compares texts: a number or true/false in the file counts as its JSON text.
    const auto stored = juce::JSON::parse(bridgeFile)["token"];

    if (stored.isString())
        return stored.toString();

    if (stored.isBool() || stored.isInt() || stored.isInt64() || stored.isDouble())
        return JsonText::write(stored);

    // A token that is missing, null, a list or an object gives empty text, which hear never
    // accepts.
    return {};
}

void LiveScriptSimulator::loop()
{
    std::vector<char> buffer(receiveLimit);

    for (;;)
    {
        std::vector<Outgoing> due;

        {
            std::unique_lock<std::mutex> hold(mutex);

            if (quitting)
                return;

            const auto t = now();
            // The queue is sorted by due time, so everything before the first later entry is due.
            // At time 15, entries due at 10 and 12 are taken and one due at 20 stays.
            const auto split = std::find_if(outbox.begin(), outbox.end(), [&](const auto& o) { return o.dueMs > t; });
            due.assign(std::make_move_iterator(outbox.begin()), std::make_move_iterator(split));
            outbox.erase(outbox.begin(), split);
        }

        // Sending happens outside the lock, so callers reading the logs or changing the plan do
        // not wait for the socket.
        for (const auto& outgoing : due)
        {
            const auto to = loopbackAddress(outgoing.toPort);
            const auto fd = outgoing.fromOther ? secondSocket : listenSocket;
            ::sendto(fd, outgoing.bytes.data(), outgoing.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof(to));

            {
                const std::lock_guard<std::mutex> hold(mutex);
                // Logged after the send call, so whoever waits for this entry knows the reply has
                // already been handed to the system.
                sentLog.push_back(
                    {outgoing.bytes, outgoing.fromOther ? secondPort : listenPort, outgoing.toPort, now()});
            }
            changed.notify_all();
        }

        pollfd watched{listenSocket, POLLIN, 0};

        // A timeout and an interrupted poll both lead back to the top, where quitting and due
        // replies are looked at again.
        if (::poll(&watched, 1, pollMs) <= 0 || (watched.revents & POLLIN) == 0)
            continue;

        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        // Reads one datagram a round, so a burst of requests cannot hold back replies that fall
        // due meanwhile.
        const auto got =
            ::recvfrom(listenSocket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);

        // An empty datagram has size 0 and still counts as heard; only a failed read is passed
        // over.
        if (got >= 0)
            hear(buffer.data(), static_cast<std::size_t>(got), ntohs(from.sin_port), now());
    }
}

// Runs on the simulator's thread and only queues replies; the next round of the loop sends those
// that are due.
void LiveScriptSimulator::hear(const char* bytes, std::size_t size, int senderPort, double heardMs)
{
    juce::var request;
    // The copy adds the terminating zero the parser needs. The receive buffer has none and may
    // hold the tail of a longer, earlier datagram.
    const std::string text(bytes, size);

    // Unreadable text and JSON that is no object both become an empty var, so the checks below
    // need only one test.
    if (JsonText::parseTrusted(juce::CharPointer_UTF8(text.c_str()), request).failed() ||
        request.getDynamicObject() == nullptr)
        request = juce::var();

    // The file is read before the lock is taken, so disk access does not block other callers.
    const auto token = currentToken();
    // An empty token accepts nobody. The request's token must be a JSON string: the number 1234 is
    // refused even if the file holds 1234.
    const auto accepted = request.getDynamicObject() != nullptr && token.isNotEmpty() && request["token"].isString() &&
                          request["token"].toString() == token;

    {
        std::lock_guard<std::mutex> hold(mutex);
        heardLog.push_back({request, size, senderPort, accepted, heardMs});

        // Without an object there is no id to answer.
        if (request.getDynamicObject() != nullptr)
        {
            auto reply = object();
            // The id goes back with the type it came with, so a numeric id stays a number.
            put(reply, "id", request["id"]);

            if (!accepted)
            {
                put(reply, "ok", false);
                put(reply, "error", "QuillmarchBridge refused the request: its token does not match live-bridge.json.");
            }
            else
            {
                juce::String error;
                // The operation changes the set whatever the plan says, so a request left
                // unanswered has still taken effect. Whether it worked is told by the error text
                // alone, and a reply carries either data or an error.
                const auto result = data(request["op"].toString(), request, error);
                put(reply, "ok", error.isEmpty());
                if (error.isEmpty())
                    put(reply, "data", result);
                else
                    put(reply, "error", error);
            }

            Plan answers = plan;
            if (!nextPlans.empty())
            {
                answers = std::move(nextPlans.front());
                nextPlans.pop_front();
            }

            const auto id = request["id"].toString();

            for (const auto& a : answers)
            {
                // Without the clone, an edit to one planned reply would show in those after it, as
                // they would share one object.
                auto sentReply = reply.clone(); // a copy of its own
                // The id is swapped before the edit runs, so the edit has the last word on it.
                if (a.otherId)
                    put(sentReply, "id", juce::Uuid().toString());
                if (a.edit)
                    a.edit(sentReply);

                // A replacement gets the request's own id and sets aside the reply built so far,
                // edits included. Corruption comes last and halves either text: 80 bytes become
                // 40.
                auto out = a.replacement ? a.replacement(id) : replyText(sentReply);
                if (a.corrupted)
                    out.resize(out.size() / 2);

                // The delay counts from the arrival of the request, not from the end of its
                // handling.
                Outgoing outgoing{heardMs + a.delayMs, std::move(out), a.otherPort, senderPort};
                // Inserts behind entries with the same due time, so replies with equal delays
                // leave in the order of the plan.
                const auto at = std::upper_bound(outbox.begin(), outbox.end(), outgoing.dueMs,
                                                 [](double due, const Outgoing& o) { return due < o.dueMs; });
                outbox.insert(at, std::move(outgoing));
            }
        }
    }

    // Wakes waitForRequests after the lock is released. The replies to the request are already
    // queued by then.
    changed.notify_all();
}

// Must be called with the mutex held, as hear does, because it reads and changes the set without
// locking. An operation refuses by filling the error, and the caller then ignores the result.
juce::var LiveScriptSimulator::data(const juce::String& op, const juce::var& request, juce::String& error)
{
    auto result = object();

    // Ids are compared as text. The pointer leads into the set and holds only until its list of
    // tracks changes.
    const auto findTrack = [&](const juce::var& id) -> LiveTrack*
    {
        for (auto& track : set.tracks)
            if (track.id == id.toString())
                return &track;
        return nullptr;
    };

    // Searches every track, since a request names a clip without its track.
    const auto findClip = [&](const juce::String& id) -> LiveClip*
    {
        for (auto& track : set.tracks)
            for (auto& clip : track.clips)
                if (clip.id == id)
                    return &clip;
        return nullptr;
    };

    // A request without an epoch compares as empty text and so does not match a set that has one.
    const auto epochMatches = [&] { return request["epoch"].toString() == set.epoch; };

    if (op == "tracks")
    {
        juce::Array<juce::var> tracks;
        for (int i = 0; i < static_cast<int>(set.tracks.size()); ++i)
        {
            const auto& track = set.tracks[static_cast<std::size_t>(i)];
            auto entry = object();
            put(entry, "id", track.id);
            put(entry, "name", track.name);
            put(entry, "index", i);
            put(entry, "monitoring", track.monitoring);
            put(entry, "armed", track.armed);
            put(entry, "input_type", track.inputType);
            put(entry, "input_channel", track.inputChannel);
            put(entry, "muted", track.muted);
            tracks.add(entry);
        }
        // Hands out the epoch that transport and drum_maps require. This operation checks none
        // itself, so a client can always recover by asking for the tracks again.
        put(result, "epoch", set.epoch);
        put(result, "host_track", set.hostTrack);
        put(result, "tracks", tracks);
        put(result, "transport", set.transport);
        put(result, "pattern_copy", set.patternCopy);
        put(result, "drum_maps", set.drumMaps);
        put(result, "track_routing", set.trackRouting);
        put(result, "cue_profiles", set.cueProfiles);
        return result;
    }

    if (op == "transport")
    {
        const auto action = request["action"].toString();
        // A time in milliseconds since 1970, measured against this machine's clock. A request
        // expiring in this very millisecond still passes; one without a number is refused.
        const auto expires = request["expires"];

        if (!epochMatches())
            error = epochChanged;
        else if (!(expires.isDouble() || expires.isInt() || expires.isInt64()) ||
                 static_cast<double>(expires) < static_cast<double>(juce::Time::currentTimeMillis()))
            error = "The transport request expired before it reached Live.";
        else if (action == "play")
            set.playing = true;
        else if (action == "stop")
            set.playing = false;
        else
            error = "Live transport actions are play and stop.";
        return result;
    }

    if (op == "read_cues")
    {
        auto* track = findTrack(request["track"]);
        if (track == nullptr)
        {
            error = trackMissing;
            return result;
        }

        // Sorts a copy, so the clips keep their order in the set.
        auto clips = track->clips;
        // Clips at the same position keep their order. Those without one sort as 0, which does no
        // harm because they never become cues.
        std::stable_sort(clips.begin(), clips.end(),
                         [](const auto& a, const auto& b) { return a.position.value_or(0) < b.position.value_or(0); });
        juce::Array<juce::var> cues;
        int skipped = 0;
        for (const auto& clip : clips)
        {
            // Tested before muting and position, so a clip without a program counts as skipped
            // even when muted. A clip that has a program but is muted or has no position is left
            // out uncounted.
            if (!clip.program)
            {
                ++skipped;
                continue;
            }
            if (clip.muted || !clip.position)
                continue;
            auto cue = object();
            put(cue, "program", *clip.program);
            put(cue, "position", *clip.position);
            put(cue, "name", clip.name);
            cues.add(cue);
        }
        put(result, "instrument", request["instrument"].toString());
        put(result, "cues", cues);
        put(result, "track", track->name);
        put(result, "skipped", skipped);
        return result;
    }

    if (op == "export_cues")
    {
        const auto instrument = request["instrument"].toString();
        const auto* cues = request["cues"].getArray();
        // An empty list of cues passes and exports a track without clips, with a count of 0.
        if (cues == nullptr || instrument.isEmpty())
        {
            error = "Cue export needs an instrument and a list of cues.";
            return result;
        }

        LiveTrack reference;
        // The id follows from the instrument, so a second export for the same instrument finds and
        // replaces the first.
        reference.id = "track-cues-" + instrument;
        reference.name = "Quillmarch cues (" + instrument + ")";
        reference.muted = true;

        for (const auto& cue : *cues)
        {
            const auto position = cue["position"];
            const auto program = cue["program"];
            // The program has to be a JSON integer, so 5.0 is refused, while a position may be
            // either kind of number. A missing name is allowed and becomes "Cue" below.
            if (cue["op"].toString() != "cue" || !(position.isDouble() || position.isInt()) || !program.isInt() ||
                static_cast<int>(program) < 0 || static_cast<int>(program) > 127 ||
                !(cue["name"].isString() || cue["name"].isVoid()))
            {
                error = "Cue export needs cues with a position and a program 0 to 127.";
                // The set has not been touched yet, so one bad cue leaves the earlier export in
                // place.
                return result;
            }
            LiveClip clip;
            // The offset of 100 keeps new ids apart from the example's clip-1 to clip-6: a counter
            // at 0 gives clip-101.
            clip.id = "clip-" + juce::String(++clipCounter + 100);
            clip.name = cue["name"].isString() ? cue["name"].toString() : juce::String("Cue");
            clip.position = static_cast<double>(position);
            clip.program = static_cast<int>(program);
            clip.snapshot = "s-" + clip.id;
            reference.clips.push_back(clip);
        }

        // The old track goes only after every cue has passed. The new one is added at the end, so
        // the indexes of other tracks can shift.
        set.tracks.erase(
            std::remove_if(set.tracks.begin(), set.tracks.end(), [&](const auto& t) { return t.id == reference.id; }),
            set.tracks.end());
        set.tracks.push_back(reference);
        put(result, "count", cues->size());
        put(result, "track", reference.name);
        return result;
    }

    if (op == "read_clip")
    {
        const auto* clip = findClip(set.selectedClip);
        // A selected clip that no longer exists is answered like no selection at all.
        if (set.selectedClip.isEmpty() || clip == nullptr)
            error = "Select a MIDI clip in Live first.";
        else
            result = clipData(*clip);
        return result;
    }

    if (op == "write_clip")
    {
        // The checks run from a lost clip through a stale snapshot to bad notes, and the first
        // that fails gives the message. Nothing is written unless all pass.
        auto* clip = findClip(request["clip"].toString());
        const auto notes = readNotes(request["notes"]);
        const auto duration = request["duration"];
        if (clip == nullptr)
            error = "The Live clip is gone. Read a Live clip again.";
        else if (request["snapshot"].toString() != clip->snapshot)
            error = "The Live clip changed since it was read. Read it again before replacing its notes.";
        else if (!notes || !(duration.isDouble() || duration.isInt()) || !(static_cast<double>(duration) > 0.0))
            error = badNotes;
        else
        {
            clip->notes = *notes;
            clip->duration = static_cast<double>(duration);
            // Each write makes a new snapshot, so repeating it with the old one is refused; the
            // reply carries the new one. With the counter at 4, clip-1 goes to s-clip-1-5.
            clip->snapshot = "s-" + clip->id + "-" + juce::String(++clipCounter);
            result = clipData(*clip);
        }
        return result;
    }

    if (op == "new_clip")
    {
        auto* track = findTrack(request["track"]);
        const auto notes = readNotes(request["notes"]);
        const auto duration = request["duration"];
        const auto position = request["position"];
        // The epoch is optional here: a request without one passes, but one that is given has to
        // match.
        if (request.getDynamicObject()->hasProperty("epoch") && !epochMatches())
            error = epochChanged;
        else if (track == nullptr)
            error = trackMissing;
        else if (!notes || !(duration.isDouble() || duration.isInt()) || !(static_cast<double>(duration) > 0.0))
            error = badNotes;
        else
        {
            LiveClip clip;
            // Writes and exports draw on the same counter, so the numbers of new clips can have
            // gaps.
            clip.id = "clip-" + juce::String(++clipCounter + 100);
            clip.name = request["name"].toString();
            clip.duration = static_cast<double>(duration);
            clip.notes = *notes;
            // Without a numeric position the clip is still created and simply has none.
            if (position.isDouble() || position.isInt())
                clip.position = static_cast<double>(position);
            clip.snapshot = "s-" + clip.id;
            track->clips.push_back(clip);
            result = clipData(clip);
        }
        return result;
    }

    if (op == "drum_maps")
    {
        if (!epochMatches())
        {
            error = epochChanged;
            return result;
        }

        // The named track's racks come first.
        std::vector<const LiveTrack*> order;
        // Two passes put the named track first and keep the order of the set otherwise. An unknown
        // track adds nothing in the first pass, leaving the plain order.
        for (const auto& track : set.tracks)
            if (track.id == request["track"].toString())
                order.push_back(&track);
        for (const auto& track : set.tracks)
            if (track.id != request["track"].toString())
                order.push_back(&track);

        juce::Array<juce::var> kits;
        // Makes one kit for each rack, not for each track: a track with two racks gives two kits
        // and one without racks gives none.
        for (const auto* track : order)
        {
            for (const auto& rack : track->racks)
            {
                auto kit = object();
                put(kit, "id", rack.id);
                put(kit, "name", rack.name);
                put(kit, "track", track->id);
                put(kit, "track_name", track->name);
                put(kit, "snapshot", rack.snapshot);
                put(kit, "input_type", track->inputType);
                put(kit, "monitoring", track->monitoring);
                put(kit, "armed", track->armed);
                juce::Array<juce::var> pads;
                for (const auto& pad : rack.pads)
                {
                    auto entry = object();
                    put(entry, "note", pad.note);
                    put(entry, "name", pad.name);
                    pads.add(entry);
                }
                put(kit, "pads", pads);
                kits.add(kit);
            }
        }
        put(result, "kits", kits);
        return result;
    }

    // A request without an operation ends here too, with an empty name in the message.
    error = "QuillmarchBridge does not know the operation \"" + op + "\". Install the updated bridge.";
    return result;
}

} // namespace kestrova::tamberlin::test
