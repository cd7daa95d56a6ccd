/*
 * Serves canned HTTP replies on the loopback interface, chosen by request path, with deliberate
 * misbehaviour such as a false length, a stalled answer or a slow body. One background thread
 * accepts a connection, reads the request head, looks up a copy of the reply under the lock, sends
 * it and closes. Connections are thus handled strictly one at a time, and a held or trickled reply
 * keeps the next client waiting. The waiting loops poll or sleep briefly and test the stop flag,
 * which the destructor sets before joining.
 */
#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace kestrova::tamberlin::test
{
namespace
{
// Waits up to 50 ms for the socket to be readable; false on time-out.
bool readable(int socket)
{
    pollfd entry{socket, POLLIN, 0};
    // A hang-up or socket error also counts as readable; the recv() that follows tells it apart
    // from data.
    return ::poll(&entry, 1, 50) > 0;
}

// False when the client went away.
bool sendAll(int socket, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // The kernel may accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // closed connection into an error return instead of a SIGPIPE that would end the process.
        const auto n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string reasonFor(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}
} // namespace

LocalHttpServer::Reply LocalHttpServer::reply(int status, std::string body)
{
    Reply made;
    made.status = status;
    made.body = std::move(body);
    return made;
}

// Like the other modifiers, works on a copy, so calls can be chained and the original reply
// reused. Without a length the client recognises the end of the body by the closed connection.
LocalHttpServer::Reply LocalHttpServer::Reply::unannounced() const
{
    auto changed = *this;
    changed.announceLength = false;
    return changed;
}

// The length need not match the body: announcing 100 for a 5-byte body makes the client expect 95
// bytes that never come. A negative value announces the real size.
LocalHttpServer::Reply LocalHttpServer::Reply::announcing(long long length) const
{
    auto changed = *this;
    changed.announcedLength = length;
    return changed;
}

LocalHttpServer::Reply LocalHttpServer::Reply::held() const
{
    auto changed = *this;
    changed.hold = true;
    return changed;
}

// A rate of zero or less sends the body in one go.
LocalHttpServer::Reply LocalHttpServer::Reply::trickled(int rate) const
{
    auto changed = *this;
    changed.bytesPerSecond = rate;
    return changed;
}

LocalHttpServer::Reply LocalHttpServer::Reply::withHeader(std::string header) const
{
    auto changed = *this;
    changed.headers.push_back(std::move(header));
    return changed;
}

LocalHttpServer::LocalHttpServer()
{
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        throw std::runtime_error("Cannot open the test server's socket.");
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = 0;
    socklen_t size = sizeof(where);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size) != 0)
    {
        ::close(listener);
        throw std::runtime_error("Cannot listen on 127.0.0.1 for the test server.");
    }
    // Port 0 let the system pick a free one, and getsockname() has just reported which, in network
    // byte order.
    port = ntohs(where.sin_port);
    thread = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    // The thread uses the listening socket until it ends, so the socket is closed only after the
    // join.
    thread.join();
    ::close(listener);
}

void LocalHttpServer::serve(const std::string& path, Reply reply)
{
    const std::lock_guard<std::mutex> guard(lock);
    // Replaces an earlier reply for the path. The match is exact and includes any query, so "/a"
    // does not answer "/a?x=1".
    replies[path] = std::move(reply);
}

std::string LocalHttpServer::address(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string LocalHttpServer::lastRequest() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return latest;
}

void LocalHttpServer::acceptLoop()
{
    while (!stopping)
    {
        if (!readable(listener))
            continue;
        const auto connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void LocalHttpServer::answer(int connection)
{
    std::string request;
    char chunk[2048];
    // Reads up to the blank line that ends the head, giving up at 64 KiB. A request body is not
    // waited for.
    while (!stopping && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
    {
        if (!readable(connection))
            continue;
        const auto n = ::recv(connection, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return;
        request.append(chunk, static_cast<std::size_t>(n));
    }
    const auto firstSpace = request.find(' ');
    const auto secondSpace = request.find(' ', firstSpace + 1);
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the two characters from 4, "/a".
    // Without two spaces the path is empty.
    const auto path = firstSpace == std::string::npos || secondSpace == std::string::npos
                          ? std::string()
                          : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);

    Reply reply;
    {
        const std::lock_guard<std::mutex> guard(lock);
        latest = request.substr(0, request.find("\r\n\r\n"));
        const auto found = replies.find(path);
        reply = found != replies.end() ? found->second : LocalHttpServer::reply(404, "not here");
    }
    ++requests;

    if (reply.hold)
    {
        ++held;
        bool hungUp = false;
        // Each pass waits up to 50 ms in readable(), so the loop does not spin. Bytes the client
        // sends meanwhile are discarded; only end of stream or an error counts as hanging up.
        while (!stopping && !released && !hungUp)
            hungUp = readable(connection) && ::recv(connection, chunk, sizeof(chunk), 0) <= 0;
        --held;
        if (hungUp || stopping)
            return; // the client gave up or was cancelled
    }

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonFor(reply.status) + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
    if (reply.announceLength)
        head += "Content-Length: " +
                std::to_string(reply.announcedLength >= 0 ? reply.announcedLength
                                                          : static_cast<long long>(reply.body.size())) +
                "\r\n";
    for (const auto& header : reply.headers)
        head += header + "\r\n";
    if (!sendAll(connection, head + "\r\n"))
        return;
    if (reply.bytesPerSecond <= 0)
    {
        sendAll(connection, reply.body);
        return;
    }

    // A tenth of the rate each 100 ms, until the body is out, the client hangs up or the server
    // stops.
    ++trickling;
    // A rate of 1000 gives pieces of 100 bytes. The minimum of one byte keeps the loop advancing
    // for rates below 10, which then run at about 10 bytes a second.
    const auto piece = static_cast<std::size_t>(std::max(1, reply.bytesPerSecond / 10));
    for (std::size_t sent = 0; sent < reply.body.size() && !stopping;)
    {
        const auto part = reply.body.substr(sent, piece);
        if (!sendAll(connection, part))
            break;
        sent += part.size();
        trickledSoFar += part.size();
        // No pause after the last piece, so the connection closes as soon as the body is out.
        if (sent < reply.body.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    --trickling;
}

} // namespace kestrova::tamberlin::test
