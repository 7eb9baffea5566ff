// linkbench mount as programs use it: ls, cat, cp, mv, rm, touch, rsync and
// an editor's save, against the simulated device over its pseudo-terminal and
// over TCP on 127.0.0.1; and a device that goes away during a copy.

#include "platform/Utils.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/cli/LinkbenchProcess.h"
#include "tests/support/Pattern.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TShellResult {
    int status = -1;
    std::string output; // stdout and stderr
};

// Runs a shell command line as a user would type it.
TShellResult Shell(const std::string& command)
{
    TShellResult result;
    FILE* pipe = ::popen(("exec 2>&1; " + command).c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        result.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quoted(const std::string& path)
{
    return "'" + ReplaceAll(path, "'", "'\\''") + "'";
}

bool IsMounted(const std::string& folder)
{
    struct stat inside {
    }, parent{};
    return ::stat(folder.c_str(), &inside) == 0 &&
           ::stat(fs::path(folder).parent_path().c_str(), &parent) == 0 && inside.st_dev != parent.st_dev;
}

// One device, one mount of it, and a local folder beside them.
class MountTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "/dev/fuse cannot be opened here, so nothing can be mounted";
        if (Shell("command -v fusermount3").status != 0)
            GTEST_SKIP() << "fusermount3 is not installed";
        base_ = ::testing::TempDir() + "linkbench-mount-" + std::to_string(::getpid()) + "-" +
                ReplaceAll(::testing::UnitTest::GetInstance()->current_test_info()->name(), "/", "-");
        fs::remove_all(base_);
        device_ = base_ + "/device";
        local_ = base_ + "/local";
        mnt_ = base_ + "/mnt";
        for (const std::string& folder : {device_ + "/DIR1", local_, mnt_})
            fs::create_directories(folder);
        SaveStringToFile("hello\n", device_ + "/a.txt");
        SaveStringToFile(RandomBytes(5000, 1), device_ + "/DIR1/b.bin");
        SaveStringToFile("odd", device_ + "/we\\ird"); // a name the service would split

        TSimOptions options;
        options.onLog = [this](const std::string& line) {
            if (line.starts_with("P ") && !line.starts_with("P stored"))
                putStarted_ = true;
            BreakCopies(line);
        };
        sim_ = std::make_unique<TSimulatedDevice>(device_, options);
        const bool serial = GetParam() == TTransport::Serial;
        mount_ = std::make_unique<TLinkbenchProcess>(
            std::vector<std::string>{serial ? "-p" : "-H", sim_->Where(GetParam()), "mount", "-f",
                                     "--listing-seconds", "60", mnt_},
            std::vector<std::string>{"XDG_CACHE_HOME=" + base_ + "/cache"});
        for (int waited = 0; !IsMounted(mnt_) && waited < 20000; waited += 50)
            ::usleep(50 * 1000);
        if (!IsMounted(mnt_)) {
            const TRunResult result = mount_->Wait(5000);
            if (result.err.find("Cannot mount") != std::string::npos)
                GTEST_SKIP() << "mounting is refused here: " << result.LastErrorLine();
            FAIL() << "not mounted: " << result.err;
        }
    }

    void TearDown() override
    {
        if (mount_ && IsMounted(mnt_)) {
            mount_->Signal(SIGTERM);
            const TRunResult result = mount_->Wait(60000);
            EXPECT_EQ(result.status, 143) << result.err;
            if (HasFailure())
                std::cerr << "The mount's log:\n" << result.err;
            EXPECT_FALSE(IsMounted(mnt_));
        }
        mount_.reset();
        sim_.reset();
        if (!base_.empty())
            fs::remove_all(base_);
    }

    // While lost is set, every copy the device starts breaks off in the
    // middle, as a device that goes away does: also the kernel's own retry.
    void BreakCopies(const std::string& line)
    {
        if (!lost_)
            return;
        const bool serial = GetParam() == TTransport::Serial;
        TSimFaults& faults = sim_->Faults();
        if (line.starts_with("G "))
            (serial ? faults.sendSilentAt : faults.dropAnswerBytes) = serial ? 2 : 100;
        if (line.starts_with("P ") && !line.starts_with("P stored"))
            // On a serial line the device breaks off with a cancel: one that
            // falls silent in a put stays deaf for a while after it.
            (serial ? faults.receiveCancelAt : faults.hangUp) = serial ? 2 : 1;
    }

    std::string M(const std::string& name) const { return Quoted(mnt_ + "/" + name); }
    std::string L(const std::string& name) const { return Quoted(local_ + "/" + name); }

    std::string base_, device_, local_, mnt_;
    std::unique_ptr<TSimulatedDevice> sim_;
    std::unique_ptr<TLinkbenchProcess> mount_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> putStarted_{false};
};

} // namespace

TEST_P(MountTest, ProgramsReadTheDeviceAsAFolder)
{
    const TShellResult ls = Shell("ls -l " + M("") + " " + M("DIR1"));
    EXPECT_EQ(ls.status, 0) << ls.output;
    EXPECT_NE(ls.output.find("6 "), std::string::npos) << ls.output;
    EXPECT_NE(ls.output.find("a.txt"), std::string::npos) << ls.output;
    EXPECT_NE(ls.output.find("5000 "), std::string::npos) << ls.output;
    EXPECT_EQ(ls.output.find("ird"), std::string::npos) << "a name with \\ is not shown: " << ls.output;
    EXPECT_EQ(Shell("ls -ld " + M("DIR1")).output.substr(0, 1), "d");

    EXPECT_EQ(Shell("cat " + M("a.txt")).output, "hello\n");
    const TShellResult cp = Shell("cp " + M("DIR1/b.bin") + " " + L("b.bin"));
    EXPECT_EQ(cp.status, 0) << cp.output;
    EXPECT_EQ(LoadFileToString(local_ + "/b.bin"), LoadFileToString(device_ + "/DIR1/b.bin"));
    EXPECT_NE(Shell("cat " + M("none.txt")).output.find("No such file"), std::string::npos);
}

TEST_P(MountTest, ProgramsWriteRenameAndDeleteAsOnAnyFolder)
{
    SaveStringToFile(RandomBytes(3000, 2), local_ + "/n.bin");
    Shell("touch -d 2020-01-02 " + L("n.bin"));
    const struct {
        const char* what;
        std::string command;
        bool succeeds;
        std::string expected; // in the output
    } steps[] = {
        {"cp in", "cp " + L("n.bin") + " " + M("n.bin"), true, ""},
        {"cp -p", "cp -p " + L("n.bin") + " " + M("DIR1/p.bin"), true, ""},
        {"times kept", "[ \"$(stat -c %Y " + L("n.bin") + ")\" = \"$(stat -c %Y " + M("DIR1/p.bin") + ")\" ]",
         true, ""},
        {"touch new", "touch " + M("t.txt"), true, ""},
        {"touch existing", "touch -d 2001-02-03 " + M("a.txt") + " && stat -c %y " + M("a.txt"), true,
         "2001-02-03"},
        {"chmod", "chmod 600 " + M("a.txt") + " && stat -c %a " + M("a.txt"), true, "600"},
        {"mv within", "mv " + M("n.bin") + " " + M("m.bin"), true, ""},
        {"mv across", "mv " + M("m.bin") + " " + M("DIR1/"), true, ""},
        {"editor save",
         "printf 'saved\\n' > " + M(".a.txt.swp") + " && mv " + M(".a.txt.swp") + " " + M("a.txt"), true, ""},
        {"append", "printf 'more\\n' >> " + M("a.txt"), true, ""},
        {"rm", "rm " + M("t.txt"), true, ""},
        {"mkdir refused", "mkdir " + M("NEW"), false, "Operation not permitted"},
        {"rmdir refused", "rmdir " + M("DIR1"), false, "Operation not permitted"},
        {"no name with \\", "touch " + M("x\\y"), false, "Invalid argument"},
    };
    for (const auto& step : steps) {
        const TShellResult result = Shell(step.command);
        EXPECT_EQ(result.status == 0, step.succeeds) << step.what << ": " << result.output;
        EXPECT_NE(result.output.find(step.expected), std::string::npos) << step.what << ": " << result.output;
    }
    EXPECT_EQ(LoadFileToString(device_ + "/DIR1/p.bin"), LoadFileToString(local_ + "/n.bin"));
    EXPECT_EQ(LoadFileToString(device_ + "/DIR1/m.bin"), LoadFileToString(local_ + "/n.bin"));
    EXPECT_EQ(LoadFileToString(device_ + "/a.txt"), "saved\nmore\n");
    for (const char* gone : {"n.bin", "m.bin", "t.txt", ".a.txt.swp", "NEW"})
        EXPECT_FALSE(fs::exists(device_ + "/" + gone)) << gone;
    EXPECT_EQ(Shell("ls " + M("")).output, "DIR1\na.txt\n");
}

// rsync out of the mount and back into it, after a change on each side;
// then neither direction finds anything to do.
TEST_P(MountTest, RsyncBothWaysThenFindsNothingToDo)
{
    for (int i = 0; i < 4; ++i)
        SaveStringToFile(RandomBytes(700 * i, 10 + i), device_ + "/DIR1/f" + std::to_string(i) + ".bin");
    const std::string out = local_ + "/tree";
    const TShellResult first = Shell("rsync -a " + M("") + "/ " + Quoted(out));
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(Shell("diff -r " + Quoted(device_ + "/DIR1") + " " + Quoted(out + "/DIR1")).status, 0);

    SaveStringToFile("changed here", out + "/DIR1/f1.bin");
    SaveStringToFile("new here", out + "/new.txt");
    const TShellResult back = Shell("rsync -a " + Quoted(out) + "/ " + M(""));
    ASSERT_EQ(back.status, 0) << back.output;
    EXPECT_EQ(LoadFileToString(device_ + "/DIR1/f1.bin"), "changed here");
    EXPECT_EQ(LoadFileToString(device_ + "/new.txt"), "new here");

    for (const std::string& direction : {Quoted(out) + "/ " + M(""), M("") + "/ " + Quoted(out)}) {
        const TShellResult dry = Shell("rsync -a --dry-run --itemize-changes " + direction);
        EXPECT_EQ(dry.status, 0) << dry.output;
        EXPECT_EQ(dry.output, "") << direction;
    }
}

// A device that stops answering during a copy: the program gets EIO, no
// partial file is left on either side, and the next call works again.
TEST_P(MountTest, ADeviceLostDuringACopyIsAnIoErrorAndTheMountGoesOn)
{
    ASSERT_EQ(Shell("ls " + M("DIR1")).status, 0);
    SaveStringToFile(RandomBytes(5000, 3), local_ + "/w.bin");
    lost_ = true;
    const TShellResult read = Shell("cp " + M("DIR1/b.bin") + " " + L("b.bin"));
    EXPECT_NE(read.status, 0);
    EXPECT_NE(read.output.find("Input/output error"), std::string::npos) << read.output;
    const TShellResult write = Shell("cp " + L("w.bin") + " " + M("w.bin"));
    EXPECT_NE(write.status, 0);
    EXPECT_NE(write.output.find("Input/output error"), std::string::npos) << write.output;
    EXPECT_FALSE(fs::exists(device_ + "/w.bin")) << "no partial file";

    lost_ = false;
    const TShellResult again = Shell("cmp " + M("DIR1/b.bin") + " " + Quoted(device_ + "/DIR1/b.bin"));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(Shell("cp " + L("w.bin") + " " + M("w.bin")).status, 0);
    EXPECT_EQ(LoadFileToString(device_ + "/w.bin"), LoadFileToString(local_ + "/w.bin"));
}

// SIGTERM while a file is sent: the send is cancelled as the Cancel button
// cancels it, the device keeps nothing of it, and the folder is unmounted.
TEST_P(MountTest, ASignalDuringASendCancelsItAndUnmounts)
{
    if (GetParam() == TTransport::Tcp)
        GTEST_SKIP() << "over TCP/IP on loopback a file is in the socket before a signal can come";
    SaveStringToFile(RandomBytes(2 * 1024 * 1024, 4), local_ + "/big.bin");
    TShellResult copy;
    std::thread copier([&] { copy = Shell("cp " + L("big.bin") + " " + M("big.bin")); });
    EXPECT_TRUE(sim_->WaitFor([&] { return putStarted_.load(); }, 60000));
    mount_->Signal(SIGTERM);
    const TRunResult ended = mount_->Wait(120000);
    copier.join();
    EXPECT_EQ(ended.status, 143) << ended.err;
    EXPECT_NE(copy.status, 0) << copy.output;
    EXPECT_FALSE(IsMounted(mnt_));
    EXPECT_FALSE(fs::exists(device_ + "/big.bin")) << "nothing kept of a cancelled send";
    mount_.reset();
}

// Without -f the mount detaches once it is up; umount ends it, and its
// private folder goes with it. A device that does not answer mounts nothing.
TEST(MountProgramTest, DetachesWhenMountedAndUmountEndsIt)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || Shell("command -v fusermount3").status != 0)
        GTEST_SKIP() << "no /dev/fuse or fusermount3 here, so nothing can be mounted";
    const std::string base =
        ::testing::TempDir() + "linkbench-mount-" + std::to_string(::getpid()) + "-detach";
    fs::remove_all(base);
    for (const char* folder : {"/device", "/mnt", "/cache"})
        fs::create_directories(base + folder);
    SaveStringToFile("hello\n", base + "/device/a.txt");
    const TSimulatedDevice sim(base + "/device");
    const std::string tcp = sim.Tcp();
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + base + "/cache"};

    const TRunResult none = RunLinkbench({"-H", "127.0.0.1:1", "mount", base + "/mnt"}, env);
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_FALSE(IsMounted(base + "/mnt"));

    const TRunResult mounted = RunLinkbench({"-H", tcp, "mount", base + "/mnt"}, env);
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    if (!IsMounted(base + "/mnt"))
        GTEST_SKIP() << "mounting is refused here: " << mounted.LastErrorLine();
    EXPECT_EQ(LoadFileToString(base + "/mnt/a.txt"), "hello\n");
    for (const std::string folder :
         {base + "/cache/linkbench", (*fs::directory_iterator(base + "/cache/linkbench")).path().string()})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << "the copies' folder is the user's alone: " << folder;

    const TRunResult unmounted = RunLinkbench({"umount", base + "/mnt"});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_FALSE(IsMounted(base + "/mnt"));
    for (int waited = 0; !fs::is_empty(base + "/cache/linkbench") && waited < 10000; waited += 50)
        ::usleep(50 * 1000);
    EXPECT_TRUE(fs::is_empty(base + "/cache/linkbench")) << "the private folder is removed at unmount";
    fs::remove_all(base);
}

// mount keeps a connection of its own for as long as it is mounted, so a
// batch, which runs its lines on one connection, refuses it.
TEST(MountProgramTest, ABatchRefusesMount)
{
    const std::string batch = ::testing::TempDir() + "linkbench-mount-batch-" + std::to_string(::getpid());
    SaveStringToFile("mount /tmp\n", batch);
    const TRunResult result = RunLinkbench({"-H", "127.0.0.1:1", "batch", batch});
    std::remove(batch.c_str());
    EXPECT_GT(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("mount is not a command of a batch"), std::string::npos) << result.err;
}

INSTANTIATE_ON_BOTH_LINES(MountTest);
