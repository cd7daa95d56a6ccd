// The X server a window test gets for itself: only a client with its cookie may use it, it has
// the screen the window tests expect, and it ends with its object or with the process that
// started it, so that no server outlives a test however the test ends.

#include "tests/support/PrivateXServer.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin::test::private_x_server_test
{
namespace
{
// Xlib's own types, declared here: its header's macros clash with the test framework's names.
using Display = struct DisplayOfXlib;

struct ScreenSeen
{
    int width = 0;
    int height = 0;
    int depth = 0;
    bool sharedMemory = false; // the MIT-SHM extension
};

// Connects to the display with the cookies in the authority file; nothing when the server
// refuses or is not there.
std::optional<ScreenSeen> connect(const std::string& display, const std::string& authorityFile)
{
    auto* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error("Xlib could not be loaded.");
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(library, "XOpenDisplay"));
    auto defaultScreen = reinterpret_cast<int (*)(Display*)>(dlsym(library, "XDefaultScreen"));
    auto width = reinterpret_cast<int (*)(Display*, int)>(dlsym(library, "XDisplayWidth"));
    auto height = reinterpret_cast<int (*)(Display*, int)>(dlsym(library, "XDisplayHeight"));
    auto depth = reinterpret_cast<int (*)(Display*, int)>(dlsym(library, "XDefaultDepth"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(library, "XCloseDisplay"));
    auto queryExtension =
        reinterpret_cast<int (*)(Display*, const char*, int*, int*, int*)>(dlsym(library, "XQueryExtension"));
    if (!(openDisplay && defaultScreen && width && height && depth && closeDisplay && queryExtension))
        throw std::runtime_error("Xlib lacks a function the test uses.");

    const ScopedVariable authority("XAUTHORITY", authorityFile.c_str());
    auto* connection = openDisplay(display.c_str());
    if (connection == nullptr)
        return std::nullopt;
    const auto screen = defaultScreen(connection);
    int opcode = 0, event = 0, error = 0;
    const ScreenSeen seen{width(connection, screen), height(connection, screen), depth(connection, screen),
                          queryExtension(connection, "MIT-SHM", &opcode, &event, &error) != 0};
    closeDisplay(connection);
    return seen;
}

class PrivateXServerTest : public testing::Test
{
protected:
    ~PrivateXServerTest() override { folder.deleteRecursively(); }

    std::string fileInFolder(const char* name) const
    {
        return folder.getChildFile(name).getFullPathName().toStdString();
    }

    juce::File folder = uniqueTemporaryFolder("private-x-server");
};

TEST_F(PrivateXServerTest, OnlyAClientWithItsCookieUsesItsScreen)
{
    const PrivateXServer server;
    EXPECT_TRUE(juce::String(server.display()).matchesWildcard(":*", false)) << server.display();

    const auto seen = connect(server.display(), server.authorityFile());
    ASSERT_TRUE(seen.has_value()) << "a client with the cookie was refused";
    EXPECT_EQ(seen->width, 1280);
    EXPECT_EQ(seen->height, 1024);
    EXPECT_EQ(seen->depth, 24);

    const auto noCookies = fileInFolder("empty");
    std::ofstream{noCookies};
    EXPECT_FALSE(connect(server.display(), noCookies).has_value()) << "a client without the cookie was let in";
}

TEST_F(PrivateXServerTest, EndsWithItsObjectAndLeavesNoFiles)
{
    std::string display;
    std::string authority;
    const auto cookie = fileInFolder("cookie");
    {
        const PrivateXServer server;
        display = server.display();
        authority = server.authorityFile();
        std::ofstream{cookie} << std::ifstream{authority}.rdbuf();
        ASSERT_TRUE(connect(display, cookie).has_value());
    }
    // The object reaps the server before it returns.
    EXPECT_FALSE(connect(display, cookie).has_value()) << display << " still answers";
    EXPECT_FALSE(juce::File(authority).getParentDirectory().exists());
}

// CTest ends a test that runs out of time with SIGKILL, which runs no destructor.
TEST_F(PrivateXServerTest, EndsWhenTheProcessThatStartedItIsKilled)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes to the parent's file
    const auto report = fileInFolder("report");
    EXPECT_EXIT(
        {
            const PrivateXServer server;
            std::ofstream{report} << server.display() << '\n' << server.authorityFile() << '\n';
            ::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    std::ifstream in(report);
    std::string display;
    std::string authority;
    ASSERT_TRUE(std::getline(in, display) && std::getline(in, authority)) << "the child reported no server";
    EXPECT_TRUE(pumpUntil([&] { return !connect(display, authority).has_value(); }, 10000))
        << display << " still answers after the process that started it was killed";
    juce::File(authority).getParentDirectory().deleteRecursively(); // a killed process leaves its folder
}

// The test's processes, the headless host among them, find the server through the environment.
TEST_F(PrivateXServerTest, AskedForItPointsTheEnvironmentAtIt)
{
    const ScopedVariable display("DISPLAY", std::getenv("DISPLAY"));
    const ScopedVariable authority("XAUTHORITY", std::getenv("XAUTHORITY"));
    const ScopedVariable asked("QUILLMARCH_OWN_DISPLAY", "1");
    const auto server = startOwnDisplayIfAsked();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(std::getenv("QUILLMARCH_OWN_DISPLAY"), nullptr) << "a child test process would start one more";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ASSERT_NE(std::getenv("XAUTHORITY"), nullptr);
    EXPECT_EQ(std::getenv("DISPLAY"), server->display());
    EXPECT_TRUE(connect(std::getenv("DISPLAY"), std::getenv("XAUTHORITY")).has_value());
}

// A server asked for without shared memory offers no MIT-SHM, as a remote display does; the others
// offer it.
TEST_F(PrivateXServerTest, OffersSharedMemoryUnlessAskedNotTo)
{
    const struct
    {
        PrivateXServer::Extensions extensions;
        bool sharedMemory;
    } cases[] = {{PrivateXServer::Extensions::all, true}, {PrivateXServer::Extensions::withoutSharedMemory, false}};
    for (const auto& c : cases)
    {
        const PrivateXServer server(c.extensions);
        const auto seen = connect(server.display(), server.authorityFile());
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->sharedMemory, c.sharedMemory);
        EXPECT_EQ(seen->width, 1280) << "the window tests' screen either way";
    }
    const ScopedVariable display("DISPLAY", std::getenv("DISPLAY"));
    const ScopedVariable authority("XAUTHORITY", std::getenv("XAUTHORITY"));
    const ScopedVariable asked("QUILLMARCH_OWN_DISPLAY", "no-shared-memory");
    const auto server = startOwnDisplayIfAsked();
    ASSERT_NE(server, nullptr);
    const auto seen = connect(std::getenv("DISPLAY"), std::getenv("XAUTHORITY"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->sharedMemory) << "the environment's server";
}

} // namespace
} // namespace kestrova::tamberlin::test::private_x_server_test
