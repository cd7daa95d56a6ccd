#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string_view>

namespace kestrova::tamberlin
{

// The plug-in's own version, as the About window and the support report show it.
inline constexpr const char* installedVersion = "0.7.21";

// What one update check found: the status text and whether a newer version is published.
struct UpdateResult
{
    juce::String message;
    bool downloadAvailable = false;
};

// Where the update check reads the maker's download page and how long it waits for it: the
// connection time-out, and the deadline of the whole request, after which a page that is still
// coming in is given up as unreachable.
struct UpdateCheckSettings
{
    juce::URL page;
    int connectionTimeoutMs = 6000;
    int requestDeadlineMs = 15000;

    // The build's download page (the CMake setting QUILLMARCH_DOWNLOAD_PAGE) and the shipped
    // time-outs.
    static UpdateCheckSettings shipped();
};

// Pages larger than this are refused unread.
inline constexpr std::size_t maxUpdatePageBytes = 262144;

// A version "X.Y.Z": exactly three parts of 1 to 9 decimal digits each. Any thread.
std::optional<std::array<int, 3>> parseVersion(std::string_view text);
std::optional<std::array<int, 3>> parseVersion(const juce::String& text);

// Compares the version that the page's download links ("/downloads/Quillmarch-X.Y.Z-macOS.zip"
// in an anchor's href) publish with the installed one. The page is scanned once, front to back,
// by a scanner of ours; its bytes, all of them, need not be valid UTF-8. Any thread.
UpdateResult checkPublishedVersion(std::string_view page, const juce::String& installed);

// The worker thread that reads the download page once per start and keeps the result until the
// message thread takes it. It never calls anything back: the About window polls it. Destroying it
// cancels a read in progress and waits for the thread to end.
class UpdateCheck : private juce::Thread
{
public:
    explicit UpdateCheck(UpdateCheckSettings settings);
    ~UpdateCheck() override;

    // Drops a result that was never taken and starts one page read; false when a read is still
    // running or the thread could not be started.
    bool start();

    bool isRunning() const;

    // The finished read's result, once; nothing while none is waiting.
    std::optional<UpdateResult> takeResult();

private:
    void run() override;
    std::optional<std::string> readPage();

    const UpdateCheckSettings settings;
    juce::CriticalSection streamLock;
    juce::WebInputStream* stream = nullptr; // guarded by streamLock
    juce::CriticalSection resultLock;
    std::optional<UpdateResult> result; // guarded by resultLock

    JUCE_DECLARE_NON_COPYABLE(UpdateCheck)
};

} // namespace kestrova::tamberlin
