// The test processes' X error handler: a protocol error about another client's window, such as a
// window destroyed between two queries, is reported and the process goes on, as under a host.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace host_x_error_handler_test
{
namespace
{
// Xlib's own types, declared here: its header's macros clash with the test framework's names.
using Display = struct DisplayOfXlib;
using Window = unsigned long;

TEST(HostXErrorHandler, AQueryOfAWindowThatIsGoneDoesNotEndTheProcess)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    auto* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(library, "XOpenDisplay"));
    auto createWindow =
        reinterpret_cast<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                                    unsigned long)>(dlsym(library, "XCreateSimpleWindow"));
    auto defaultRoot = reinterpret_cast<Window (*)(Display*)>(dlsym(library, "XDefaultRootWindow"));
    auto destroyWindow = reinterpret_cast<int (*)(Display*, Window)>(dlsym(library, "XDestroyWindow"));
    auto queryTree = reinterpret_cast<int (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>(
        dlsym(library, "XQueryTree"));
    auto sync = reinterpret_cast<int (*)(Display*, int)>(dlsym(library, "XSync"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(library, "XCloseDisplay"));
    ASSERT_TRUE(openDisplay && createWindow && defaultRoot && destroyWindow && queryTree && sync && closeDisplay);

    // One client's window, destroyed by that client, then queried by another.
    auto* owner = openDisplay(nullptr);
    auto* asker = openDisplay(nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(asker, nullptr);
    const auto window = createWindow(owner, defaultRoot(owner), 0, 0, 10, 10, 0, 0, 0);
    sync(owner, 0);
    destroyWindow(owner, window);
    sync(owner, 0);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    EXPECT_EQ(queryTree(asker, window, &root, &parent, &children, &count), 0);
    sync(asker, 0);
    closeDisplay(asker);
    closeDisplay(owner);
    SUCCEED() << "the process is still running";
}
} // namespace

} // namespace host_x_error_handler_test
