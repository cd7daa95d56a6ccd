#pragma once

// An X server of one test process's own: an Xvfb with the screen every window test expects, on a
// display number the server chooses itself, which only clients holding its cookie may use.

#include <memory>
#include <string>

#include <sys/types.h>

namespace kestrova::tamberlin::test
{

class PrivateXServer
{
public:
    // Which of the server's extensions its clients get.
    enum class Extensions
    {
        all,
        // No MIT-SHM, as a display reached over the network or a nested server offers none: the
        // framework then puts each paint on the screen through the connection itself, and no
        // event tells it that a paint is done.
        withoutSharedMemory
    };

    // Starts the server and waits until it names its display. The server ends with this object,
    // and with the thread that made it when that ends first (a crash, or a kill on a time-out).
    // Throws std::runtime_error when no server comes up.
    explicit PrivateXServer(Extensions extensions = Extensions::all);
    ~PrivateXServer();

    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return displayName; }     // ":<number>"
    const std::string& authorityFile() const { return authority; } // for XAUTHORITY

private:
    void launch(const std::string& program, Extensions extensions);
    void stop();

    std::string folder;
    std::string authority;
    std::string log;
    std::string displayName;
    pid_t server = -1;
};

// When the environment asks for it (QUILLMARCH_OWN_DISPLAY=1, which tests/TestLabels.cmake gives
// the tests that use the display's shared state, or QUILLMARCH_OWN_DISPLAY=no-shared-memory for a
// server without MIT-SHM), starts a server and points DISPLAY and XAUTHORITY at it for this
// process and its children; otherwise returns nothing. Call at start-up, before anything connects
// to a display. Throws std::runtime_error when no server comes up.
std::unique_ptr<PrivateXServer> startOwnDisplayIfAsked();

} // namespace kestrova::tamberlin::test
