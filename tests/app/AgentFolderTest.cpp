/*
 * Checks where the agent's files live and what makes their folder acceptable. The fixture points
 * XDG_RUNTIME_DIR at a fresh folder and puts the old value back afterwards, so its tests begin
 * with nothing at the linkbench path. AgentFolder then either makes the folder, finds it again or
 * raises an error whose text is compared. The lock name test needs no fixture, as it only compares
 * paths.
 */
#include "app/AgentFolder.h"

#include "tests/support/ErrorMessage.h"

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A runtime folder of the test's own, set as XDG_RUNTIME_DIR while it runs.
class AgentFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_ = ::testing::TempDir() + "agent-folder-XXXXXX";
        // mkdtemp writes the name it chose over the X's, in the string itself, so runtime_ holds
        // the real path afterwards.
        ASSERT_NE(::mkdtemp(runtime_.data()), nullptr);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_ = old;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::system(("rm -rf '" + runtime_ + "'").c_str());
    }

    std::string runtime_;
    std::optional<std::string> old_;
};

} // namespace

TEST_F(AgentFolderTest, IsMadeInTheRuntimeFolderClosedToOthers)
{
    const std::string folder = AgentFolder();
    EXPECT_EQ(folder, runtime_ + "/linkbench");
    struct stat status { };
    // lstat and not stat, so that a link to a folder would not pass for one.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask takes in the set-id and sticky bits too, so these have to be clear as well.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(AgentFolder(), folder) << "found again as it is";
    EXPECT_EQ(AgentSocketPath(folder), folder + "/agent.sock");
    EXPECT_EQ(AgentLockPath(folder), folder + "/agent.lock");
    EXPECT_EQ(AgentPidPath(folder), folder + "/agent.pid");
}

TEST_F(AgentFolderTest, AFolderThatIsNotRightIsRefusedAndLeftAlone)
{
    const std::string folder = runtime_ + "/linkbench";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // mkdir's mode is cut down by the umask: under 077 the folder would come out as 0700 and be
    // accepted. chmod sets exactly 0755.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(Message([] { AgentFolder(); }), "Cannot use the Linkbench agent's folder " + folder +
                                                  ": its mode is 0755, not 0700; remove it and try again");
    struct stat status { };
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u) << "nothing mended behind the user's back";
    ASSERT_EQ(::rmdir(folder.c_str()), 0);

    const std::string elsewhere = runtime_ + "/elsewhere";
    // The target has the right kind and mode, so only the link itself can be the reason for the
    // refusal.
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_NE(Message([] { AgentFolder(); }).find(": it is a link; remove it"), std::string::npos);
    ASSERT_EQ(::unlink(folder.c_str()), 0);

    ASSERT_EQ(::close(::creat(folder.c_str(), 0600)), 0);
    EXPECT_NE(Message([] { AgentFolder(); }).find(": it is not a folder; remove it"), std::string::npos);
}

TEST_F(AgentFolderTest, WithoutARuntimeFolderItLivesInTheUsersPrivateFolder)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied before TMPDIR is changed, as the pointer from getenv may not hold the old value
    // afterwards.
    const std::string keptTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", runtime_.c_str(), 1);
    const std::string folder = AgentFolder();
    EXPECT_EQ(folder, runtime_ + "/linkbench-" + std::to_string(::geteuid()) + "/linkbench-agent");
    if (oldTmp)
        ::setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// Slashes, colons and brackets become % and two hex digits, while dots stay. "../x" gives
// "line-..%2Fx.lock", a single name that cannot lead out of the folder.
TEST(AgentLineLock, APlaceBecomesOneSafeFileName)
{
    const struct {
        std::string place;
        std::string name;
    } cases[] = {
        {"/dev/ttyUSB0", "line-%2Fdev%2FttyUSB0.lock"},
        {"127.0.0.1:46601", "line-127.0.0.1%3A46601.lock"},
        {"[::1]:46601", "line-%5B%3A%3A1%5D%3A46601.lock"},
        {"../x", "line-..%2Fx.lock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineLockPath("/f", c.place), "/f/" + c.name);

    // Escaped in full, 300 slashes would take 900 characters. The two places differ only in their
    // last one, so merely cutting the names short would make them the same.
    const std::string longA = LineLockPath("/f", std::string(300, '/') + "a");
    const std::string longB = LineLockPath("/f", std::string(300, '/') + "b");
    EXPECT_NE(longA, longB) << "long places keep apart";
    // Takes off the 3 characters of "/f/" to leave the file name, which Linux file systems
    // commonly limit to 255 bytes.
    EXPECT_LE(longA.size() - 3, 255u);
}
