#include "live/LiveBridge.h"

#include "platform/Json.h"
#include "platform/PrivateFile.h"
#include "platform/UserFolders.h"
#include "tests/live/LiveBridgeRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>

namespace live_bridge_file_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

// The operating system's random source, watched: every call to getrandom in this test program
// goes through here to the C library's, and the bytes it handed out last are kept, so a test
// can tell where a token came from.
namespace
{
std::mutex randomMutex;
std::vector<unsigned char> lastRandomBytes;
std::atomic<int> randomCalls{0};
} // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
    using Real = ssize_t (*)(void*, size_t, unsigned int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getrandom"));

    if (real == nullptr)
    {
        errno = ENOSYS;
        return -1;
    }

    const auto got = real(buffer, length, flags);

    if (got > 0)
    {
        const std::lock_guard<std::mutex> hold(randomMutex);
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        lastRandomBytes.assign(bytes, bytes + got);
        ++randomCalls;
    }

    return got;
}

namespace
{

juce::String fileText(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()), static_cast<int>(block.getSize()));
}

void writeRaw(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr));
}

// The bridge file as the bridge writes it: the framework's multi-line layout with CR LF line
// ends, no byte-order mark, the token and the default port.
void expectWrittenFile(const juce::File& file, const juce::String& token)
{
    const auto text = fileText(file);
    EXPECT_EQ(text, "{\r\n  \"token\": \"" + token + "\",\r\n  \"port\": 29871\r\n}");
    EXPECT_EQ(modeOf(file), 0600);
}

class LiveBridgeFileThreads : public LiveBridgeRig
{
};

} // namespace

TEST_F(LiveBridgeFileThreads, FileLocationFollowsTheOverrideElseTheUserDataFolder)
{
    EXPECT_EQ(LiveBridge::configFile(), bridgeFile);
    EXPECT_FALSE(bridgeFile.exists()) << "naming the file touches nothing";

    const auto defaultFile = root.getChildFile("config/Kestrova/Quillmarch/live-bridge.json");
    {
        const ScopedVariable unset("KESTROVA_LIVE_BRIDGE_CONFIG_FILE", nullptr);
        EXPECT_EQ(LiveBridge::configFile(), defaultFile);
        EXPECT_EQ(LiveBridge::configFile(), userDataFolder().getChildFile("live-bridge.json"));
    }
    {
        const ScopedVariable empty("KESTROVA_LIVE_BRIDGE_CONFIG_FILE", "");
        EXPECT_EQ(LiveBridge::configFile(), defaultFile);
    }
    {
        const ScopedVariable relative("KESTROVA_LIVE_BRIDGE_CONFIG_FILE", "shared/bridge.json");
        EXPECT_EQ(LiveBridge::configFile(),
                  juce::File::getCurrentWorkingDirectory().getChildFile("shared/bridge.json"));
    }
}

// A missing file is created with its folder: a new token of 32 lower-case hexadecimal digits,
// the default port, mode 0600.
TEST_F(LiveBridgeFileThreads, MissingFileIsCreatedWithANewToken)
{
    ASSERT_FALSE(bridgeFile.getParentDirectory().exists());
    auto& made = makeBridge();
    EXPECT_TRUE(isLowerHex(made.getToken(), 32)) << made.getToken();
    EXPECT_EQ(made.getPort(), 29871);
    expectWrittenFile(bridgeFile, made.getToken());
    EXPECT_EQ(bridgeFile.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "no temporary file is left beside it";

    // The next bridge takes the token from the file.
    auto& second = makeBridge();
    EXPECT_EQ(second.getToken(), made.getToken());
}

// A token is kept as its text (a number or true/false as its JSON text) and the file is left as
// it is; a missing, empty or null token, or a file that is no strict JSON object, gives a new
// token and the default port, written over the file. The port counts only beside a token.
TEST_F(LiveBridgeFileThreads, TokenAndPortAreTakenOnlyWhenValid)
{
    struct Case
    {
        const char* name;
        juce::String text;
        std::optional<juce::String> keptToken; // none: a new token is made and written
        int port;
    };
    const juce::String t = token;
    const auto withToken = [](const juce::String& value, const juce::String& rest)
    { return "{\"token\": " + value + rest + "}"; };
    const std::vector<Case> cases = {
        {"port 40000 without a token", "{\"port\": 40000}", std::nullopt, 29871},
        {"port 1023", withToken("\"" + t + "\"", ", \"port\": 1023"), t, 29871},
        {"port 1024", withToken("\"" + t + "\"", ", \"port\": 1024"), t, 1024},
        {"port 65535", withToken("\"" + t + "\"", ", \"port\": 65535"), t, 65535},
        {"port 65536", withToken("\"" + t + "\"", ", \"port\": 65536"), t, 29871},
        {"port as text", withToken("\"" + t + "\"", ", \"port\": \"40000\""), t, 29871},
        {"port with a fraction", withToken("\"" + t + "\"", ", \"port\": 40000.5"), t, 29871},
        {"port as a whole floating-point number", withToken("\"" + t + "\"", ", \"port\": 40000.0"), t, 40000},
        {"no port", withToken("\"" + t + "\"", ""), t, 29871},
        {"token that is a whole number", withToken("12345", ", \"port\": 40000"), "12345", 40000},
        {"token that is a negative number", withToken("-7", ", \"port\": 40000"), "-7", 40000},
        {"token that is a 64-bit number", withToken("9007199254740993", ", \"port\": 40000"), "9007199254740993",
         40000},
        {"token that is zero", withToken("0", ", \"port\": 40000"), "0", 40000},
        {"token with a fraction", withToken("2.5", ", \"port\": 40000"), "2.5", 40000},
        {"token true", withToken("true", ", \"port\": 40000"), "true", 40000},
        {"token false", withToken("false", ", \"port\": 40000"), "false", 40000},
        {"empty token", "{\"token\": \"\", \"port\": 40000}", std::nullopt, 29871},
        {"null token", withToken("null", ", \"port\": 40000"), std::nullopt, 29871},
        {"token that is an array", withToken("[1]", ", \"port\": 40000"), std::nullopt, 29871},
        {"token that is an object", withToken("{}", ", \"port\": 40000"), std::nullopt, 29871},
        {"unparseable", withToken("\"" + t + "\"", ", \"port\": 40000").dropLastCharacters(1), std::nullopt, 29871},
        {"an array", "[\"" + t + "\"]", std::nullopt, 29871},
        {"token given twice", withToken("\"" + t + "\"", ", \"token\": \"" + t + "\", \"port\": 40000"), std::nullopt,
         29871},
        {"empty file", "", std::nullopt, 29871},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeRaw(bridgeFile, c.text);
        {
            LiveBridge made;
            EXPECT_EQ(made.getPort(), c.port);
            EXPECT_EQ(modeOf(bridgeFile), 0600);

            if (c.keptToken)
            {
                EXPECT_EQ(made.getToken(), *c.keptToken);
                EXPECT_EQ(fileText(bridgeFile), c.text) << "a file with a token is not rewritten";
            }
            else
            {
                EXPECT_TRUE(isLowerHex(made.getToken(), 32)) << made.getToken();
                EXPECT_NE(made.getToken(), t);
                // The port of a file without a token is not kept.
                expectWrittenFile(bridgeFile, made.getToken());
            }
        }
        bridgeFile.deleteFile();
    }
}

// A script that wrote its token as a number reads the same file: the bridge sends that token as
// its text, and the script takes the request.
TEST_F(LiveBridgeFileThreads, NumericTokenReachesTheScriptAsItsText)
{
    startSimulator();
    const auto port = simulator->port();
    writeRaw(bridgeFile, "{\"token\": 4815162342, \"port\": " + juce::String(port) + "}");
    const auto written = fileText(bridgeFile);

    auto& made = makeBridge();
    EXPECT_EQ(made.getToken(), "4815162342");
    EXPECT_EQ(made.getPort(), port);
    auto request = operation("tracks");
    const auto reply = ask(request);
    EXPECT_TRUE(static_cast<bool>(reply["ok"])) << JsonText::write(reply);
    EXPECT_EQ(request["token"].toString(), "4815162342");
    ASSERT_EQ(simulator->heard().size(), 1u);
    EXPECT_TRUE(simulator->heard()[0].tokenAccepted);
    EXPECT_EQ(fileText(bridgeFile), written);
}

// With the override set, that file is read and made with its folder when it holds no token,
// although the default file exists with a token of its own.
TEST_F(LiveBridgeFileThreads, OverrideFileIsMadeEvenWhenTheDefaultFileExists)
{
    const auto defaultFile = userDataFolder().getChildFile("live-bridge.json");
    LiveScriptSimulator::writeBridgeFile(defaultFile, token, 40000);
    const auto defaultText = fileText(defaultFile);
    const auto elsewhere = root.getChildFile("elsewhere/deeper/bridge.json");
    const ScopedVariable variable("KESTROVA_LIVE_BRIDGE_CONFIG_FILE", elsewhere.getFullPathName().toRawUTF8());

    LiveBridge made;
    EXPECT_NE(made.getToken(), juce::String(token));
    EXPECT_EQ(made.getPort(), 29871);
    expectWrittenFile(elsewhere, made.getToken());
    EXPECT_EQ(fileText(defaultFile), defaultText);
}

TEST_F(LiveBridgeFileThreads, ExistingFileWithWiderPermissionsEndsOwnerOnly)
{
    LiveScriptSimulator::writeBridgeFile(bridgeFile, token, 40000);
    ASSERT_EQ(::chmod(bridgeFile.getFullPathName().toRawUTF8(), 0644), 0);
    const auto before = fileText(bridgeFile);

    LiveBridge made;
    EXPECT_EQ(made.getToken(), juce::String(token));
    EXPECT_EQ(made.getPort(), 40000);
    EXPECT_EQ(modeOf(bridgeFile), 0600);
    EXPECT_EQ(fileText(bridgeFile), before);
}

// A file that cannot be written leaves the bridge working with a token of its own in memory;
// the next bridge makes another.
TEST_F(LiveBridgeFileThreads, FailedWriteKeepsTheNewTokenInMemory)
{
    // A file stands where the bridge file's folder belongs.
    writeRaw(root.getChildFile("blocked"), "not a folder");
    const auto blocked = root.getChildFile("blocked/live-bridge.json");
    const ScopedVariable variable("KESTROVA_LIVE_BRIDGE_CONFIG_FILE", blocked.getFullPathName().toRawUTF8());

    LiveBridge first;
    LiveBridge second;
    EXPECT_TRUE(isLowerHex(first.getToken(), 32));
    EXPECT_TRUE(isLowerHex(second.getToken(), 32));
    EXPECT_NE(first.getToken(), second.getToken());
    EXPECT_EQ(first.getPort(), 29871);
    EXPECT_FALSE(blocked.exists());
}

// The token is the operating system's random bytes, not a juce::Uuid: it is exactly the
// hexadecimal form of the 16 bytes getrandom handed out while the bridge was made.
TEST_F(LiveBridgeFileThreads, TokenComesFromTheSystemRandomSource)
{
    const auto callsBefore = randomCalls.load();
    LiveBridge made;
    ASSERT_GT(randomCalls.load(), callsBefore) << "getrandom was not asked";

    std::vector<unsigned char> bytes;
    {
        const std::lock_guard<std::mutex> hold(randomMutex);
        bytes = lastRandomBytes;
    }
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(made.getToken(), juce::String::toHexString(bytes.data(), 16, 0));
}

// The temporary file that replaces a target exists with mode 0600 before anything is written
// into it, whatever the umask allows; the target ends replaced whole with mode 0600 and the
// temporary file gone.
TEST(PrivateFile, TemporaryFileIsOwnerOnlyBeforeItHoldsAnything)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("private-file-test-" + juce::Uuid().toString());
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto target = folder.getChildFile("live-bridge.json");
    ASSERT_TRUE(target.replaceWithText("old contents"));
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0644), 0);

    const auto oldMask = ::umask(0);
    int seenMode = -1;
    juce::int64 seenSize = -1;
    juce::File seen;
    const bool ok = replaceFilePrivately(target, "secret",
                                         [&](const juce::File& temporary)
                                         {
                                             seen = temporary;
                                             seenMode = modeOf(temporary);
                                             seenSize = temporary.getSize();
                                         });
    ::umask(oldMask);

    EXPECT_TRUE(ok);
    EXPECT_EQ(seenMode, 0600);
    EXPECT_EQ(seenSize, 0);
    EXPECT_EQ(seen.getParentDirectory(), folder) << "renamed within one folder";
    EXPECT_TRUE(seen.getFileName().startsWith("."));
    EXPECT_FALSE(seen.exists());
    EXPECT_EQ(target.loadFileAsString(), "secret");
    EXPECT_EQ(modeOf(target), 0600);

    // Without its folder nothing is written and nothing is left.
    const auto missing = folder.getChildFile("missing/live-bridge.json");
    EXPECT_FALSE(replaceFilePrivately(missing, "secret"));
    EXPECT_FALSE(missing.getParentDirectory().exists());
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(), 1);
    folder.deleteRecursively();
}

} // namespace live_bridge_file_test
