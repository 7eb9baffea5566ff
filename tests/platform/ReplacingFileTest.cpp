#include "Error.h"
#include "ReplacingFile.h"
#include "Utils.h"

#include <filesystem>
#include <gtest/gtest.h>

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
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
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
