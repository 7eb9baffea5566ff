// The mount's folders of copies: a new mount removes those of mounts that no
// longer run, and never one of a mount that runs.

#include "mount/CacheFolder.h"

#include "platform/Utils.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Points the cache root at a scratch folder, holds one TCacheFolder open, plants a leftover folder
// and a stray file beside it, then constructs a second one and checks what it removed.
TEST(CacheFolderTest, ANewMountRemovesTheFoldersOfMountsThatEnded)
{
    const std::string home = ::testing::TempDir() + "linkbench-caches-" + std::to_string(::getpid());
    fs::remove_all(home);
    fs::create_directories(home);
    const char* old = std::getenv("XDG_CACHE_HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned; afterwards old
    // serves only to tell unset from empty.
    const std::string kept = old ? old : "";
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    {
        const TCacheFolder running;
        EXPECT_EQ(fs::path(running.Path()).parent_path(), fs::path(home + "/linkbench"));
        struct stat status { };
        ASSERT_EQ(::stat((home + "/linkbench").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        SaveStringToFile("copy", running.Path() + "/r1");
        // Made after running is constructed, so only the construction of next can account for its
        // removal.
        const std::string ended = home + "/linkbench/mount-ended";
        fs::create_directories(ended);
        SaveStringToFile("left", ended + "/w1");
        SaveStringToFile("other", home + "/linkbench/not-a-mount");

        const TCacheFolder next;
        EXPECT_FALSE(fs::exists(ended)) << "a folder no mount holds is removed";
        EXPECT_EQ(LoadFileToString(running.Path() + "/r1"), "copy") << "a running mount's folder is kept";
        EXPECT_TRUE(fs::exists(home + "/linkbench/not-a-mount"));
        EXPECT_TRUE(fs::exists(next.Path()));
    }
    // Both objects are destroyed by now and their folders gone with them, so the one entry left is
    // the file not-a-mount.
    EXPECT_EQ(std::distance(fs::directory_iterator(home + "/linkbench"), fs::directory_iterator()), 1);
    if (old)
        ::setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(home);
}
