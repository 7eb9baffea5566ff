// What a local path turns out to be when a copy is to be written there.

#include "app/LocalTargetKind.h"
#include "platform/Error.h"
#include "platform/Fd.h"
#include "platform/Utils.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder with a sample of each kind of path. The process id in its name
// keeps test processes running side by side apart.
class LocalTargetKind : public ::testing::Test {
protected:
    LocalTargetKind()
    {
        dir_ = ::testing::TempDir() + "target-kind-" + std::to_string(::getpid());
        // Leftovers of an earlier process with the same id have to go first: create_symlink throws
        // when its name is already taken.
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/folder");
        SaveStringToFile("old", dir_ + "/file");
        ::mkfifo((dir_ + "/fifo").c_str(), 0600);
        // A relative target is resolved from the link's own folder, not from the working
        // directory. The absolute link2 below makes a chain of two: link2, link, file.
        fs::create_symlink("file", dir_ + "/link");
        fs::create_symlink(dir_ + "/link", dir_ + "/link2");
        fs::create_symlink("nowhere", dir_ + "/dangling");
        fs::create_symlink("folder", dir_ + "/folderlink");
        // A link to itself never resolves; the system gives up with ELOOP, whose text the refusal
        // test expects.
        fs::create_symlink("loop", dir_ + "/loop");
    }
    ~LocalTargetKind() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(LocalTargetKind, EachKindOfPathIsWrittenItsOwnWay)
{
    struct TCase {
        std::string path;
        TLocalTargetKind kind;
        std::string written;
    };
    // The last field is the path that should really be written: a chain of links is followed to
    // its end, a missing name stays as given, and "-" has no path at all.
    const TCase cases[] = {
        {dir_ + "/new", TLocalTargetKind::Missing, dir_ + "/new"},
        {dir_ + "/file", TLocalTargetKind::RegularFile, dir_ + "/file"},
        {dir_ + "/link", TLocalTargetKind::RegularFile, dir_ + "/file"},
        {dir_ + "/link2", TLocalTargetKind::RegularFile, dir_ + "/file"},
        {dir_ + "/fifo", TLocalTargetKind::Stream, dir_ + "/fifo"},
        {"/dev/null", TLocalTargetKind::Stream, "/dev/null"},
        {"-", TLocalTargetKind::StandardOutput, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        const TLocalTargetPlace place = LocalTargetPlace(c.path);
        EXPECT_EQ(place.Kind, c.kind);
        // Normalizing both sides keeps a doubled slash in the temporary folder's name from
        // counting as a difference. It works on the text alone and would not hide a link left
        // unresolved.
        EXPECT_EQ(fs::path(place.Path).lexically_normal(), fs::path(c.written).lexically_normal());
    }
}

TEST_F(LocalTargetKind, WhatCannotBeWrittenIsRefusedBeforehand)
{
    // A link to a folder is refused under the name the caller gave. A dangling link is reported
    // with its target as stored in it, "nowhere", without the folder in front.
    const std::pair<std::string, std::string> cases[] = {
        {dir_ + "/folder", "Is a directory: " + dir_ + "/folder"},
        {dir_ + "/folderlink", "Is a directory: " + dir_ + "/folderlink"},
        {dir_ + "/dangling", "Not writing through the link " + dir_ +
                                 "/dangling: it leads to nowhere, "
                                 "which does not exist"},
        {dir_ + "/loop", "Cannot write to " + dir_ + "/loop: Too many levels of symbolic links"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        try {
            LocalTargetPlace(path);
            ADD_FAILURE() << "accepted";
        } catch (const TError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// What is spooled from a stream before it is sent has a bound it names; a
// stream past it leaves nothing behind.
TEST_F(LocalTargetKind, AStreamLongerThanItsBoundIsRefusedAndLeavesNoFile)
{
    constexpr long long kLimit = 1 << 20;
    // The bound itself is still accepted: 1048576 bytes are saved, 1048577 are refused.
    for (const long long size : {kLimit, kLimit + 1}) {
        SCOPED_TRACE(size);
        SaveStringToFile(std::string(static_cast<std::size_t>(size), 'x'), dir_ + "/in");
        const TFd in(::open((dir_ + "/in").c_str(), O_RDONLY));
        const std::string saved = dir_ + "/saved";
        // Without this the copy saved in the first round would still be there, and the check at
        // the end of the second would fail.
        std::filesystem::remove(saved);
        if (size <= kLimit) {
            EXPECT_EQ(SaveDescriptorToFile(in.Get(), saved, "standard input", kLimit), size);
            continue;
        }
        try {
            SaveDescriptorToFile(in.Get(), saved, "standard input", kLimit);
            ADD_FAILURE() << "accepted";
        } catch (const TError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "More than 1 MiB on standard input, the most that is kept to be sent: "
                      "save it to a file and send that");
        }
        EXPECT_FALSE(std::filesystem::exists(saved));
    }
}

TEST_F(LocalTargetKind, StreamsAreWrittenIntoAndFilesReadFromDescriptors)
{
    // The different tail shows that the end of the data arrives too, not just the right number of
    // bytes: 200000 + 3 = 200003.
    SaveStringToFile(std::string(200000, 'x') + "end", dir_ + "/big");
    const TFd fd = OpenStreamTarget("/dev/null");
    EXPECT_NO_THROW(CopyFileToDescriptor(dir_ + "/big", fd.Get(), "/dev/null"));

    const TFd in(::open((dir_ + "/big").c_str(), O_RDONLY));
    EXPECT_EQ(SaveDescriptorToFile(in.Get(), dir_ + "/saved", "standard input"), 200003);
    EXPECT_EQ(LoadFileToString(dir_ + "/saved"), LoadFileToString(dir_ + "/big"));
    struct stat status { };
    ::stat((dir_ + "/saved").c_str(), &status);
    // Only the owner may read what was saved. A file created with 0666 under the common umask 022
    // would show 0644 here.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

} // namespace
