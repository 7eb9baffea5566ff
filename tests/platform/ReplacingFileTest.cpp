/*
 * Follows TReplacingFile from its first write to its end: data goes to a temporary file in the
 * target's folder, Commit puts it under the target's name, and destruction without Commit removes
 * it. Each test works in a newly made folder, so counting the entries there reveals a temporary
 * file left behind.
 */
#include "platform/Error.h"
#include "tests/support/OpenDescriptors.h"
#include "platform/ReplacingFile.h"
#include "platform/Utils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("linkbench-rf-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::size_t FilesInDir() const
    {
        // Counts every entry, hidden ones included, but not . and .., which the iterator leaves
        // out.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(ReplacingFileTest, CommitReplacesTheTarget)
{
    const std::string target = (dir_ / "out.bin").string();
    SaveStringToFile("old", target);
    {
        TReplacingFile file(target);
        file.Write("new ");
        EXPECT_EQ(LoadFileToString(target), "old"); // untouched until committed
        file.Write("content");
        file.Commit();
    }
    EXPECT_EQ(LoadFileToString(target), "new content");
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ReplacingFileTest, AbandonedWriteKeepsTheOldFileAndLeavesNoTrace)
{
    const std::string target = (dir_ / "out.bin").string();
    SaveStringToFile("old", target);
    {
        // The inner scope ends without a Commit, so the destructor has run before the checks
        // below.
        TReplacingFile file(target);
        file.Write("partial");
    }
    EXPECT_EQ(LoadFileToString(target), "old");
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ReplacingFileTest, MissingFolderRaises)
{
    EXPECT_THROW(TReplacingFile((dir_ / "no" / "such" / "file").string()), TError);
}

TEST_F(ReplacingFileTest, ANewFileFollowsTheUmaskAndIsNotInherited)
{
    const std::string target = (dir_ / "new.bin").string();
    // A new file's 0666 less 027 gives 0640, the permissions expected below. The mask can be read
    // only by setting another, so the later call both restores the old one and returns the current
    // one.
    const mode_t before = ::umask(027);
    {
        TReplacingFile file(target);
        EXPECT_EQ(CloseOnExecFlags(file.TempName()), std::vector<bool>{true});
        file.Write("x");
        file.Commit();
    }
    EXPECT_EQ(::umask(before), 027) << "the umask is left as it was";
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ReplacingFileTest, TwoWritersOfOneTargetGetTheirOwnFiles)
{
    const std::string target = (dir_ / "out.bin").string();
    // Neither is committed and the target does not exist, so the two entries counted are the two
    // temporary files.
    TReplacingFile first(target), second(target);
    EXPECT_NE(first.TempName(), second.TempName());
    EXPECT_EQ(FilesInDir(), 2u);
}

TEST_F(ReplacingFileTest, TheLongestFileNameCanStillBeReplaced)
{
    // 255 bytes is the usual limit for a file name on Linux, so a temporary name made by adding to
    // the target's would be refused.
    const std::string target = (dir_ / std::string(255, 'n')).string();
    TReplacingFile file(target);
    file.Write("long");
    file.Commit();
    EXPECT_EQ(LoadFileToString(target), "long");
    EXPECT_EQ(FilesInDir(), 1u);
}
