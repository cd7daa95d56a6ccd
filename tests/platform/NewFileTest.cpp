// Writing a file that must not exist yet: it appears whole or not at all, and a file of that
// name, there before or appearing meanwhile, is never replaced.

#include "platform/NewFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

namespace kestrova::tamberlin::test::new_file_test
{
namespace
{
int filesIn(const juce::File& folder)
{
    return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
}
} // namespace

TEST(NewFile, WritesTheBytesUnderTheNameAndNothingElse)
{
    const auto folder = uniqueTemporaryFolder("quillmarch-newfile");
    const auto target = folder.getChildFile("song.beatsteppro");
    const std::string bytes("{\"a\": 1}\r\n\0tail", 15);
    bool looked = false;
    const auto outcome = writeNewFile(target, bytes,
                                      [&](const juce::File& temporary)
                                      {
                                          looked = true;
                                          EXPECT_EQ(temporary.getParentDirectory(), folder);
                                          EXPECT_TRUE(temporary.getFileName().startsWithChar('.'));
                                          EXPECT_FALSE(target.exists()) << "the name is taken last";
                                      });
    EXPECT_EQ(outcome, NewFileOutcome::created);
    EXPECT_TRUE(looked);
    juce::MemoryBlock written;
    ASSERT_TRUE(target.loadFileAsData(written));
    EXPECT_EQ(std::string(static_cast<const char*>(written.getData()), written.getSize()), bytes);
    EXPECT_EQ(filesIn(folder), 1) << "the temporary file is gone";
    folder.deleteRecursively();
}

TEST(NewFile, AFileOfThatNameIsNeverReplaced)
{
    const auto folder = uniqueTemporaryFolder("quillmarch-newfile");
    const auto target = folder.getChildFile("song.beatsteppro");

    target.replaceWithText("there before");
    EXPECT_EQ(writeNewFile(target, "new"), NewFileOutcome::exists);
    EXPECT_EQ(target.loadFileAsString(), "there before");

    // One that appears between the check and the write is kept as well.
    const auto late = folder.getChildFile("late.beatsteppro");
    EXPECT_EQ(writeNewFile(late, "new", [&](const juce::File&) { late.replaceWithText("appeared meanwhile"); }),
              NewFileOutcome::exists);
    EXPECT_EQ(late.loadFileAsString(), "appeared meanwhile");
    EXPECT_EQ(filesIn(folder), 2) << "no temporary file is left";
    folder.deleteRecursively();
}

TEST(NewFile, AFailedWriteLeavesNoFile)
{
    const auto folder = uniqueTemporaryFolder("quillmarch-newfile");
    EXPECT_EQ(writeNewFile(folder.getChildFile("missing").getChildFile("x"), "new"), NewFileOutcome::cannotCreate);

    // Files may grow to a kilobyte only: the write stops part of the way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto outcome = writeNewFile(folder.getChildFile("big"), std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(outcome, NewFileOutcome::writeFailed);
    EXPECT_EQ(filesIn(folder), 0);
    folder.deleteRecursively();
}

} // namespace kestrova::tamberlin::test::new_file_test
