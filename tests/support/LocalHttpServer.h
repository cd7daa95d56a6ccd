#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::tamberlin::test
{

// A small HTTP/1.1 server of the test's own on 127.0.0.1 (a free port chosen by the system). It
// answers each request with the reply scripted for its path, one connection at a time, and
// stops when it is destroyed. Nothing in it reaches past the loopback.
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::vector<std::string> headers; // extra header lines, without CR LF
        bool announceLength = true;       // send Content-Length (else the body ends at close)
        long long announcedLength = -1;   // the Content-Length to send, -1 for the body's size
        bool hold = false;                // send nothing until the client hangs up or release()
        int bytesPerSecond = 0;           // above 0: the body goes out at this rate, a tenth each 100 ms

        Reply unannounced() const;
        Reply announcing(long long length) const;
        Reply held() const;
        Reply trickled(int bytesPerSecond) const;
        Reply withHeader(std::string header) const;
    };

    static Reply reply(int status, std::string body);

    LocalHttpServer();
    ~LocalHttpServer();

    void serve(const std::string& path, Reply reply);

    // "http://127.0.0.1:<port>" followed by the path.
    std::string address(const std::string& path) const;

    // Lets every held reply go out as scripted.
    void release() { released = true; }

    int requestCount() const { return requests.load(); }
    // The number of connections held open right now by hold replies.
    int heldConnections() const { return held.load(); }
    // The number of trickled replies still sending, and the body bytes they sent so far.
    int tricklingConnections() const { return trickling.load(); }
    std::size_t trickledBytes() const { return trickledSoFar.load(); }
    // The header block of the latest request.
    std::string lastRequest() const;

private:
    void acceptLoop();
    void answer(int connection);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};
    std::atomic<int> requests{0};
    std::atomic<int> held{0};
    std::atomic<int> trickling{0};
    std::atomic<std::size_t> trickledSoFar{0};
    mutable std::mutex lock;
    std::map<std::string, Reply> replies;
    std::string latest;
    std::thread thread;
};

} // namespace kestrova::tamberlin::test
