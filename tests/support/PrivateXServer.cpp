#include "tests/support/PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kestrova::tamberlin::test
{
namespace
{
using Clock = std::chrono::steady_clock;

// Xvfb names its display in a fraction of a second; a machine loaded by other tests may take
// several.
constexpr auto startTime = std::chrono::seconds(30);
constexpr auto stopTime = std::chrono::seconds(10);

const char* const needsServer = "The test needs an X server of its own, but ";

std::string findOnPath(const std::string& program)
{
    const auto* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
    {
        const auto candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::runtime_error(std::string(needsServer) + program + " is not installed (the xvfb package has it).");
}

std::string makePrivateFolder()
{
    const auto* temporary = std::getenv("TMPDIR");
    auto pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/quillmarch-x-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(std::string(needsServer) + "no folder could be made for it: " + std::strerror(errno) +
                                 ".");
    return pattern;
}

// One MIT-MAGIC-COOKIE-1 entry with a random cookie. Its family is FamilyWild and its display
// number empty, so that Xlib uses it for whatever number the server chooses; the server itself
// takes every cookie in its file whatever the entry names. The file lies in a folder only its
// user may enter.
void writeAuthority(const std::string& file)
{
    std::array<char, 16> cookie{};
    if (::getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size()))
        throw std::runtime_error(std::string(needsServer) + "no cookie could be made for it.");
    std::string entry = "\xff\xff"; // FamilyWild
    const auto field = [&entry](const char* bytes, std::size_t size)
    {
        entry.push_back(static_cast<char>(size >> 8));
        entry.push_back(static_cast<char>(size & 0xff));
        entry.append(bytes, size);
    };
    const std::string protocol = "MIT-MAGIC-COOKIE-1";
    field("", 0); // address
    field("", 0); // display number
    field(protocol.data(), protocol.size());
    field(cookie.data(), cookie.size());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << entry;
    if (!out.flush())
        throw std::runtime_error(std::string(needsServer) + "its cookie could not be written to " + file + ".");
}

// Waits for the process to end, up to the time; false when it did not or cannot be watched.
bool endsWithin(pid_t process, std::chrono::milliseconds time)
{
    const auto watch = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    if (watch < 0)
        return false;
    pollfd ended{watch, POLLIN, 0};
    int ready = 0;
    const auto deadline = Clock::now() + time;
    do
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    ::close(watch);
    return ready > 0;
}

// The line the server writes on the descriptor once it accepts clients, or nothing when it ended
// first or did not write it in time (timedOut tells which).
std::optional<std::string> readLine(int descriptor, bool& timedOut)
{
    std::string text;
    const auto deadline = Clock::now() + startTime;
    timedOut = false;
    while (text.find('\n') == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            return std::nullopt;
        }
        pollfd readable{descriptor, POLLIN, 0};
        const auto ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready <= 0)
            continue;
        std::array<char, 32> bytes{};
        const auto count = ::read(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        text.append(bytes.data(), static_cast<std::size_t>(count));
    }
    return text.substr(0, text.find('\n'));
}

std::string contentsOf(const std::string& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

PrivateXServer::PrivateXServer(Extensions extensions)
{
    const auto program = findOnPath("Xvfb");
    folder = makePrivateFolder();
    authority = folder + "/authority";
    log = folder + "/server.log";
    try
    {
        writeAuthority(authority);
        launch(program, extensions);
    }
    catch (...)
    {
        stop();
        throw;
    }
}

PrivateXServer::~PrivateXServer()
{
    stop();
}

void PrivateXServer::launch(const std::string& program, Extensions extensions)
{
    std::array<int, 2> pipeEnds{};
    if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0)
        throw std::runtime_error(std::string(needsServer) + "no pipe could be made to hear from it.");
    const auto output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const auto input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    // A local socket only; access for the holders of its cookie, as xvfb-run sets up; no reset
    // when the last client leaves (the atoms interned at start-up must stay); the window tests'
    // screen. Everything the child needs is made before it exists: between fork and exec it may
    // only make calls that are safe in a copy of a process with other threads.
    std::vector<std::string> words{program,     "-displayfd",  std::to_string(pipeEnds[1]),
                                   "-nolisten", "tcp",         "-noreset",
                                   "-auth",     authority,     "-screen",
                                   "0",         "1280x1024x24"};
    if (extensions == Extensions::withoutSharedMemory)
        words.insert(words.end(), {"-extension", "MIT-SHM"});
    std::vector<char*> arguments;
    for (auto& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    const auto parent = ::getpid();

    server = ::fork();
    if (server == 0)
    {
        // The server gets SIGTERM, on which it removes its socket and lock file, when the thread
        // that started it ends, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (input >= 0)
            ::dup2(input, 0);
        if (output >= 0)
        {
            ::dup2(output, 1);
            ::dup2(output, 2);
        }
        ::fcntl(pipeEnds[1], F_SETFD, 0);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    for (const auto descriptor : {pipeEnds[1], output, input})
        if (descriptor >= 0)
            ::close(descriptor);
    if (server < 0)
    {
        ::close(pipeEnds[0]);
        throw std::runtime_error(std::string(needsServer) + "no process could be started for it.");
    }

    bool timedOut = false;
    const auto line = readLine(pipeEnds[0], timedOut);
    ::close(pipeEnds[0]);
    if (line && !line->empty() && line->find_first_not_of("0123456789") == std::string::npos)
    {
        displayName = ":" + *line;
        ::unlink(log.c_str()); // kept only to explain a server that does not come up
        return;
    }
    std::string reason;
    if (timedOut)
        reason = "Xvfb did not name its display within " + std::to_string(startTime.count()) + " s.";
    else
    {
        int status = 0;
        while (::waitpid(server, &status, 0) < 0 && errno == EINTR)
        {
        }
        server = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            reason = "Xvfb could not be run.";
        else if (WIFEXITED(status))
            reason = "Xvfb ended with status " + std::to_string(WEXITSTATUS(status)) + " before it named its display.";
        else if (WIFSIGNALED(status))
            reason = "Xvfb ended on signal " + std::to_string(WTERMSIG(status)) + " before it named its display.";
        else
            reason = "Xvfb named no display: '" + line.value_or("") + "'.";
    }
    throw std::runtime_error(std::string(needsServer) + reason + " Its output:\n" + contentsOf(log));
}

void PrivateXServer::stop()
{
    if (server > 0)
    {
        ::kill(server, SIGTERM);
        if (!endsWithin(server, stopTime))
            ::kill(server, SIGKILL);
        while (::waitpid(server, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        server = -1;
    }
    for (const auto& file : {authority, log})
        if (!file.empty())
            ::unlink(file.c_str());
    if (!folder.empty())
        ::rmdir(folder.c_str());
}

std::unique_ptr<PrivateXServer> startOwnDisplayIfAsked()
{
    const auto* asked = std::getenv("QUILLMARCH_OWN_DISPLAY");
    if (asked == nullptr)
        return nullptr;
    const std::string value(asked);
    if (value != "1" && value != "no-shared-memory")
        return nullptr;
    auto server = std::make_unique<PrivateXServer>(value == "1" ? PrivateXServer::Extensions::all
                                                                : PrivateXServer::Extensions::withoutSharedMemory);
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("XAUTHORITY", server->authorityFile().c_str(), 1);
    // The processes this one starts (the headless host with a bundle's window, a death test's
    // child) use its server rather than start one each.
    ::unsetenv("QUILLMARCH_OWN_DISPLAY");
    return server;
}

} // namespace kestrova::tamberlin::test
