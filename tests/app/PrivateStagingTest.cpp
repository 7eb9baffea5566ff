/*
 * Checks the per-user folder in which copies are staged. It is named after the effective user id,
 * lies in a given parent folder, has mode 0700 and is kept from one run to the next. When that
 * name is held by something other than the user's own folder, a new one with a suffix is used.
 * PathFor then joins a device's file name to the folder and throws for a name that could lead
 * elsewhere.
 */
#include "app/PrivateStaging.h"

#include "platform/Error.h"
#include "platform/Utils.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string OwnFolderName()
{
    return "linkbench-" + std::to_string(::geteuid());
}

// lstat describes a link itself rather than its target, and 07777 keeps the set-id and sticky
// bits, so an exact 0700 rules those out too.
mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(PrivateStagingTest, UsesAFolderOfTheUsersOwnClosedToOthers)
{
    TScratchFolder temp;
    const TPrivateStaging staging(temp / "");
    EXPECT_EQ(staging.Folder(), temp / OwnFolderName());
    EXPECT_EQ(ModeOf(staging.Folder()), 0700u);
    EXPECT_EQ(staging.PathFor("a b.txt"), staging.Folder() + "/a b.txt");
    EXPECT_EQ(staging.ScreenPicturePath(), staging.Folder() + "/Bitmap.bmp");

    // A later run keeps the folder and what was staged in it.
    SaveStringToFile("kept", staging.PathFor("old.txt"));
    const TPrivateStaging again(temp / "");
    EXPECT_EQ(LoadFileToString(again.PathFor("old.txt")), "kept");

    // A folder of the user's that others may enter is closed first.
    ::chmod(staging.Folder().c_str(), 0777);
    // Constructing the object is what closes the folder; the temporary is gone at once and the
    // folder stays.
    TPrivateStaging{temp / ""};
    EXPECT_EQ(ModeOf(staging.Folder()), 0700u);
}

// A name someone else could have planted (a link, a file, another user's
// folder) is passed over for a new folder of the user's own beside it.
TEST(PrivateStagingTest, PassesOverAFolderSomeoneElseCouldHavePlanted)
{
    TScratchFolder temp, elsewhere;
    const std::string folder = temp / OwnFolderName();
    const struct {
        const char* what;
        // Returns whether the obstacle is in place; on false the case is skipped.
        std::function<bool()> plant;
    } cases[] = {
        {"a link", [&] { return fs::create_directory_symlink(elsewhere / "", folder), true; }},
        {"a file", [&] { return SaveStringToFile("", folder), true; }},
        // Only the superuser can give a folder away.
        {"another user's folder",
         [&] {
             // The user is tested first, so that without root no folder is created: a skipped case
             // doesn't reach the cleanup below.
             return ::geteuid() == 0 && fs::create_directory(folder) &&
                    ::chown(folder.c_str(), 4242, 4242) == 0;
         }},
    };
    for (const auto& planted : cases) {
        if (!planted.plant())
            continue;
        const TPrivateStaging staging(temp / "");
        EXPECT_NE(staging.Folder(), folder) << planted.what;
        EXPECT_TRUE(staging.Folder().starts_with(folder + "-")) << planted.what << ": " << staging.Folder();
        EXPECT_EQ(ModeOf(staging.Folder()), 0700u) << planted.what;
        struct stat status { };
        EXPECT_EQ(::lstat(staging.Folder().c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) << planted.what;
        SaveStringToFile("copy", staging.PathFor("a.txt"));
        EXPECT_TRUE(fs::is_empty(elsewhere / "")) << planted.what << ": nothing goes through the link";
        // The next case needs the name free again. Removing a link leaves its target alone.
        fs::remove_all(staging.Folder());
        fs::remove(folder);
    }
}

TEST(PrivateStagingTest, ADeviceNameBecomesALocalNameOnlyAsAPlainName)
{
    TScratchFolder temp;
    const TPrivateStaging staging(temp / "");
    for (const char* name : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b", "..\\x"})
        EXPECT_THROW(staging.PathFor(name), TError) << name;
    // The explicit length keeps the zero byte. As a C string this would end after "a", a perfectly
    // good name.
    EXPECT_THROW(staging.PathFor(std::string("a\0b", 3)), TError);
    // Only "." and ".." are special, so three dots are an ordinary name.
    for (const char* name : {"...", ".hidden", "a b", "é.txt", "-rf"})
        EXPECT_EQ(staging.PathFor(name), staging.Folder() + "/" + name);
}

} // namespace
