#include "ui/help/UpdateCheck.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef QUILLMARCH_DOWNLOAD_PAGE
#error "The build sets QUILLMARCH_DOWNLOAD_PAGE, the address of the maker's download page."
#endif

namespace kestrova::tamberlin
{
namespace
{
const juce::String unreachable = "Couldn't reach the update page. Try again.";
const juce::String undetermined = "Couldn't determine the published version.";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordCharacter(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// Reads one href attribute at `at`, the blank in front of "href": blanks around "=", a quote,
// the download path with its three-part version, a quote. On success `at` moves past the closing
// quote and the version is returned.
std::optional<std::string_view> downloadHrefAt(std::string_view page, std::size_t& at)
{
    auto i = at + 1;
    const auto take = [&](std::string_view literal)
    {
        if (page.substr(i, literal.size()) != literal)
            return false;
        i += literal.size();
        return true;
    };
    const auto skipBlanks = [&]
    {
        while (i < page.size() && isBlank(page[i]))
            ++i;
    };
    const auto takeDigits = [&]
    {
        const auto first = i;
        while (i < page.size() && isDigit(page[i]))
            ++i;
        return i > first;
    };

    if (!take("href"))
        return std::nullopt;
    skipBlanks();
    if (!take("="))
        return std::nullopt;
    skipBlanks();
    if (i >= page.size() || !isQuote(page[i]))
        return std::nullopt;
    ++i;
    if (!take("/downloads/Quillmarch-"))
        return std::nullopt;
    const auto versionStart = i;
    if (!takeDigits() || !take(".") || !takeDigits() || !take(".") || !takeDigits())
        return std::nullopt;
    const auto version = page.substr(versionStart, i - versionStart);
    if (!take("-macOS.zip") || i >= page.size() || !isQuote(page[i]))
        return std::nullopt;
    at = i + 1;
    return version;
}

// The versions of every anchor tag whose href is a download link, in page order. An anchor is
// "<a" followed by a character that cannot continue a word; its attributes run to the next ">".
// A tag without a download link is passed over whole, so every byte is looked at a bounded
// number of times.
std::vector<std::string_view> downloadLinkVersions(std::string_view page)
{
    std::vector<std::string_view> versions;
    std::size_t from = 0;
    while (from < page.size())
    {
        const auto tag = page.find("<a", from);
        if (tag == std::string_view::npos)
            break;
        const auto attributes = tag + 2;
        if (attributes < page.size() && isWordCharacter(page[attributes]))
        {
            from = tag + 1;
            continue;
        }
        auto end = page.find('>', attributes);
        if (end == std::string_view::npos)
            end = page.size();

        from = end;
        for (auto at = attributes; at < end; ++at)
        {
            if (!isBlank(page[at]))
                continue;
            auto after = at;
            if (const auto version = downloadHrefAt(page, after))
            {
                versions.push_back(*version);
                from = after;
                break;
            }
        }
    }
    return versions;
}

// Gives up a request that is still running when its time is up: a thread of its own waits for
// the request to end and, failing that, calls `expire` once from that thread.
class RequestDeadline : private juce::Thread
{
public:
    RequestDeadline(int milliseconds, std::function<void()> expireToUse)
        : juce::Thread("Quillmarch update deadline"), limitMs(milliseconds), expire(std::move(expireToUse))
    {
        started = startThread();
    }

    // Ends the wait; an expiry under way finishes first.
    ~RequestDeadline() override
    {
        finished.signal();
        stopThread(-1);
    }

    // False when the waiting thread could not be started: the request then has no deadline.
    bool isArmed() const { return started; }
    bool hasExpired() const { return expired.load(); }

private:
    void run() override
    {
        if (finished.wait(limitMs))
            return;
        expired = true;
        expire();
    }

    const int limitMs;
    const std::function<void()> expire;
    juce::WaitableEvent finished;
    std::atomic<bool> expired{false};
    bool started = false;
};
} // namespace

UpdateCheckSettings UpdateCheckSettings::shipped()
{
    return {juce::URL(QUILLMARCH_DOWNLOAD_PAGE), 6000, 15000};
}

std::optional<std::array<int, 3>> parseVersion(std::string_view text)
{
    std::array<int, 3> parts{};
    std::size_t part = 0;
    std::size_t start = 0;
    while (true)
    {
        const auto dot = text.find('.', start);
        const auto piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Nine digits always fit an int; a longer part is refused rather than wrapped.
        if (part >= parts.size() || piece.empty() || piece.size() > 9)
            return std::nullopt;
        int value = 0;
        for (const auto c : piece)
        {
            if (!isDigit(c))
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        parts[part++] = value;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (part != parts.size())
        return std::nullopt;
    return parts;
}

std::optional<std::array<int, 3>> parseVersion(const juce::String& text)
{
    // Every byte the text holds: getNumBytesAsUTF8 counts an overlong sequence as the shorter
    // one it stands for, and would leave the text's last bytes unread.
    return parseVersion(std::string_view(text.toRawUTF8()));
}

UpdateResult checkPublishedVersion(std::string_view page, const juce::String& installed)
{
    const auto versions = downloadLinkVersions(page);
    for (const auto& version : versions)
        if (version != versions.front())
            return {undetermined, false};

    const auto ours = parseVersion(installed);
    const auto published = versions.empty() ? std::nullopt : parseVersion(versions.front());
    if (!ours || !published)
        return {undetermined, false};

    const auto text = juce::String(std::string(versions.front()));
    if (*published > *ours)
        return {"Version " + text + " is available.", true};
    if (*published < *ours)
        return {"Your version is newer than the public download (" + text + ").", false};
    return {"You're up to date.", false};
}

UpdateCheck::UpdateCheck(UpdateCheckSettings settingsToUse)
    : juce::Thread("Quillmarch update check"), settings(std::move(settingsToUse))
{
}

UpdateCheck::~UpdateCheck()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock lock(streamLock);
        if (stream != nullptr)
            stream->cancel();
    }
    stopThread(-1);
}

bool UpdateCheck::start()
{
    if (isThreadRunning())
        return false;
    {
        const juce::ScopedLock lock(resultLock);
        result.reset();
    }
    return startThread();
}

bool UpdateCheck::isRunning() const
{
    return isThreadRunning();
}

std::optional<UpdateResult> UpdateCheck::takeResult()
{
    const juce::ScopedLock lock(resultLock);
    auto taken = std::move(result);
    result.reset();
    return taken;
}

void UpdateCheck::run()
{
    const auto page = readPage();
    if (threadShouldExit())
        return;
    auto found =
        page ? checkPublishedVersion(std::string_view(*page), installedVersion) : UpdateResult{unreachable, false};
    const juce::ScopedLock lock(resultLock);
    result = std::move(found);
}

// Worker thread. One GET of the page, no redirect followed; nothing when the read fails, is
// refused, is cancelled or is still running at the request's deadline.
std::optional<std::string> UpdateCheck::readPage()
{
    auto reader = std::make_unique<juce::WebInputStream>(settings.page, false);
    reader->withExtraHeaders("Accept: text/html\r\nCache-Control: no-cache\r\n")
        .withConnectionTimeout(settings.connectionTimeoutMs)
        .withNumRedirectsToFollow(0);
    {
        const juce::ScopedLock lock(streamLock);
        if (threadShouldExit())
            return std::nullopt;
        stream = reader.get();
    }
    // The deadline cancels the stream, which ends a connect or a read that is waiting for bytes.
    auto deadline = std::make_unique<RequestDeadline>(settings.requestDeadlineMs,
                                                      [this]
                                                      {
                                                          const juce::ScopedLock lock(streamLock);
                                                          if (stream != nullptr)
                                                              stream->cancel();
                                                      });
    const auto release = [this, &reader, &deadline]
    {
        // The deadline's thread may be waiting for the stream's lock: it ends before the lock is
        // taken here.
        deadline.reset();
        const juce::ScopedLock lock(streamLock);
        stream = nullptr;
        reader.reset();
    };

    std::optional<std::string> page;
    if (deadline->isArmed() && reader->connect(nullptr) && reader->getStatusCode() == 200)
    {
        const auto announced = reader->getTotalLength();
        if (announced <= static_cast<juce::int64>(maxUpdatePageBytes))
        {
            std::string buffer;
            bool tooLarge = false;
            char chunk[4096];
            while (!threadShouldExit() && !reader->isExhausted())
            {
                const auto got = reader->read(chunk, static_cast<int>(sizeof(chunk)));
                if (got <= 0)
                    break;
                if (buffer.size() + static_cast<std::size_t>(got) > maxUpdatePageBytes)
                {
                    tooLarge = true;
                    break;
                }
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            const bool complete = announced < 0 || static_cast<juce::int64>(buffer.size()) == announced;
            if (!tooLarge && !threadShouldExit() && !deadline->hasExpired() && !reader->isError() && !buffer.empty() &&
                complete)
                page = std::move(buffer);
        }
    }
    release();
    return page;
}

} // namespace kestrova::tamberlin
