/*
 * Checks how a local path is chosen for a file whose name comes from the device. Each row of the
 * table gives the user's local choice, the device's name and the path expected from LocalTarget,
 * or nullptr when it must throw. Expand puts the test's real folder in for the mark "<dir>" in
 * both the choice and the expected path, so the table can stay constant.
 */
#include "platform/Error.h"
#include "app/LocalTarget.h"

#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

struct TTargetCase {
    const char* local; // "<dir>" stands for an existing folder
    // A std::string, as one name holds a zero byte that a C string would end at.
    std::string deviceName;
    const char* expected; // nullptr: refused
};

const TTargetCase kTargets[] = {
    {"", "a.txt", "./a.txt"},
    {"", "..", nullptr},
    {"", ".", nullptr},
    {"", "..\\evil", nullptr},
    {"", "../evil", nullptr},
    {"", "sub/evil", nullptr},
    {"", std::string("a\0b", 3), nullptr},
    {"<dir>", "a.txt", "<dir>/a.txt"},
    {"<dir>", "..\\evil", nullptr},
    {"<dir>", "..", nullptr},
    {"<dir>", "sub", nullptr}, // a folder there: nothing to write over
    {"<dir>/sub", "a.txt", "<dir>/sub/a.txt"},
    // The user's own choice of file stands, whatever the device calls it.
    {"mine.bin", "..\\evil", "mine.bin"},
    {"out/../mine.bin", "a.txt", "out/../mine.bin"},
};

class LocalTargetTest : public ::testing::TestWithParam<TTargetCase> { };

std::string Expand(const std::string& text, const std::string& dir)
{
    const auto at = text.find("<dir>");
    // 5 is the length of "<dir>". Only the first mark is replaced, and text without one comes back
    // unchanged.
    return at == std::string::npos ? text : text.substr(0, at) + dir + text.substr(at + 5);
}

} // namespace

TEST_P(LocalTargetTest, UsesOnlyPlainDeviceNames)
{
    const TTargetCase& c = GetParam();
    const std::string dir = ::testing::TempDir() + "local-target-" + std::to_string(::getpid());
    // This also makes dir itself. An existing folder is no error, so the cases can share it within
    // one process.
    std::filesystem::create_directories(dir + "/sub");
    const std::string local = Expand(c.local, dir);
    if (c.expected)
        EXPECT_EQ(LocalTarget(local, c.deviceName), Expand(c.expected, dir));
    else
        EXPECT_THROW(LocalTarget(local, c.deviceName), TError);
}

INSTANTIATE_TEST_SUITE_P(Names, LocalTargetTest, ::testing::ValuesIn(kTargets));
