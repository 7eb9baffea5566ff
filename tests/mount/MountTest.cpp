// linkbench mount as programs use it: ls, cat, cp, mv, rm, touch, rsync and
// an editor's save, against the simulated device over its pseudo-terminal and
// over TCP on 127.0.0.1; and a device that goes away during a copy.

#include "platform/Clock.h"
#include "platform/Utils.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/cli/LinkbenchProcess.h"
#include "tests/support/Pattern.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TShellResult {
    // Stays -1 when the shell could not be started or was ended by a signal; a real exit code is 0
    // to 255, so the two cannot be confused.
    int status = -1;
    std::string output; // stdout and stderr
};

// Runs a shell command line as a user would type it.
TShellResult Shell(const std::string& command)
{
    TShellResult result;
    // popen hands back standard output alone. The leading exec redirects standard error for the
    // whole shell, so messages from every command of a && chain, and from the shell itself, land
    // in the same pipe.
    FILE* pipe = ::popen(("exec 2>&1; " + command).c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    // Reads until the end of the pipe before pclose: a command with much to say would otherwise be
    // cut off in the middle. Appending by count keeps zero bytes in the output.
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        result.output.append(buffer.data(), got);
    // pclose waits for the shell and gives a wait status, not an exit code, so it has to be
    // unpacked before tests can compare it.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quoted(const std::string& path)
{
    // Within single quotes the shell takes everything literally but the quote itself. Each one
    // therefore closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    return "'" + ReplaceAll(path, "'", "'\\''") + "'";
}

bool IsMounted(const std::string& folder)
{
    // A mounted folder lies on another device than its parent, so differing st_dev values mean
    // something is mounted there. If either stat fails the answer is false. The path must not end
    // in a slash: parent_path would then give the folder itself and the two numbers would be
    // equal.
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

        TSimOptions& options = options_;
        options.paceSerial = PacedLine();
        options.onLog = [this](const std::string& line) {
            if (line.starts_with("P ") && !line.starts_with("P stored"))
                putStarted_ = true;
            if (line.starts_with("G ") && !line.starts_with("G sent"))
                ++gets_;
            if (line.starts_with("G sent"))
                ++sent_;
            if (line.find("replaced by a trickle") != std::string::npos)
                trickling_ = true;
            BreakCopies(line);
        };
        // The port by a name of its own, as a udev rule names an adapter: a
        // device that comes back comes back under it.
        StartDevice({base_ + "/ttyTessel", 0});
        const bool serial = GetParam() == TTransport::Serial;
        line_ = {serial ? "-p" : "-H", sim_->Where(GetParam())};
        cacheHome_ = CacheHome();
        BeforeMount();
        StartMount();
    }
    virtual void BeforeMount() { }
    // The serial line at 115200 baud, as a real one: a copy takes seconds.
    virtual bool PacedLine() const { return false; }

    // Mounts the device on mnt_ and waits until it is there.
    void StartMount()
    {
        std::vector<std::string> words{line_[0],       line_[1], "mount", "-f", "--listing-seconds",
                                       listingSeconds_};
        for (const std::string& option : MountOptions())
            words.push_back(option);
        words.push_back(mnt_);
        mount_ = std::make_unique<TLinkbenchProcess>(words, Environment());
        for (int waited = 0; !IsMounted(mnt_) && waited < 20000; waited += 50)
            ::usleep(50 * 1000);
        if (!IsMounted(mnt_)) {
            const TRunResult result = mount_->Wait(5000);
            if (result.err.find("Cannot mount") != std::string::npos)
                GTEST_SKIP() << "mounting is refused here: " << result.LastErrorLine();
            FAIL() << "not mounted: " << result.err;
        }
    }

    // Ends the mount as SIGTERM ends it.
    void Unmount()
    {
        mount_->Signal(SIGTERM);
        const TRunResult result = mount_->Wait(60000);
        EXPECT_EQ(result.status, 143) << result.err;
        if (HasFailure())
            std::cerr << "The mount's log:\n" << result.err;
        EXPECT_FALSE(IsMounted(mnt_));
        mount_.reset();
    }

    void TearDown() override
    {
        if (mount_ && IsMounted(mnt_))
            Unmount();
        mount_.reset();
        StopDevice();
        ReleaseCache();
        if (!base_.empty())
            fs::remove_all(base_);
    }

    virtual std::vector<std::string> MountOptions() { return {}; }
    virtual std::vector<std::string> Environment() const
    {
        return {"XDG_CACHE_HOME=" + cacheHome_, "XDG_DATA_HOME=" + base_ + "/data"};
    }
    // Where the mount keeps its copies ($XDG_CACHE_HOME).
    virtual std::string CacheHome() { return base_ + "/cache"; }
    virtual void ReleaseCache() { }

    // While lost is set, every copy the device starts breaks off in the
    // middle, as a device that goes away does: also the kernel's own retry.
    void BreakCopies(const std::string& line)
    {
        TSimFaults* const live = liveFaults_;
        if (!lost_ || !live)
            return;
        const bool serial = GetParam() == TTransport::Serial;
        TSimFaults& faults = *live;
        if (line.starts_with("G "))
            (serial ? faults.sendSilentAt : faults.dropAnswerBytes) = serial ? 2 : 100;
        if (line.starts_with("P ") && !line.starts_with("P stored"))
            // On a serial line the device breaks off with a cancel: one that
            // falls silent in a put stays deaf for a while after it.
            (serial ? faults.receiveCancelAt : faults.hangUp) = serial ? 2 : 1;
    }

    // The device goes away and comes back under the same port name and
    // address, as a restarted server or a re-plugged adapter does.
    void RestartDevice()
    {
        const TSimulatedDevice::TPlace place = sim_->Place();
        StopDevice();
        ::usleep(500 * 1000);
        StartDevice(place);
    }

    // The log callback runs on the device's own threads, while sim_ may be
    // replaced: it reaches the device's faults through liveFaults_ alone,
    // which names a device only while that device runs.
    void StartDevice(const TSimulatedDevice::TPlace& place)
    {
        sim_ = std::make_unique<TSimulatedDevice>(device_, options_, place);
        liveFaults_ = &sim_->Faults();
    }
    void StopDevice()
    {
        liveFaults_ = nullptr;
        sim_.reset();
    }

    // M names a file as seen through the mount, L one in the local folder, both ready for a
    // command line. M("") is the mounted folder with a slash at its end.
    std::string M(const std::string& name) const { return Quoted(mnt_ + "/" + name); }
    std::string L(const std::string& name) const { return Quoted(local_ + "/" + name); }

    std::string base_, device_, local_, mnt_;
    std::vector<std::string> line_; // -p PTY or -H ADDRESS
    TSimOptions options_;
    std::unique_ptr<TSimulatedDevice> sim_;
    std::unique_ptr<TLinkbenchProcess> mount_;
    std::atomic<TSimFaults*> liveFaults_{nullptr};
    std::atomic<bool> lost_{false};
    std::atomic<bool> putStarted_{false};
    std::atomic<int> gets_{0};
    std::atomic<int> sent_{0}; // gets the device has finished
    std::string listingSeconds_ = "60";
    std::string cacheHome_;
    std::atomic<bool> trickling_{false};
};

} // namespace

TEST_P(MountTest, ProgramsReadTheDeviceAsAFolder)
{
    const TShellResult ls = Shell("ls -l " + M("") + " " + M("DIR1"));
    EXPECT_EQ(ls.status, 0) << ls.output;
    // The size of "hello\n" as ls -l prints it, followed by a blank; 5000 below is the size of
    // b.bin.
    EXPECT_NE(ls.output.find("6 "), std::string::npos) << ls.output;
    EXPECT_NE(ls.output.find("a.txt"), std::string::npos) << ls.output;
    EXPECT_NE(ls.output.find("5000 "), std::string::npos) << ls.output;
    // Looks for the tail of we\ird alone, so the name would be found however ls chose to print its
    // backslash.
    EXPECT_EQ(ls.output.find("ird"), std::string::npos) << "a name with \\ is not shown: " << ls.output;
    EXPECT_EQ(Shell("ls -ld " + M("DIR1")).output.substr(0, 1), "d");

    EXPECT_EQ(Shell("cat " + M("a.txt")).output, "hello\n");
    const TShellResult cp = Shell("cp " + M("DIR1/b.bin") + " " + L("b.bin"));
    EXPECT_EQ(cp.status, 0) << cp.output;
    // Compares with the device's own folder rather than with a second read through the mount,
    // which could repeat the same mistake.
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
        {"name too long", "touch " + M(std::string(256, 'n')), false, "File name too long"},
        {"name too long to read", "cat " + M("DIR1/" + std::string(300, 'n')), false, "File name too long"},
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

// A reader keeps its file while an editor's save replaces it by a rename, or
// while it is deleted: its size and content stay the old file's.
TEST_P(MountTest, AFileOpenWhileReplacedOrDeletedStillReadsItsOldContent)
{
    const struct {
        const char* what;
        std::string file;
        std::string change;
    } cases[] = {
        {"replaced", "a.txt",
         "printf 'new text\\n' > " + M(".a.txt.swp") + " && mv " + M(".a.txt.swp") + " " + M("a.txt")},
        {"deleted", "DIR1/b.bin", "rm " + M("DIR1/b.bin")},
    };
    for (const auto& change : cases) {
        const std::string old = LoadFileToString(device_ + "/" + change.file);
        const std::string size = "stat -c %s - <&3";
        const TShellResult reader = Shell("exec 3< " + M(change.file) + " && " + change.change +
                                          " && sleep 1.2 && " + size + " && cat <&3 && " + size);
        EXPECT_EQ(reader.status, 0) << change.what << ": " << reader.output.substr(0, 200);
        const std::string expected =
            std::to_string(old.size()) + "\n" + old + std::to_string(old.size()) + "\n";
        EXPECT_TRUE(reader.output == expected) << change.what << ": " << reader.output.substr(0, 200);
    }
    EXPECT_EQ(Shell("cat " + M("a.txt")).output, "new text\n");
    EXPECT_EQ(Shell("ls -A " + M("DIR1")).output, "") << "no hidden name is shown or left";
    EXPECT_EQ(Shell("ls -A " + M("")).output, "DIR1\na.txt\n") << "no hidden name is shown or left";
}

// ls -l and find cost the device one listing a folder, whatever the folder
// holds: each entry comes with its attributes, and a folder's listing tells
// that the folders on its path are there.
TEST_P(MountTest, LsAndFindListEachFolderOnce)
{
    for (const char* folder : {"S1", "S2/DEEP", "S3"})
        fs::create_directories(device_ + "/DIR1/" + folder);
    for (int i = 0; i < 300; ++i)
        SaveStringToFile(std::to_string(i), device_ + "/DIR1/S2/f" + std::to_string(i));
    const auto listings = [&] {
        std::vector<std::string> folders;
        for (const std::string& line : sim_->Sent())
            if (line.starts_with("C "))
                folders.push_back(line.substr(2));
            else if (line != "L")
                folders.push_back("not a listing: " + line);
        std::sort(folders.begin(), folders.end());
        return folders;
    };
    (void)listings(); // the root's, on mounting

    const TShellResult ls = Shell("ls -l " + M("DIR1/S2"));
    EXPECT_EQ(ls.status, 0) << ls.output;
    EXPECT_EQ(std::count(ls.output.begin(), ls.output.end(), '\n'), 302) << "total, DEEP and the 300";
    EXPECT_EQ(listings(), (std::vector<std::string>{"\\DIR1\\", "\\DIR1\\S2\\"}));

    const TShellResult found = Shell("find " + M("") + " | wc -l");
    EXPECT_EQ(found.output, "308\n") << "the root, DIR1, a.txt, b.bin, S1, S2, DEEP, S3 and the 300";
    EXPECT_EQ(listings(), (std::vector<std::string>{"\\DIR1\\S1\\", "\\DIR1\\S2\\DEEP\\", "\\DIR1\\S3\\"}));

    EXPECT_EQ(Shell("stat -c %s " + M("DIR1/S2/f123") + " && ls -l " + M("DIR1/S2") + " | wc -l").output,
              "3\n302\n");
    EXPECT_EQ(listings(), std::vector<std::string>{}) << "believed for the listing's seconds";
}

// rsync out of the mount and back into it, after a change on each side;
// then neither direction finds anything to do.
TEST_P(MountTest, RsyncBothWaysThenFindsNothingToDo)
{
    // Sizes are 0, 700, 1400 and 2100 bytes, so an empty file makes the trip as well.
    for (int i = 0; i < 4; ++i)
        SaveStringToFile(RandomBytes(700 * i, 10 + i), device_ + "/DIR1/f" + std::to_string(i) + ".bin");
    const std::string out = local_ + "/tree";
    // The slash after the source makes rsync copy the folder's contents; without it a folder mnt
    // would appear inside tree.
    const TShellResult first = Shell("rsync -a " + M("") + "/ " + Quoted(out));
    ASSERT_EQ(first.status, 0) << first.output;
    // Only DIR1 is compared: the device's top folder also holds we\ird, which never comes through
    // the mount and would count as a difference.
    EXPECT_EQ(Shell("diff -r " + Quoted(device_ + "/DIR1") + " " + Quoted(out + "/DIR1")).status, 0);

    // The new text has 12 bytes where f1.bin had 700. rsync compares size and time, so it sees the
    // change even if the times should agree.
    SaveStringToFile("changed here", out + "/DIR1/f1.bin");
    SaveStringToFile("new here", out + "/new.txt");
    const TShellResult back = Shell("rsync -a " + Quoted(out) + "/ " + M(""));
    ASSERT_EQ(back.status, 0) << back.output;
    EXPECT_EQ(LoadFileToString(device_ + "/DIR1/f1.bin"), "changed here");
    EXPECT_EQ(LoadFileToString(device_ + "/new.txt"), "new here");

    // Itemized changes print a line for each entry rsync would touch, so empty output means that
    // sizes and times agree seen from either side.
    for (const std::string& direction : {Quoted(out) + "/ " + M(""), M("") + "/ " + Quoted(out)}) {
        const TShellResult dry = Shell("rsync -a --dry-run --itemize-changes " + direction);
        EXPECT_EQ(dry.status, 0) << dry.output;
        EXPECT_EQ(dry.output, "") << direction;
    }
}

// Modes and times set through the mount, and the times files were first
// shown with, outlive the mount: rsync -a out of a new mount of the same
// device finds nothing to do, until a file's size changes on the device.
TEST_P(MountTest, ModesAndTimesOutliveTheMount)
{
    const std::string out = local_ + "/tree";
    ASSERT_EQ(Shell("touch -d 2001-02-03 " + M("a.txt") + " && chmod 600 " + M("DIR1/b.bin")).status, 0);
    const TShellResult first = Shell("rsync -a " + M("") + "/ " + Quoted(out));
    ASSERT_EQ(first.status, 0) << first.output;
    Unmount();
    for (const auto& kept : fs::directory_iterator(base_ + "/data/linkbench/devices"))
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << "the user's alone: " << kept.path();
    StartMount();
    EXPECT_EQ(Shell("stat -c '%a %y' " + M("a.txt") + " " + M("DIR1/b.bin")).output.substr(0, 14),
              "644 2001-02-03");
    EXPECT_EQ(Shell("stat -c %a " + M("DIR1/b.bin")).output, "600\n");
    const TShellResult again = Shell("rsync -a --dry-run --itemize-changes " + M("") + "/ " + Quoted(out));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.output, "") << "nothing to send out of a new mount of the same device";

    Unmount();
    SaveStringToFile("changed on the device", device_ + "/a.txt");
    StartMount();
    const TShellResult changed = Shell("rsync -a --dry-run --itemize-changes " + M("") + "/ " + Quoted(out));
    EXPECT_NE(changed.output.find("a.txt"), std::string::npos) << changed.output;
    EXPECT_EQ(changed.output.find("b.bin"), std::string::npos) << changed.output;
}

// A desktop's thumbnailers and indexers never cost a fetch: they get what the
// mount holds already or are refused at once. What a file manager read to
// sniff a file's type is kept, so that the next visit fetches nothing, also
// after the folder was listed again.
TEST_P(MountTest, ADesktopsLooksIntoFilesFetchNothingTwice)
{
    if (GetParam() == TTransport::Serial)
        GTEST_SKIP() << "the rules are the line's alike, and a folder listed each second is slow over serial";
    Unmount();
    listingSeconds_ = "1";
    for (const char* name : {"p1.png", "p2.png", "p3.png", "s1", "s2", "s3"})
        SaveStringToFile(RandomBytes(6000, name[1]), device_ + "/DIR1/" + name);
    StartMount();
    // Programs known by their names, as the desktop's are.
    fs::create_directories(local_ + "/bin");
    for (const char* name : {"gdk-pixbuf-thumbnailer", "tumblerd", "tracker-extract-3"})
        fs::create_symlink("/usr/bin/head", local_ + "/bin/" + name);
    const auto look = [&](const std::string& program, const std::string& file) {
        return Shell(L("bin/" + program) + " -c 4096 " + M(std::string("DIR1/") + file) +
                     " 2>/dev/null | wc -c")
            .output;
    };
    ASSERT_EQ(Shell("ls -l " + M("DIR1")).status, 0);
    const int before = gets_;
    for (const char* picture : {"p1.png", "p2.png", "p3.png"}) {
        EXPECT_EQ(look("gdk-pixbuf-thumbnailer", picture), "0\n") << picture << ": refused";
        EXPECT_EQ(look("tumblerd", picture), "0\n") << picture << ": refused";
    }
    EXPECT_EQ(gets_ - before, 0) << "no thumbnail costs a fetch";

    for (const char* file : {"s1", "s2", "s3"})
        EXPECT_EQ(Shell("head -c 4096 " + M(std::string("DIR1/") + file) + " | wc -c").output, "4096\n")
            << file;
    EXPECT_LE(gets_ - before, 3) << "one start of each file at most";
    const int sniffed = gets_;
    ::usleep(1200 * 1000); // the listing's time passes
    ASSERT_EQ(Shell("ls -l " + M("DIR1")).status, 0);
    for (const char* file : {"s1", "s2", "s3"}) {
        EXPECT_EQ(Shell("head -c 4096 " + M(std::string("DIR1/") + file) + " | wc -c").output, "4096\n")
            << file;
        EXPECT_EQ(look("tracker-extract-3", file), "4096\n") << file << ": served from what the mount holds";
    }
    EXPECT_EQ(gets_ - sniffed, 0) << "nothing is fetched on the second visit";

    // A file changed on the device is fetched again.
    SaveStringToFile("changed", device_ + "/DIR1/s1");
    ::usleep(1200 * 1000);
    EXPECT_EQ(Shell("cat " + M("DIR1/s1")).output, "changed");
}

// A device that stops answering during a copy: the program gets EIO, no
// partial file is left on either side, and the next call works again.
TEST_P(MountTest, ADeviceLostDuringACopyIsAnIoErrorAndTheMountGoesOn)
{
    // Shows that the mount answers before the fault is switched on, so the errors below come from
    // the fault.
    ASSERT_EQ(Shell("ls " + M("DIR1")).status, 0);
    SaveStringToFile(RandomBytes(5000, 3), local_ + "/w.bin");
    lost_ = true;
    const TShellResult read = Shell("cp " + M("DIR1/b.bin") + " " + L("b.bin"));
    EXPECT_NE(read.status, 0);
    EXPECT_NE(read.output.find("Input/output error"), std::string::npos) << read.output;
    const TShellResult write = Shell("cp " + L("w.bin") + " " + M("w.bin"));
    EXPECT_NE(write.status, 0);
    EXPECT_NE(write.output.find("Input/output error"), std::string::npos) << write.output;
    // Looks on the device itself, where the broken put would have left its part of the file.
    EXPECT_FALSE(fs::exists(device_ + "/w.bin")) << "no partial file";

    lost_ = false;
    // Reads b.bin through the mount again after its copy failed; a partial copy kept from that
    // attempt would show as a difference.
    const TShellResult again = Shell("cmp " + M("DIR1/b.bin") + " " + Quoted(device_ + "/DIR1/b.bin"));
    EXPECT_EQ(again.status, 0) << again.output;
    // Uses the name of the failed put, so that failure must not stand in the way of a second try.
    EXPECT_EQ(Shell("cp " + L("w.bin") + " " + M("w.bin")).status, 0);
    EXPECT_EQ(LoadFileToString(device_ + "/w.bin"), LoadFileToString(local_ + "/w.bin"));
}

// The device went away while the mount was idle and came back under the
// same name: the first call after it works (the kept line is checked and
// opened again by its name), on both lines.
TEST_P(MountTest, ADeviceThatCameBackUnderItsNameWorksAtOnce)
{
    ASSERT_EQ(Shell("ls " + M("DIR1")).status, 0);
    RestartDevice();
    SaveStringToFile(RandomBytes(3000, 5), local_ + "/back.bin");
    const std::int64_t start = GetTickCount();
    const TShellResult copy = Shell("cp " + L("back.bin") + " " + M("back.bin"));
    EXPECT_EQ(copy.status, 0) << copy.output;
    EXPECT_LT(GetTickCount() - start, 30000);
    EXPECT_EQ(LoadFileToString(device_ + "/back.bin"), LoadFileToString(local_ + "/back.bin"));
    const TShellResult read = Shell("cmp " + M("DIR1/b.bin") + " " + Quoted(device_ + "/DIR1/b.bin"));
    EXPECT_EQ(read.status, 0) << read.output;
}

// A put the device abandons on a serial line leaves it deaf until the line
// falls quiet; the next copy, started at once, still goes through.
TEST_P(MountTest, ACopyRightAfterAnAbandonedPutGoesThrough)
{
    if (GetParam() == TTransport::Tcp)
        GTEST_SKIP() << "over TCP/IP a copy is one packet, which a device cannot abandon half-way and stay";
    SaveStringToFile(RandomBytes(5000, 6), local_ + "/w.bin");
    sim_->Faults().receiveSilentAt = 2;
    EXPECT_NE(Shell("cp " + L("w.bin") + " " + M("w.bin")).status, 0);
    const TShellResult again = Shell("cp " + L("w.bin") + " " + M("w.bin"));
    EXPECT_EQ(again.status, 0) << again.output;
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
    // cp blocks until its file is dealt with, so it needs a thread of its own. That thread writes
    // copy, and the test reads it only after the join.
    std::thread copier([&] { copy = Shell("cp " + L("big.bin") + " " + M("big.bin")); });
    // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined, which
    // ends the whole program.
    EXPECT_TRUE(sim_->WaitFor([&] { return putStarted_.load(); }, 60000));
    mount_->Signal(SIGTERM);
    const TRunResult ended = mount_->Wait(120000);
    copier.join();
    EXPECT_EQ(ended.status, 143) << ended.err;
    EXPECT_NE(copy.status, 0) << copy.output;
    EXPECT_FALSE(IsMounted(mnt_));
    EXPECT_FALSE(fs::exists(device_ + "/big.bin")) << "nothing kept of a cancelled send";
    // The process is over; with mount_ null, TearDown sends no second signal.
    mount_.reset();
}

// SIGTERM while a call waits on a device that trickles its answer: the wait
// ends at once rather than at the link's bound, and the folder is unmounted.
TEST_P(MountTest, ASignalDuringACallOnATricklingLineUnmountsAtOnce)
{
    sim_->Faults().trickleAnswerAt = 1;
    TShellResult list;
    std::thread lister([&] { list = Shell("ls " + M("DIR1")); });
    EXPECT_TRUE(sim_->WaitFor([&] { return trickling_.load(); }, 30000));
    ::usleep(500 * 1000);
    const std::int64_t signalled = GetTickCount();
    mount_->Signal(SIGTERM);
    const TRunResult ended = mount_->Wait(60000);
    const std::int64_t tookMs = GetTickCount() - signalled;
    lister.join();
    EXPECT_EQ(ended.status, 143) << ended.err;
    EXPECT_LT(tookMs, 3000) << "the line's bound is some 5 s (TCP/IP) or 12 s (serial)";
    EXPECT_NE(list.status, 0) << list.output;
    EXPECT_FALSE(IsMounted(mnt_));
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
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + base + "/cache",
                                          "XDG_DATA_HOME=" + base + "/data"};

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

// A user whom fusermount3 does not let open the mount to others is told
// the reason, not a guess about /dev/fuse.
TEST(MountProgramTest, ARefusedAllowOtherSaysWhy)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || Shell("command -v fusermount3 setpriv").status != 0)
        GTEST_SKIP() << "no /dev/fuse, fusermount3 or setpriv here";
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test runs the mount as another user, which needs root";
    if (Shell("grep -qs '^[[:space:]]*user_allow_other' /etc/fuse.conf").status == 0)
        GTEST_SKIP() << "/etc/fuse.conf lets every user open a mount to others";
    const std::string base = "/tmp/linkbench-mount-" + std::to_string(::getpid()) + "-other";
    fs::remove_all(base);
    for (const char* folder : {"/device", "/mnt", "/cache"})
        fs::create_directories(base + folder);
    SaveStringToFile("hello\n", base + "/device/a.txt");
    ASSERT_EQ(Shell("chown -R 65534:65534 " + Quoted(base + "/mnt") + " " + Quoted(base + "/cache") +
                    " && chmod 755 " + Quoted(base))
                  .status,
              0);
    const TSimulatedDevice sim(base + "/device");
    const std::string tcp = sim.Tcp();
    const TShellResult mount = Shell(
        "XDG_CACHE_HOME=" + Quoted(base + "/cache") + " setpriv --reuid=65534 --regid=65534 --clear-groups " +
        Quoted(LINKBENCH_BINARY) + " -H " + tcp + " mount -f --allow-other " + Quoted(base + "/mnt"));
    if (IsMounted(base + "/mnt"))
        Shell("fusermount3 -u " + Quoted(base + "/mnt"));
    fs::remove_all(base);
    EXPECT_EQ(mount.status, 1) << mount.output;
    EXPECT_NE(mount.output.find("user_allow_other"), std::string::npos) << mount.output;
    EXPECT_EQ(mount.output.find("/dev/fuse"), std::string::npos) << mount.output;
}

// The size of what a folder holds, in bytes.
std::uintmax_t SizeOf(const std::string& folder)
{
    std::uintmax_t size = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            size += entry.file_size(error);
    return size;
}

// A mount killed while a file is written leaves its copies and a folder that
// is still mounted; mount says how to clear it, umount clears it and removes
// the copies. umount tells a busy mount and a folder that is none.
TEST(MountProgramTest, AKilledMountLeavesNothingAfterTheNextUmount)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || Shell("command -v fusermount3").status != 0)
        GTEST_SKIP() << "no /dev/fuse or fusermount3 here, so nothing can be mounted";
    const std::string base =
        ::testing::TempDir() + "linkbench-mount-" + std::to_string(::getpid()) + "-killed";
    fs::remove_all(base);
    for (const char* folder : {"/device", "/mnt", "/cache", "/plain"})
        fs::create_directories(base + folder);
    const std::string mnt = base + "/mnt";
    SaveStringToFile("hello\n", base + "/device/a.txt");
    const TSimulatedDevice sim(base + "/device");
    const std::string tcp = sim.Tcp();
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + base + "/cache",
                                          "XDG_DATA_HOME=" + base + "/data"};

    auto mount =
        std::make_unique<TLinkbenchProcess>(std::vector<std::string>{"-H", tcp, "mount", "-f", mnt}, env);
    for (int waited = 0; !IsMounted(mnt) && waited < 20000; waited += 50)
        ::usleep(50 * 1000);
    if (!IsMounted(mnt))
        GTEST_SKIP() << "mounting is refused here: " << mount->Wait(5000).LastErrorLine();
    const TRunResult twice = RunLinkbench({"-H", tcp, "mount", mnt}, env);
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("already mounted on " + mnt), std::string::npos) << twice.err;

    // A writer that keeps its file open, so that the copy waits in the cache.
    const std::string writer =
        Shell("(head -c 5M /dev/urandom; sleep 600) > " + Quoted(mnt + "/w.bin") + " 2>/dev/null & echo $!")
            .output;
    for (int waited = 0; SizeOf(base + "/cache") < 5u << 20 && waited < 20000; waited += 50)
        ::usleep(50 * 1000);
    EXPECT_GE(SizeOf(base + "/cache"), 5u << 20);
    mount->Signal(SIGKILL);
    mount->Wait(10000);
    mount.reset();
    Shell("kill -9 " + writer);

    const TRunResult dead = RunLinkbench({"-H", tcp, "mount", mnt}, env);
    EXPECT_EQ(dead.status, 1);
    EXPECT_NE(dead.err.find("still mounted by a linkbench mount that ended"), std::string::npos) << dead.err;
    EXPECT_NE(dead.err.find("linkbench umount " + mnt), std::string::npos) << dead.err;
    const TRunResult cleared = RunLinkbench({"umount", mnt}, env);
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_LT(SizeOf(base + "/cache"), 1u << 20) << "the killed mount's copies are removed";

    ASSERT_EQ(RunLinkbench({"-H", tcp, "mount", mnt}, env).status, 0);
    EXPECT_EQ(LoadFileToString(mnt + "/a.txt"), "hello\n");
    const std::string holder = Shell("cd " + Quoted(mnt) + " && sleep 600 >/dev/null 2>&1 & echo $!").output;
    const TRunResult busy = RunLinkbench({"umount", mnt}, env);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("still in use by sleep (pid "), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("close it or cd out"), std::string::npos) << busy.err;
    Shell("kill -9 " + holder);
    ::usleep(200 * 1000);
    const TRunResult unmounted = RunLinkbench({"umount", mnt}, env);
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_FALSE(IsMounted(mnt));

    const TRunResult none = RunLinkbench({"umount", base + "/plain"}, env);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find(base + "/plain is not a linkbench mount"), std::string::npos) << none.err;
    for (int waited = 0; SizeOf(base + "/cache") > 0 && waited < 10000; waited += 50)
        ::usleep(50 * 1000);
    EXPECT_LT(SizeOf(base + "/cache"), 1u << 20);
    fs::remove_all(base);
}

// With neither HOME nor XDG_CACHE_HOME the copies go into the temporary
// folder, but never into a folder another user made there or one a link
// leads to.
TEST(MountProgramTest, WithNoHomeTheCopiesNeverGoWhereAnotherUserSays)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || Shell("command -v fusermount3").status != 0)
        GTEST_SKIP() << "no /dev/fuse or fusermount3 here, so nothing can be mounted";
    const std::string base =
        ::testing::TempDir() + "linkbench-mount-" + std::to_string(::getpid()) + "-nohome";
    const std::string tmp = base + "/tmp", elsewhere = base + "/elsewhere", mnt = base + "/mnt";
    // The names a mount might choose there.
    const std::vector<std::string> planted = {tmp + "/linkbench",
                                              tmp + "/linkbench-mount-" + std::to_string(::geteuid())};
    const std::string device = base + "/device";
    fs::remove_all(base);
    fs::create_directories(device);
    SaveStringToFile("hello\n", device + "/a.txt");
    const TSimulatedDevice sim(device);
    const std::string tcp = sim.Tcp();
    const struct {
        const char* what;
        std::function<bool()> plant;
    } cases[] = {
        {"a link",
         [&] {
             for (const std::string& name : planted)
                 fs::create_directory_symlink(elsewhere, name);
             return true;
         }},
        // Only the superuser can give a folder away.
        {"another user's folder",
         [&] {
             for (const std::string& name : planted)
                 if (::geteuid() != 0 || !fs::create_directory(name) ||
                     ::chown(name.c_str(), 4242, 4242) != 0)
                     return false;
             return true;
         }},
    };
    for (const auto& planting : cases) {
        for (const std::string& folder : {tmp, elsewhere, mnt})
            fs::create_directories(folder);
        if (!planting.plant())
            continue;
        const TRunResult mounted = RunLinkbench(
            {"-H", tcp, "mount", mnt}, {"HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=", "TMPDIR=" + tmp});
        ASSERT_EQ(mounted.status, 0) << planting.what << ": " << mounted.err;
        EXPECT_EQ(LoadFileToString(mnt + "/a.txt"), "hello\n");
        EXPECT_TRUE(fs::is_empty(elsewhere)) << planting.what;
        for (const std::string& name : planted)
            if (fs::is_directory(fs::symlink_status(name)))
                EXPECT_TRUE(fs::is_empty(name)) << planting.what;
        int own = 0;
        for (const auto& entry : fs::directory_iterator(tmp)) {
            struct stat status { };
            ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
            if (std::find(planted.begin(), planted.end(), entry.path().string()) != planted.end())
                continue;
            ++own;
            EXPECT_TRUE(S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) << entry.path();
            EXPECT_EQ(status.st_mode & 07777, 0700u) << entry.path();
        }
        EXPECT_EQ(own, 1) << planting.what << ": a private folder of the mount's own";
        EXPECT_EQ(RunLinkbench({"umount", mnt}).status, 0);
        for (int waited = 0; IsMounted(mnt) && waited < 10000; waited += 50)
            ::usleep(50 * 1000);
        fs::remove_all(tmp);
        fs::remove_all(elsewhere);
    }
    fs::remove_all(base);
}

// mount keeps a connection of its own for as long as it is mounted, so a
// batch, which runs its lines on one connection, refuses it.
TEST(MountProgramTest, ABatchRefusesMount)
{
    const std::string batch = ::testing::TempDir() + "linkbench-mount-batch-" + std::to_string(::getpid());
    SaveStringToFile("mount /tmp\n", batch);
    // Nothing needs to answer at this address: the test expects the refusal of the command, not a
    // connection error.
    const TRunResult result = RunLinkbench({"-H", "127.0.0.1:1", "batch", batch});
    std::remove(batch.c_str());
    EXPECT_GT(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("mount is not a command of a batch"), std::string::npos) << result.err;
}

// The mount's copies on a small disk of their own.
class SmallCacheMountTest : public MountTest {
protected:
    std::string CacheHome() override
    {
        const std::string folder = base_ + "/small";
        fs::create_directories(folder);
        small_ = Shell("mount -t tmpfs -o size=16m linkbench-test " + Quoted(folder)).status == 0;
        return folder;
    }
    void ReleaseCache() override
    {
        if (small_)
            Shell("umount " + Quoted(base_ + "/small"));
    }
    bool small_ = false;
};

// A copy that does not fit in the cache fails, and nothing of it reaches
// the device: its old file stays as it was.
TEST_P(SmallCacheMountTest, ACopyLargerThanTheCacheFailsAndTheDeviceKeepsItsFile)
{
    if (!small_)
        GTEST_SKIP() << "no small disk can be mounted here for the cache";
    const std::string old = RandomBytes(3000, 5);
    SaveStringToFile(old, device_ + "/DIR1/big.bin");
    ASSERT_EQ(Shell("head -c 40M /dev/urandom > " + L("big.bin")).status, 0);
    const TShellResult copy = Shell("cp " + L("big.bin") + " " + M("DIR1/big.bin"));
    EXPECT_NE(copy.status, 0);
    EXPECT_NE(copy.output.find("No space left on device"), std::string::npos) << copy.output;
    EXPECT_FALSE(putStarted_) << "nothing is sent of a file whose write failed";
    EXPECT_TRUE(LoadFileToString(device_ + "/DIR1/big.bin") == old) << "the device's file is unchanged";
    EXPECT_EQ(Shell("cmp " + M("DIR1/big.bin") + " " + Quoted(device_ + "/DIR1/big.bin")).status, 0);
}

INSTANTIATE_ON_BOTH_LINES(SmallCacheMountTest);

class WriteBackMountTest : public MountTest {
protected:
    std::vector<std::string> MountOptions() override { return {"--write-back", "1"}; }
    std::string Status() const { return RunLinkbench({"mount", "--status", mnt_}, Environment()).out; }
    // Waits until the device has the file with content.
    bool Arrives(const std::string& name, const std::string& content) const
    {
        for (int waited = 0; waited < 20000; waited += 50) {
            if (fs::exists(device_ + "/" + name) && LoadFileToString(device_ + "/" + name) == content)
                return true;
            ::usleep(50 * 1000);
        }
        return false;
    }
};

// A closed file waits until it has been quiet a second; fsync sends at once;
// umount sends what is left; --status lists what is to come.
TEST_P(WriteBackMountTest, FilesGoOnceQuietAtFsyncAndAtUnmount)
{
    SaveStringToFile("later", local_ + "/later.txt");
    ASSERT_EQ(Shell("cp " + L("later.txt") + " " + M("later.txt")).status, 0);
    EXPECT_NE(Status().find("pending /later.txt at "), std::string::npos) << Status();
    EXPECT_FALSE(fs::exists(device_ + "/later.txt")) << "not sent on close";
    EXPECT_TRUE(Arrives("later.txt", "later"));
    for (int waited = 0; Status().find("Every") == std::string::npos && waited < 10000; waited += 50)
        ::usleep(50 * 1000);
    EXPECT_EQ(Status(), "Every file written is on the device\n");

    SaveStringToFile("synced", local_ + "/synced.txt");
    ASSERT_EQ(Shell("dd status=none conv=fsync if=" + L("synced.txt") + " of=" + M("synced.txt")).status, 0);
    EXPECT_EQ(LoadFileToString(device_ + "/synced.txt"), "synced") << "fsync sent it";

    SaveStringToFile("at the end", local_ + "/end.txt");
    ASSERT_EQ(Shell("cp " + L("end.txt") + " " + M("end.txt")).status, 0);
    const TRunResult unmounted = RunLinkbench({"umount", mnt_});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    const TRunResult ended = mount_->Wait(60000);
    EXPECT_EQ(ended.status, 0) << ended.err;
    mount_.reset();
    EXPECT_EQ(LoadFileToString(device_ + "/end.txt"), "at the end") << ended.err;
    EXPECT_NE(RunLinkbench({"mount", "--status", mnt_}, Environment()).status, 0)
        << "no mount there any more";
}

INSTANTIATE_ON_BOTH_LINES(WriteBackMountTest);

// The mount as one of the user's programs on the device, through an agent of
// the test's own.
class SharedLineMountTest : public MountTest {
protected:
    std::vector<std::string> Environment() const override
    {
        std::vector<std::string> env = MountTest::Environment();
        env.push_back("LINKBENCH_AGENT=on");
        env.push_back("XDG_RUNTIME_DIR=" + runtime_);
        env.push_back(std::string("LINKBENCH_AGENT_PROGRAM=") + LINKBENCH_BINARY);
        return env;
    }
    void BeforeMount() override
    {
        // The runtime folder the agent's socket goes into, the user's own
        // (mode 0700), with a path short enough for a socket's name.
        char folder[] = "/tmp/lb-run-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        runtime_ = folder;
    }
    void TearDown() override
    {
        if (mount_ && IsMounted(mnt_))
            Unmount();
        if (!runtime_.empty()) {
            RunLinkbench({"agent", "--stop"}, Environment());
            fs::remove_all(runtime_);
        }
        MountTest::TearDown();
    }
    TRunResult Linkbench(std::vector<std::string> words) const
    {
        words.insert(words.begin(), line_.begin(), line_.end());
        return RunLinkbench(words, Environment());
    }
    std::string runtime_;
};

// The command line works on the mount's line while the mount copies, and
// the mount shows at once what the command line sent and deleted, though it
// believes its listings for a minute.
TEST_P(SharedLineMountTest, TheCommandLineWorksBesideTheMountWhichSeesItsChanges)
{
    const std::string big = RandomBytes(300000, 7);
    SaveStringToFile(big, device_ + "/DIR1/big.bin");
    ASSERT_EQ(Shell("ls " + M("DIR1")).output, "b.bin\nbig.bin\n");

    TShellResult copied;
    std::thread reader([&] { copied = Shell("cp " + M("DIR1/big.bin") + " " + L("big.bin")); });
    for (int waited = 0; gets_ == 0 && waited < 20000; waited += 10)
        ::usleep(10 * 1000);
    const TRunResult ls = Linkbench({"ls", "\\DIR1"});
    SaveStringToFile("new", local_ + "/new.txt");
    const TRunResult put = Linkbench({"put", local_ + "/new.txt", "-d", "\\DIR1"});
    reader.join();
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("big.bin"), std::string::npos) << ls.out;
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(copied.status, 0) << copied.output;
    EXPECT_TRUE(LoadFileToString(local_ + "/big.bin") == big) << "the mount's copy arrived whole";

    EXPECT_EQ(Shell("ls " + M("DIR1")).output, "b.bin\nbig.bin\nnew.txt\n");
    EXPECT_EQ(Shell("cat " + M("DIR1/new.txt")).output, "new");
    const TRunResult rm = Linkbench({"rm", "\\DIR1\\b.bin"});
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_EQ(Shell("ls " + M("DIR1")).output, "big.bin\nnew.txt\n");
}

// The agent ends under the mount: the next program that looks into the
// folder gets its answer all the same, through a new agent.
TEST_P(SharedLineMountTest, AnAgentThatEndedIsReplacedWithoutAnErrorForTheNextCall)
{
    ASSERT_EQ(Shell("ls " + M("")).output, "DIR1\na.txt\n");
    const TRunResult stopped = RunLinkbench({"agent", "--stop"}, Environment());
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    const TShellResult listed = Shell("ls " + M("DIR1"));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output, "b.bin\n");
    EXPECT_EQ(Shell("cat " + M("a.txt")).output, "hello\n");
    EXPECT_NE(RunLinkbench({"agent", "--status"}, Environment()).out.find("linkbench mount"),
              std::string::npos);
}

// The mount's own folder as the command line's local files: the mount reads
// and writes them through the device in turns of its own, which the command
// would hold while it waits. A file of the mount sent to the device is read
// out first; a copy into the mount is refused before the line is taken.
TEST_P(SharedLineMountTest, TheMountsOwnFolderAsLocalFilesOfTheCommandLine)
{
    SaveStringToFile("from the folder", device_ + "/DIR1/m.txt");
    const TRunResult put = Linkbench({"put", mnt_ + "/DIR1/m.txt", "-d", "\\"});
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(LoadFileToString(device_ + "/m.txt"), "from the folder");
    EXPECT_EQ(Shell("cat " + M("m.txt")).output, "from the folder");

    const TRunResult get = Linkbench({"get", "\\DIR1\\b.bin", mnt_ + "/b.bin"});
    EXPECT_EQ(get.status, 1) << get.err;
    EXPECT_NE(get.err.find("the device's own mounted folder"), std::string::npos) << get.err;
    EXPECT_EQ(Shell("ls " + M("DIR1")).output, "b.bin\nm.txt\n") << "the mount still answers";
    EXPECT_FALSE(fs::exists(device_ + "/b.bin"));
}

INSTANTIATE_ON_BOTH_LINES(SharedLineMountTest);

class PacedSharedLineMountTest : public SharedLineMountTest {
protected:
    bool PacedLine() const override { return true; }
};

// A call of the mount that waits while the command line copies says so in the
// mount's log, and a signal ends the wait and the mount at once, without
// waiting for the copy, which goes on.
TEST_P(PacedSharedLineMountTest, ASignalEndsAWaitForAnotherProgram)
{
    SaveStringToFile(RandomBytes(300000, 8), device_ + "/DIR1/big.bin");
    TLinkbenchProcess copy({line_[0], line_[1], "get", "\\DIR1\\big.bin", local_ + "/big.bin"},
                           Environment());
    ASSERT_TRUE(sim_->WaitFor([&] { return gets_ > 0; }, 30000));
    TShellResult listed;
    std::thread lister([&] { listed = Shell("ls " + M("DIR1")); });
    EXPECT_TRUE(mount_->WaitForError("waiting: the device is copying for linkbench", 30000));
    mount_->Signal(SIGTERM);
    const TRunResult ended = mount_->Wait(60000);
    lister.join();
    mount_.reset();
    EXPECT_EQ(ended.status, 143) << ended.err;
    EXPECT_NE(listed.status, 0) << listed.output;
    EXPECT_FALSE(IsMounted(mnt_));
    EXPECT_EQ(sent_, 0) << "the copy still runs";
    copy.Interrupt();
    EXPECT_EQ(copy.Wait().status, 130);
    EXPECT_FALSE(fs::exists(local_ + "/big.bin")) << "nothing kept of the cancelled copy";
}

INSTANTIATE_TEST_SUITE_P(Serial, PacedSharedLineMountTest, ::testing::Values(TTransport::Serial), LineName);

INSTANTIATE_ON_BOTH_LINES(MountTest);
