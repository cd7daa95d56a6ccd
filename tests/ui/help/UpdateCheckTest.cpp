// The update check: versions read and compared as numbers, the download links found by the
// page scanner, and the page read through the real curl-backed client from a server of the
// test's own on 127.0.0.1 (newer, older, equal and malformed links, a refused size, a short
// body, a slow reply, error statuses and a redirect), cancelled when its owner goes.

#include "ui/help/UpdateCheck.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrova::tamberlin::test::update_check_test
{
namespace
{
using Parts = std::optional<std::array<int, 3>>;

// The attributes go in directly after "<a", so a caller that passes some must start them with a
// blank. Two page cases cut the front off this text, "<a" with substr(2) and "<a " with substr(3),
// to splice the href into a tag of their own; a change to how the anchor begins breaks them.
std::string link(const std::string& version, const std::string& attributes = "")
{
    return "<a" + attributes + " href=\"/downloads/Quillmarch-" + version + "-macOS.zip\">Download</a>";
}

// A page whose bytes are not all UTF-8: overlong forms of "/" before the link, which a count of
// the characters they stand for would take for half their size.
std::string overlongBeforeLink()
{
    // Forty overlong pairs are 80 bytes but 40 characters. A reader that took the character count
    // as the length would stop 40 bytes before the end, which is just in front of
    // "Quillmarch-0.8.0-macOS.zip" in the link, and would report no version.
    std::string page = "<p>";
    for (int i = 0; i < 40; ++i)
        page += "\xC0\xAF";
    return page + "</p>" + link("0.8.0");
}

// The two failures are kept apart: this text stands for a page that could not be read in full and
// accepted, the next one for a page that was read but names no single usable version, or for an
// installed version that does not read.
const juce::String unreachable = "Couldn't reach the update page. Try again.";
const juce::String undetermined = "Couldn't determine the published version.";

// One whole check from start to result. The fallback text "no result" equals none of the expected
// messages, so a check that does not finish in the wait also fails the caller's comparison instead
// of passing by chance.
UpdateResult readThrough(LocalHttpServer& server, const std::string& path, int timeoutMs = 6000)
{
    UpdateCheck check({juce::URL(server.address(path)), timeoutMs});
    EXPECT_TRUE(check.start());
    std::optional<UpdateResult> result;
    // A result is handed over once, so the condition has to store it in the same call that tests
    // it; asking again after the wait would find nothing. The wait of 20000 exceeds the default
    // time-out of 6000, which lets the check's own time-out end a stuck read first.
    EXPECT_TRUE(pumpUntil([&] { return (result = check.takeResult()).has_value(); }, 20000)) << path;
    return result.value_or(UpdateResult{"no result", false});
}
} // namespace

// A version is exactly three runs of decimal digits joined by dots, with no sign, blank or missing
// part. Leading zeros are accepted and carry no weight, so "007.0.1" reads as 7, 0, 1.
TEST(UpdateVersion, ReadsThreeDecimalParts)
{
    struct Case
    {
        const char* text;
        Parts parts;
    };
    // 2147483648 is one more than the largest 32-bit int. 4294967297 is 2^32 + 1 and would wrap to
    // 1, so without the range check it would pass for the plausible version 1.0.0.
    const Case cases[] = {
        {"0.7.21", std::array<int, 3>{0, 7, 21}},
        {"1.10.0", std::array<int, 3>{1, 10, 0}},
        {"007.0.1", std::array<int, 3>{7, 0, 1}},
        {"999999999.0.1", std::array<int, 3>{999999999, 0, 1}},
        {"2147483648.0.0", std::nullopt}, // beyond int: refused, not wrapped
        {"4294967297.0.0", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.-3", std::nullopt},
        {"1.2.+3", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
    {
        // Both overloads go through the same table, so the byte view and the juce::String cannot
        // drift apart on what counts as a version.
        EXPECT_EQ(parseVersion(std::string_view(c.text)), c.parts) << c.text;
        EXPECT_EQ(parseVersion(juce::String(c.text)), c.parts) << c.text;
    }
    // A text is read to its last byte, past an overlong form of NUL that ends its characters.
    EXPECT_EQ(parseVersion(juce::String::fromUTF8("1.2.3\xC0\x80", 7)), std::nullopt);
}

// The decision without any network: page text and installed version go in, message and download
// flag come out. The flag is true just in the rows whose message announces a newer version; an
// equal, older or undetermined one offers no download.
TEST(UpdateVersion, ComparesThePublishedLinkWithTheInstalledVersion)
{
    struct Case
    {
        const char* name;
        std::string page;
        const char* installed;
        juce::String message;
        bool download;
    };
    // Repeating one version is harmless, while two different ones leave the answer undetermined.
    // 1.10.0 against 1.9.9 guards the numeric comparison, as text order would put "1.10.0" first.
    // In the unclosed anchor row, substr(3) removes "<a " so that the good href continues the
    // second open tag. In the row with stray bytes, substr(2) keeps the blank, so the byte C3
    // becomes a junk attribute name in front of href.
    const Case cases[] = {
        {"newer, linked twice", link("0.8.0") + "<p>notes</p>" + link("0.8.0"), "0.7.21", "Version 0.8.0 is available.",
         true},
        {"parts compare as numbers", link("1.10.0"), "1.9.9", "Version 1.10.0 is available.", true},
        {"an older public download", link("0.7.3"), "0.7.21", "Your version is newer than the public download (0.7.3).",
         false},
        {"equal", link("0.7.21"), "0.7.21", "You're up to date.", false},
        {"two versions disagree", link("0.8.0") + link("0.7.21"), "0.7.21", undetermined, false},
        {"no link", "<html><body>Nothing here</body></html>", "0.7.21", undetermined, false},
        {"an empty page", "", "0.7.21", undetermined, false},
        {"a capital HREF does not match", "<a HREF=\"/downloads/Quillmarch-0.8.0-macOS.zip\">", "0.7.21", undetermined,
         false},
        {"a windows download does not match", "<a href=\"/downloads/Quillmarch-0.8.0-windows.zip\">", "0.7.21",
         undetermined, false},
        {"two version parts do not match", "<a href=\"/downloads/Quillmarch-0.8-macOS.zip\">", "0.7.21", undetermined,
         false},
        {"a part too long to be a version", link("0.8.10000000000"), "0.7.21", undetermined, false},
        {"a tag that is not an anchor", "<abbr href=\"/downloads/Quillmarch-0.8.0-macOS.zip\">", "0.7.21", undetermined,
         false},
        {"an href in another attribute's name", "<a data-href=\"/downloads/Quillmarch-0.8.0-macOS.zip\">", "0.7.21",
         undetermined, false},
        {"a link outside any tag", "href=\"/downloads/Quillmarch-0.8.0-macOS.zip\"", "0.7.21", undetermined, false},
        {"an href after the tag closed", "<a class=x>href=\"/downloads/Quillmarch-0.8.0-macOS.zip\"", "0.7.21",
         undetermined, false},
        {"single quotes", "<a href='/downloads/Quillmarch-0.8.0-macOS.zip'>", "0.7.21", "Version 0.8.0 is available.",
         true},
        {"blanks around the equals sign and other attributes",
         "<a class=\"button\"\n\thref =\n '/downloads/Quillmarch-0.9.1-macOS.zip' rel=x>", "0.7.21",
         "Version 0.9.1 is available.", true},
        {"a first href that is not a download",
         "<a href=\"/about\" data-x=1 href=\"/downloads/Quillmarch-0.8.0-macOS.zip\">", "0.7.21",
         "Version 0.8.0 is available.", true},
        {"an unclosed anchor before a good one", "<a href=\"/x\" <a " + link("0.8.0").substr(3), "0.7.21",
         "Version 0.8.0 is available.", true},
        {"bytes that are not UTF-8 around the link", "\xff\xfe<a \xc3" + link("0.8.0").substr(2) + "\x80", "0.7.21",
         "Version 0.8.0 is available.", true},
        {"an installed version that does not read", link("0.8.0"), "0.7", undetermined, false},
        {"overlong UTF-8 before the link", overlongBeforeLink(), "0.7.21", "Version 0.8.0 is available.", true},
    };
    for (const auto& c : cases)
    {
        // The page is passed as a view of its bytes, since some rows hold sequences that are not
        // valid UTF-8 and have to reach the scanner unchanged.
        const auto result = checkPublishedVersion(std::string_view(c.page), c.installed);
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.downloadAvailable, c.download) << c.name;
    }
    // The view points into a temporary string that lives until the end of this statement, and the
    // comparison happens within it. Moving the view into a variable of its own would leave it
    // dangling.
    EXPECT_EQ(checkPublishedVersion(std::string_view(link("0.8.0")), "0.7.21").message, "Version 0.8.0 is available.");
}

TEST(UpdateVersion, TheScannerReadsAPageOfManyOpenTagsToItsEnd)
{
    // Thousands of anchors that never close, then the link: every tag reaches the page's end, so a
    // scanner that looked again from each tag would look at the page millions of times.
    std::string page;
    // Each round adds 5 bytes, 200000 in all. A scan restarted at each "<a" would read about 40000
    // times 100000 bytes on average, some 4 billion, where a single pass reads the page once.
    for (int i = 0; i < 40000; ++i)
        page += "<a x ";
    // The href belongs to the last open tag, and the page ends without a ">". The link still
    // counts, so a tag need not be closed for its attributes to be read.
    page += "href=\"/downloads/Quillmarch-0.8.0-macOS.zip\"";
    EXPECT_EQ(checkPublishedVersion(std::string_view(page), "0.7.21").message, "Version 0.8.0 is available.");
}

// The same decision as above, now behind a real HTTP exchange, so the rows are chosen for what the
// transfer adds: size limit, announced length, status and redirect.
TEST(UpdateCheckThreads, ReadsTheDownloadPageThroughTheRealClient)
{
    LocalHttpServer server;
    using Reply = LocalHttpServer::Reply;
    const auto R = LocalHttpServer::reply;
    // Blanks fill the page up to exactly the largest size accepted. The link stands at the front
    // in this page and in the one a byte longer, so the size alone decides between success and
    // refusal.
    const std::string atLimit = link("0.8.0") + std::string(maxUpdatePageBytes - link("0.8.0").size(), ' ');
    struct Case
    {
        const char* path;
        Reply reply;
        juce::String message;
        bool download;
    };
    // The error statuses carry a valid newer link, which shows that the status outranks the body.
    // The short body announces 4000 bytes and ends after the link, and is refused although the
    // link had arrived. Without an announced length the size limit has to be applied while the
    // body comes in. "/moved" has to stay the last row, because the request inspected after the
    // loop is the last one received.
    const Case cases[] = {
        {"/newer", R(200, link("0.8.0") + link("0.8.0")), "Version 0.8.0 is available.", true},
        {"/overlong", R(200, overlongBeforeLink()), "Version 0.8.0 is available.", true},
        {"/older", R(200, link("0.7.3")), "Your version is newer than the public download (0.7.3).", false},
        {"/equal", R(200, link("0.7.21")), "You're up to date.", false},
        {"/malformed", R(200, "<a HREF=\"/downloads/Quillmarch-0.8.0-macOS.zip\"> " + link("0.8")), undetermined,
         false},
        {"/disagreeing", R(200, link("0.8.0") + link("0.7.21")), undetermined, false},
        {"/unannounced", R(200, link("0.8.0")).unannounced(), "Version 0.8.0 is available.", true},
        {"/at-the-limit", R(200, atLimit), "Version 0.8.0 is available.", true},
        {"/one-byte-over", R(200, atLimit + " "), unreachable, false},
        {"/huge-announced", R(200, link("0.8.0") + std::string(2 << 20, ' ')), unreachable, false},
        {"/huge-unannounced", R(200, link("0.8.0") + std::string(2 << 20, ' ')).unannounced(), unreachable, false},
        {"/short-body", R(200, link("0.8.0")).announcing(4000), unreachable, false},
        {"/empty", R(200, ""), unreachable, false},
        {"/missing", R(404, link("0.8.0")), unreachable, false},
        {"/failing", R(500, link("0.8.0")), unreachable, false},
        {"/moved", R(301, "").withHeader("Location: /newer"), unreachable, false},
    };
    // Every path is served before the first read, "/newer" included. A client that followed the
    // redirect from "/moved" would therefore find a good page and report a newer version instead
    // of failing.
    for (const auto& c : cases)
        server.serve(c.path, c.reply);
    for (const auto& c : cases)
    {
        const auto result = readThrough(server, c.path);
        EXPECT_EQ(result.message, c.message) << c.path;
        EXPECT_EQ(result.downloadAvailable, c.download) << c.path;
    }
    // Sixteen rows make sixteen requests; following the redirect would make a seventeenth.
    EXPECT_EQ(server.requestCount(), static_cast<int>(std::size(cases))) << "the redirect is not followed";
    const auto request = server.lastRequest();
    EXPECT_NE(request.find("GET /moved HTTP/1.1"), std::string::npos) << request;
    EXPECT_NE(request.find("Accept: text/html"), std::string::npos) << request;
    EXPECT_NE(request.find("Cache-Control: no-cache"), std::string::npos) << request;
}

TEST(UpdateCheckThreads, FailsWhenNothingAnswersInTime)
{
    LocalHttpServer server;
    const auto R = LocalHttpServer::reply;
    // The reply is held back, so the connection is accepted but brings no answer, and the 1000 ms
    // passed below have to end the read.
    server.serve("/slow", R(200, "").held());
    EXPECT_EQ(readThrough(server, "/slow", 1000).message, unreachable);
    // The failure text alone would not prove that the connection was released. The server sees it
    // close only if the client really lets go of it.
    EXPECT_TRUE(pumpUntil([&] { return server.heldConnections() == 0; })) << "the client hung up";

    // A port where nobody listens.
    std::string closedAddress;
    {
        // This server exists just long enough to yield an address with a port that was free to
        // use; after the block its listener is gone and connecting to the port fails.
        LocalHttpServer gone;
        closedAddress = gone.address("/");
    }
    UpdateCheck check({juce::URL(closedAddress), 1000});
    ASSERT_TRUE(check.start());
    std::optional<UpdateResult> result;
    ASSERT_TRUE(pumpUntil([&] { return (result = check.takeResult()).has_value(); }, 20000));
    EXPECT_EQ(result->message, unreachable);
}

// A server that sends just enough to keep a connection alive: the check ends at the whole
// request's deadline with the failure text and hangs up, long before the page is complete, with
// or without an announced length; a slow page that is complete within the deadline is read.
TEST(UpdateCheckThreads, GivesUpAPageStillComingInAtTheRequestDeadline)
{
    LocalHttpServer server;
    const auto R = LocalHttpServer::reply;
    // The link stands at the front, so the version has already arrived when the deadline passes.
    // The check must still refuse the page, because it was not received whole.
    const auto trickling = link("0.8.0") + std::string(4000, ' '); // 20 s at 200 bytes a second
    server.serve("/trickling", R(200, trickling).trickled(200));
    server.serve("/trickling-unannounced", R(200, trickling).unannounced().trickled(200));
    const auto slow = link("0.8.0") + std::string(240, ' '); // about 1.5 s
    server.serve("/slow-but-complete", R(200, slow).trickled(200));

    for (const auto* path : {"/trickling", "/trickling-unannounced"})
    {
        SCOPED_TRACE(path);
        // The server's byte count runs on across connections, so each path needs its own starting
        // value.
        const auto sentBefore = server.trickledBytes();
        // The third setting is the deadline for the whole request. The 6000 ms time-out would not
        // help here, since bytes keep arriving, and the wait of 10 s is shorter than the 20 s the
        // page needs, so a result can only come from giving up.
        UpdateCheck check({juce::URL(server.address(path)), 6000, 1000});
        ASSERT_TRUE(check.start());
        std::optional<UpdateResult> result;
        ASSERT_TRUE(pumpUntil([&] { return (result = check.takeResult()).has_value(); }, 10000));
        EXPECT_EQ(result->message, unreachable);
        EXPECT_FALSE(result->downloadAvailable);
        // The byte counts below are read after the connection has closed, when they no longer
        // move.
        EXPECT_TRUE(pumpUntil([&] { return server.tricklingConnections() == 0; })) << "the client hung up";
        EXPECT_GT(server.trickledBytes(), sentBefore) << "the page was coming in";
        EXPECT_LT(server.trickledBytes() - sentBefore, trickling.size()) << "given up before it was complete";
    }

    const auto sentBefore = server.trickledBytes();
    // A deadline of 12 s leaves ample room for a page of about 1.5 s: slowness alone is no reason
    // to refuse.
    UpdateCheck check({juce::URL(server.address("/slow-but-complete")), 6000, 12000});
    ASSERT_TRUE(check.start());
    std::optional<UpdateResult> result;
    ASSERT_TRUE(pumpUntil([&] { return (result = check.takeResult()).has_value(); }, 20000));
    EXPECT_EQ(result->message, "Version 0.8.0 is available.");
    // Equality shows that the page was sent whole and just once, with no retry behind the result.
    EXPECT_EQ(server.trickledBytes() - sentBefore, slow.size());
}

TEST(UpdateCheckThreads, StartsOneReadAtATimeAndHandsEachResultOnce)
{
    LocalHttpServer server;
    const auto R = LocalHttpServer::reply;
    server.serve("/slow", R(200, "").held());
    server.serve("/newer", R(200, link("0.8.0")));

    {
        // The time-out is set to a minute so that it is the destructor, and not the time-out, that
        // ends this read.
        UpdateCheck check({juce::URL(server.address("/slow")), 60000});
        ASSERT_TRUE(check.start());
        EXPECT_FALSE(check.start()) << "a read is running";
        EXPECT_TRUE(check.isRunning());
        EXPECT_FALSE(check.takeResult().has_value());
        // The destructor must meet a read that is already waiting on the server. Leaving the block
        // sooner could cancel it before it had connected, and the wait for zero connections would
        // then prove nothing.
        ASSERT_TRUE(pumpUntil([&] { return server.heldConnections() == 1; }));
        // Destroying the check cancels the read long before its time-out; no result follows.
    }
    EXPECT_TRUE(pumpUntil([&] { return server.heldConnections() == 0; }));

    UpdateCheck check({juce::URL(server.address("/newer")), 6000});
    ASSERT_TRUE(check.start());
    // This waits for the end of the read without taking the result, so that the two calls below
    // are the first and second to ask for it.
    ASSERT_TRUE(pumpUntil([&] { return !check.isRunning(); }));
    const auto first = check.takeResult();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->downloadAvailable);
    EXPECT_FALSE(check.takeResult().has_value()) << "a result is handed over once";
    ASSERT_TRUE(check.start());
    ASSERT_TRUE(pumpUntil([&] { return !check.isRunning(); }));
    EXPECT_TRUE(check.takeResult().has_value()) << "every start reads again";
}

// Looks at the settings alone and sends no request. The whole-request deadline of 15 s lies above
// the connection time-out of 6 s, which leaves time for the page after a slow connection.
TEST(UpdateCheck, ShipsTheMakersDownloadPage)
{
    const auto shipped = UpdateCheckSettings::shipped();
    EXPECT_EQ(shipped.page.getScheme(), "https");
    EXPECT_TRUE(shipped.page.getDomain().isNotEmpty());
    EXPECT_EQ(shipped.connectionTimeoutMs, 6000);
    EXPECT_EQ(shipped.requestDeadlineMs, 15000);
}

} // namespace kestrova::tamberlin::test::update_check_test
