/*
 * Checks two guards on a MIDI output: a lease that lets one object in this process hold an output
 * id, and a lock file that also keeps other processes out. Leases see one another's claims, so a
 * test gives its ids back by letting its leases go out of scope. The lock-file tests derive the
 * path from a unique output name and delete the file themselves, because releasing the lock leaves
 * it in place.
 */
#include "transfer/bsp/BspPortLease.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bsp_port_lease_test
{
using kestrova::tamberlin::BspPortLease;
using kestrova::tamberlin::ProcessLease;

TEST(BspPortLease, OneOutputHasOneHolder)
{
    BspPortLease first;
    BspPortLease second;
    EXPECT_TRUE(first.select("usb-a"));
    EXPECT_TRUE(second.select("usb-b"));
    EXPECT_FALSE(second.select("usb-a")) << "another lease holds the id";
    EXPECT_EQ(second.heldOutput(), "") << "a failed claim still releases the earlier one";
    BspPortLease third;
    EXPECT_TRUE(third.select("usb-b")) << "the id released by the failed claim is free again";
    EXPECT_TRUE(first.select("usb-a")) << "the holder may claim its own id again";
    EXPECT_EQ(first.heldOutput(), "usb-a");
}

TEST(BspPortLease, EmptyIdReleasesAndClaimsNothing)
{
    BspPortLease lease;
    ASSERT_TRUE(lease.select("usb-a"));
    EXPECT_TRUE(lease.select(""));
    EXPECT_EQ(lease.heldOutput(), "");
    BspPortLease other;
    EXPECT_TRUE(other.select("usb-a"));
}

TEST(BspPortLease, DestroyingTheHolderFreesTheId)
{
    {
        // The inner scope ends both leases before the id is asked for again, so the claim below
        // succeeds only if destruction releases it.
        BspPortLease holder;
        ASSERT_TRUE(holder.select("usb-c"));
        BspPortLease blocked;
        EXPECT_FALSE(blocked.select("usb-c"));
    }
    BspPortLease later;
    EXPECT_TRUE(later.select("usb-c"));
}

namespace
{
juce::String uniqueOutput()
{
    // Only the part after the last blank becomes the lock key, so the process id and the random
    // digits stand there, without blanks, to keep parallel runs on separate files.
    return "Test Port quillmarch-test-" + juce::String(::getpid()) + "-" + juce::Uuid().toString().substring(0, 8);
}

// Reads the child's output until it has printed the expected word or the time runs out.
bool waitForWord(juce::ChildProcess& child, const juce::String& word, int timeoutMs)
{
    juce::String seen;
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    // One byte at a time: a larger read waits until the buffer is full or the child has ended.
    char byte = 0;
    while (juce::Time::getMillisecondCounter() < until && !seen.contains(word))
    {
        // Anything other than one byte read counts as no output yet, and the loop pauses instead
        // of spinning.
        if (child.readProcessOutput(&byte, 1) == 1)
            seen += juce::String::charToString(static_cast<juce::juce_wchar>(byte));
        else
            juce::Thread::sleep(5);
    }
    return seen.contains(word);
}
} // namespace

TEST(ProcessLease, PathUsesTheKeyAfterTheLastBlank)
{
    // The port name and "20:0" do not enter the path: both spellings end in abc123 and therefore
    // share one lock.
    EXPECT_EQ(ProcessLease::lockPath("BeatStep Pro 20:0 abc123"), "/tmp/kestrova-rigworks-midi-abc123.lock");
    EXPECT_EQ(ProcessLease::lockPath("abc123"), "/tmp/kestrova-rigworks-midi-abc123.lock");
}

TEST(ProcessLease, ASecondHolderInTheSameProcessIsRefusedUntilTheFirstEnds)
{
    const auto output = uniqueOutput();
    {
        ProcessLease first(output);
        try
        {
            // A lock owned by the process as a whole, as POSIX record locks are, would let this
            // second holder in.
            ProcessLease second(output);
            FAIL() << "the lock was taken twice";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "BSP is busy in another Kestrova process");
        }
    }
    EXPECT_NO_THROW(ProcessLease again(output));
    const juce::File file(ProcessLease::lockPath(output));
    EXPECT_TRUE(file.existsAsFile()) << "the lock file stays";
    EXPECT_EQ(file.getSize(), 0);
    file.deleteFile();
}

TEST(ProcessLease, RefusesAtOnceWithoutWaitingForTheHolder)
{
    // A job that finds the port taken fails straight away; it never waits for the holder.
    const auto output = uniqueOutput();
    {
        const ProcessLease holder(output);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_THROW(ProcessLease refused(output), std::runtime_error);
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 500.0);
    }
    juce::File(ProcessLease::lockPath(output)).deleteFile();
}

TEST(ProcessLease, AnotherProcessHoldingTheLockRefusesTheJob)
{
    const auto output = uniqueOutput();
    const auto path = ProcessLease::lockPath(output);
    // This only picks an unused name. The file must not exist yet, as its creation is the signal
    // that ends the helper.
    const auto release = juce::File::createTempFile("lease-release");
    {
        // Holds the lock until the release file exists.
        juce::ChildProcess holder;
        ASSERT_TRUE(
            holder.start(juce::StringArray{QUILLMARCH_LOCK_HOLDER_PATH, "hold", path, release.getFullPathName()}));
        // Without this wait the claim below could run before the helper has the lock, and would
        // then succeed.
        ASSERT_TRUE(waitForWord(holder, "locked", 10000));
        EXPECT_THROW(ProcessLease blocked(output), std::runtime_error);
        ASSERT_TRUE(release.create());
        // The helper must have ended before the lock is claimed again.
        ASSERT_TRUE(holder.waitForProcessToFinish(10000));
    }
    release.deleteFile();
    EXPECT_NO_THROW(ProcessLease free(output));
    juce::File(path).deleteFile();
}

TEST(ProcessLease, RefusesASymbolicLinkAndAKeyThatLeavesTheFolder)
{
    const auto output = uniqueOutput();
    const juce::File link(ProcessLease::lockPath(output));
    const auto target = juce::File::createTempFile("lease-target");
    ASSERT_TRUE(target.create());
    // The link sits exactly where the lock file would be opened, and its target exists, so a plain
    // open would follow it and succeed.
    ASSERT_TRUE(target.createSymbolicLink(link, true));
    EXPECT_THROW(ProcessLease viaLink(output), std::runtime_error);
    link.deleteFile();
    target.deleteFile();

    // Each key, taken after the last blank or from the whole id, is empty, a dot name or holds a
    // slash. All three entry points must refuse it.
    for (const auto* id : {"Port ../../etc/passwd", "Port ..", "Port .", "..", "Port a/b", "/tmp/x", "Port ", ""})
    {
        EXPECT_EQ(ProcessLease::lockPath(id), "") << id;
        EXPECT_EQ(ProcessLease::lockKey(id), std::nullopt) << id;
        EXPECT_THROW(ProcessLease unsafe(id), std::runtime_error) << id;
    }
    // With the key "." the path would be the prefix, the dot and then ".lock", hence the two dots.
    EXPECT_FALSE(juce::File("/tmp/kestrova-rigworks-midi-..lock").exists()) << "no file was opened for \".\"";
    EXPECT_EQ(ProcessLease::lockKey("Port .hidden"), juce::String(".hidden")) << "a dot inside a name is fine";
}

} // namespace bsp_port_lease_test
