// The mount's file-system calls, made directly on TDeviceFs against the
// simulated device on both lines, without a kernel mount: what a written file
// sends and when, truncation, a rename that replaces a file, what the mount
// remembers for the device, the names it hides, and a device that goes away.

#include "mount/DeviceFs.h"

#include "platform/Utils.h"
#include "tests/support/Pattern.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SimulatedDevice.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

using TNames = std::vector<std::string>;

// The errno an action is refused with; 0 when it is not refused.
int Refusal(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TFsError& e) {
        return e.Errno;
    }
    return 0;
}

class DeviceFsTest : public ::testing::TestWithParam<TTransport> {
protected:
    DeviceFsTest()
    {
        fs::create_directories(device_ / "DIR1");
        SaveStringToFile("hello\n", device_ / "a.txt");
        SaveStringToFile("old c\n", device_ / "c.txt");
        SaveStringToFile(Pattern(5000, 1), device_ / "DIR1/b.bin");
        SaveStringToFile("odd", device_ / "we\\ird"); // no Linux name can hold it
    }

    TMountConfig Config() const
    {
        TMountConfig config;
        config.Request = RequestFor(sim_, GetParam());
        config.ListingSeconds = 60;
        config.CacheFolder = cache_ / "";
        return config;
    }

    TSimOptions Options()
    {
        TSimOptions options;
        options.onLog = [this](const std::string& line) { BreakRenames(line); };
        return options;
    }

    // Every rename of a name in breakRenamesOf_ fails on the line: the
    // serial device refuses its second packet, the TCP/IP one hangs up
    // before it acts.
    void BreakRenames(const std::string& line)
    {
        const std::lock_guard lock(breakMutex_);
        if (!line.starts_with("r ") || line.starts_with("r to ") || !breakRenamesOf_.contains(line.substr(2)))
            return;
        if (GetParam() == TTransport::Serial)
            sim_.Faults().nakPackets = 5;
        else
            sim_.Faults().hangUp = 1;
    }
    void BreakRenamesOf(std::set<std::string> names)
    {
        const std::lock_guard lock(breakMutex_);
        breakRenamesOf_ = std::move(names);
    }

    // A copy the device starts breaks off in the middle, as when it goes away.
    void BreakTheNextCopy(bool toDevice)
    {
        TSimFaults& faults = sim_.Faults();
        if (GetParam() == TTransport::Serial)
            (toDevice ? faults.receiveCancelAt : faults.sendSilentAt) = 1;
        else
            (toDevice ? faults.hangUp : faults.dropAnswerBytes) = toDevice ? 1 : 100;
    }

    std::string ReadAll(const std::string& path)
    {
        const std::uint64_t handle = fs_.Open(path, O_RDONLY);
        std::string content;
        char buffer[4096];
        while (const std::size_t got =
                   fs_.Read(handle, buffer, sizeof buffer, static_cast<off_t>(content.size())))
            content.append(buffer, got);
        fs_.Release(handle);
        return content;
    }
    void Write(std::uint64_t handle, const std::string& text, off_t at = 0)
    {
        EXPECT_EQ(fs_.Write(handle, text.data(), text.size(), at), text.size());
    }
    // How many times the device was sent a file called name.
    long Puts(const std::string& name) const
    {
        const TNames log = sim_.CommandLog();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.starts_with("P " + name + " "); });
    }
    // The puts, renames and deletes the device was sent since seen.
    TNames Changes(std::size_t& seen) const
    {
        TNames changes;
        for (const std::string& line : CommandsSince(sim_, seen))
            if ((line.starts_with("P ") && !line.starts_with("P stored")) || line.starts_with("r ") ||
                line.starts_with("D "))
                changes.push_back(line);
        return changes;
    }
    std::string OnDevice(const std::string& name) const { return LoadFileToString(device_ / name); }
    TNames DeviceNames() const { return device_.Names(); }
    bool Logged(const std::string& text) const
    {
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    TScratchFolder device_, cache_;
    std::mutex breakMutex_;
    std::set<std::string> breakRenamesOf_;
    TSimulatedDevice sim_{device_ / "", Options()};
    TNames log_;
    TDeviceFs fs_{Config(), [this](const std::string& line) { log_.push_back(line); }};
};

TEST_P(DeviceFsTest, AWrittenFileIsSentOnFlushOnceAndReadsBack)
{
    const std::uint64_t handle = fs_.Create("/new.txt", 0640);
    Write(handle, "written");
    EXPECT_FALSE(fs::exists(device_ / "new.txt")) << "nothing is sent while it is written";
    TNames root = fs_.Entries("/");
    EXPECT_NE(std::find(root.begin(), root.end(), "new.txt"), root.end()) << "listed while it is written";
    EXPECT_EQ(fs_.Attributes("/new.txt").st_size, 7);

    fs_.Flush(handle);
    EXPECT_EQ(OnDevice("new.txt"), "written");
    fs_.Flush(handle);
    fs_.Release(handle);
    EXPECT_EQ(Puts("new.txt"), 1) << "nothing new to send after the first flush";
    EXPECT_EQ(ReadAll("/new.txt"), "written");

    // An existing file opened for writing is fetched first, so a write in its
    // middle keeps the rest; it is sent on its last close.
    const std::uint64_t first = fs_.Open("/a.txt", O_WRONLY);
    const std::uint64_t second = fs_.Open("/a.txt", O_RDWR);
    Write(first, "J");
    fs_.Release(first);
    EXPECT_EQ(OnDevice("a.txt"), "hello\n") << "another still has it open";
    fs_.Release(second);
    EXPECT_EQ(OnDevice("a.txt"), "Jello\n");
}

// rsync --inplace writes a changed file whole from its start and cuts it to
// size: nothing of the old one is fetched. A write past what was written
// fetches the rest, so the bytes between stay the device's.
TEST_P(DeviceFsTest, AFileRewrittenFromItsStartFetchesNothing)
{
    std::size_t seen = sim_.CommandLog().size();
    const std::string content = Pattern(3000, 3);
    const std::uint64_t handle = fs_.Open("/DIR1/b.bin", O_WRONLY);
    Write(handle, content.substr(0, 1000));
    Write(handle, content.substr(1000), 1000);
    fs_.Truncate("/DIR1/b.bin", 3000, handle);
    fs_.Flush(handle);
    fs_.Release(handle);
    EXPECT_EQ(OnDevice("DIR1/b.bin"), content);
    // Over TCP/IP the put is read back after it: that is no fetch.
    const TNames log = CommandsSince(sim_, seen);
    const auto put = std::find(log.begin(), log.end(), "P b.bin 3000");
    EXPECT_NE(put, log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(std::count_if(log.begin(), put, [](const std::string& l) { return l.starts_with("G "); }), 0)
        << ::testing::PrintToString(log);

    const std::uint64_t gap = fs_.Open("/c.txt", O_WRONLY);
    Write(gap, "O");
    Write(gap, "C", 4);
    fs_.Release(gap);
    EXPECT_EQ(OnDevice("c.txt"), "Old C\n");
}

TEST_P(DeviceFsTest, ASendThatFailsMakesTheFlushFailAndIsNotSentAgain)
{
    const std::uint64_t handle = fs_.Create("/new.txt", 0644);
    Write(handle, Pattern(3000, 2));
    BreakTheNextCopy(true);
    EXPECT_EQ(Refusal([&] { fs_.Flush(handle); }), EIO);
    EXPECT_TRUE(Logged("writing /new.txt")) << ::testing::PrintToString(log_);
    fs_.Release(handle);
    EXPECT_EQ(Puts("new.txt"), 1) << "one try: the failure was told to close()";
    EXPECT_FALSE(fs::exists(device_ / "new.txt")) << "no partial file";
    EXPECT_EQ(ReadAll("/a.txt"), "hello\n") << "the next call works";
}

TEST_P(DeviceFsTest, TruncateSendsAtOnceUnlessTheFileIsOpenForWriting)
{
    fs_.Truncate("/a.txt", 2, std::nullopt);
    EXPECT_EQ(OnDevice("a.txt"), "he");
    fs_.Truncate("/DIR1/b.bin", 0, std::nullopt);
    EXPECT_EQ(OnDevice("DIR1/b.bin"), "");
    EXPECT_EQ(fs_.Attributes("/DIR1/b.bin").st_size, 0);

    const std::uint64_t handle = fs_.Open("/c.txt", O_RDWR);
    fs_.Truncate("/c.txt", 3, handle);
    EXPECT_EQ(OnDevice("c.txt"), "old c\n") << "sent with the file";
    EXPECT_EQ(fs_.Attributes("/c.txt").st_size, 3);
    fs_.Flush(handle);
    fs_.Release(handle);
    EXPECT_EQ(OnDevice("c.txt"), "old");

    EXPECT_EQ(Refusal([&] { fs_.Truncate("/DIR1", 0, std::nullopt); }), EISDIR);
    EXPECT_EQ(Refusal([&] { fs_.Truncate("/none.txt", 0, std::nullopt); }), ENOENT);
    EXPECT_TRUE(fs::is_empty(cache_ / "")) << "no copy left behind";
}

TEST_P(DeviceFsTest, ARenameOntoAFileMovesItAsideAndDeletesItOnlyAfterwards)
{
    SaveStringToFile("somebody's", device_ / ".linkbench-aside-c.txt"); // a name taken already
    std::size_t seen = sim_.CommandLog().size();
    fs_.Rename("/a.txt", "/c.txt", 0);
    EXPECT_EQ(OnDevice("c.txt"), "hello\n");
    EXPECT_EQ(OnDevice(".linkbench-aside-c.txt"), "somebody's");
    EXPECT_EQ(DeviceNames(), (TNames{".linkbench-aside-c.txt", "DIR1", "c.txt", "we\\ird"}));
    TNames renames;
    for (const std::string& line : CommandsSince(sim_, seen))
        if (line.starts_with("r ") || line.starts_with("D "))
            renames.push_back(line);
    EXPECT_EQ(renames, (TNames{"r c.txt", "r to .linkbench-aside-2-c.txt", "r a.txt", "r to c.txt",
                               "D .linkbench-aside-2-c.txt"}));
    EXPECT_EQ(ReadAll("/c.txt"), "hello\n");
    EXPECT_EQ(Refusal([&] { fs_.Attributes("/a.txt"); }), ENOENT);

    // Refused before anything is sent.
    seen = sim_.CommandLog().size();
    const struct {
        const char* from;
        const char* to;
        unsigned flags;
        int error;
    } refused[] = {
        {"/c.txt", "/.linkbench-aside-c.txt", RENAME_NOREPLACE, EEXIST},
        {"/c.txt", "/DIR1/c.txt", 0, EXDEV},
        {"/c.txt", "/DIR1", 0, EISDIR},
        {"/DIR1", "/c.txt", 0, ENOTDIR},
        {"/c.txt", "/x\\y", 0, EINVAL},
        {"/none.txt", "/c.txt", 0, ENOENT},
        {"/c.txt", "/.linkbench-aside-c.txt", RENAME_EXCHANGE, EINVAL},
    };
    for (const auto& c : refused)
        EXPECT_EQ(Refusal([&] { fs_.Rename(c.from, c.to, c.flags); }), c.error) << c.from << " " << c.to;
    EXPECT_TRUE(CommandsSince(sim_, seen).empty());
    EXPECT_EQ(OnDevice("c.txt"), "hello\n");
}

// rsync writes ".name.XXXXXX", closes it, sets its times and renames it over
// "name": the device sees one put under the final name, nothing else.
TEST_P(DeviceFsTest, ATemporaryRenamedOverAFileIsSentOnceUnderTheFinalName)
{
    std::size_t seen = sim_.CommandLog().size();
    const std::uint64_t handle = fs_.Create("/.c.txt.Ab3dE9", 0600);
    Write(handle, "new c\n");
    fs_.Flush(handle);
    fs_.Release(handle);
    EXPECT_EQ(OnDevice("c.txt"), "old c\n");
    EXPECT_EQ(fs_.Attributes("/.c.txt.Ab3dE9").st_size, 6) << "held, and shown, until its rename";
    const timespec times[2] = {{1000, 0}, {2000, 0}};
    fs_.SetTimes("/.c.txt.Ab3dE9", times);
    fs_.Rename("/.c.txt.Ab3dE9", "/c.txt", 0);
    EXPECT_EQ(OnDevice("c.txt"), "new c\n");
    EXPECT_EQ(DeviceNames(), (TNames{"DIR1", "a.txt", "c.txt", "we\\ird"}));
    EXPECT_EQ(Changes(seen), (TNames{"P c.txt 6"}));
    EXPECT_EQ(fs_.Attributes("/c.txt").st_mtim.tv_sec, 2000) << "its times follow it";
    EXPECT_EQ(Refusal([&] { fs_.Attributes("/.c.txt.Ab3dE9"); }), ENOENT);
    EXPECT_TRUE(fs::is_empty(cache_ / "")) << "no copy left behind";

    // fsync sends it at once, under the name it has.
    const std::uint64_t synced = fs_.Create("/.a.txt.Zz9900", 0600);
    Write(synced, "synced");
    fs_.Sync(synced);
    EXPECT_EQ(OnDevice(".a.txt.Zz9900"), "synced");
    fs_.Release(synced);
    fs_.Unlink("/.a.txt.Zz9900");

    // Deleted before its rename: the device never hears of it.
    seen = sim_.CommandLog().size();
    const std::uint64_t dropped = fs_.Create("/.a.txt.Qq1234", 0600);
    Write(dropped, "dropped");
    fs_.Release(dropped);
    fs_.Unlink("/.a.txt.Qq1234");
    EXPECT_TRUE(Changes(seen).empty());

    // A name of that form made of a plain word is a file like any other.
    const std::uint64_t word = fs_.Create("/.notes.backup", 0600);
    Write(word, "kept");
    fs_.Release(word);
    EXPECT_EQ(OnDevice(".notes.backup"), "kept") << "sent on close";

    // One never renamed goes under its own name before the next file.
    const std::uint64_t left = fs_.Create("/.a.txt.Left01", 0600);
    Write(left, "left");
    fs_.Release(left);
    fs_.Release(fs_.Create("/other.txt", 0644));
    EXPECT_EQ(OnDevice(".a.txt.Left01"), "left");
    EXPECT_EQ(OnDevice("a.txt"), "hello\n");
}

TEST_P(DeviceFsTest, AHeldTemporaryWhoseSendFailsFailsItsRenameAndKeepsTheOldFile)
{
    const std::uint64_t handle = fs_.Create("/.c.txt.Ab3dE9", 0600);
    Write(handle, Pattern(3000, 4));
    fs_.Release(handle);
    BreakTheNextCopy(true);
    EXPECT_EQ(Refusal([&] { fs_.Rename("/.c.txt.Ab3dE9", "/c.txt", 0); }), EIO);
    EXPECT_TRUE(Logged("writing /c.txt")) << ::testing::PrintToString(log_);
    fs_.Unlink("/.c.txt.Ab3dE9"); // as rsync does after a failed rename
    EXPECT_EQ(ReadAll("/c.txt"), "old c\n");
    EXPECT_EQ(DeviceNames(), (TNames{"DIR1", "a.txt", "c.txt", "we\\ird"}));
    EXPECT_TRUE(fs::is_empty(cache_ / "")) << "no copy left behind";
}

// With write-back, a closed file waits until it has been quiet; the quiet
// files of a folder go as one batch, fsync sends at once, and a failed send
// is listed, tried again, and kept when the mount ends without it.
TEST_P(DeviceFsTest, WriteBackSendsQuietFilesByFolderAndNeverDropsOne)
{
    TMountConfig config = Config();
    config.WriteBackSeconds = 3600;
    config.StatusFile = cache_ / "status";
    TDeviceFs fs(config, [this](const std::string& line) { log_.push_back(line); });
    std::size_t seen = sim_.CommandLog().size();
    const auto write = [&](const std::string& path, const std::string& text) {
        const std::uint64_t handle = fs.Create(path, 0644);
        EXPECT_EQ(fs.Write(handle, text.data(), text.size(), 0), text.size());
        fs.Flush(handle);
        return handle;
    };
    for (const char* path : {"/DIR1/x.txt", "/DIR1/y.txt", "/a.txt"})
        fs.Release(write(path, std::string("new ") + path));
    const std::uint64_t synced = write("/z.txt", "synced");
    EXPECT_TRUE(Changes(seen).empty()) << "closed, not sent";
    EXPECT_EQ(fs.SendQuiet(), 3u) << "none quiet long enough";
    const std::string status = LoadFileToString(config.StatusFile);
    for (const char* line : {"pending /DIR1/x.txt at ", "pending /DIR1/y.txt at ", "pending /a.txt at "})
        EXPECT_NE(status.find(line), std::string::npos) << status;
    EXPECT_EQ(fs.Attributes("/DIR1/x.txt").st_size, 15) << "shown as written";

    fs.Sync(synced);
    EXPECT_EQ(OnDevice("z.txt"), "synced") << "fsync sends at once";
    fs.Release(synced);
    EXPECT_EQ(Changes(seen), (TNames{"P z.txt 6"}));

    BreakTheNextCopy(true);
    EXPECT_GT(fs.SendQuiet(true), 0u);
    EXPECT_TRUE(Logged("Not sent yet, tried again later: /")) << ::testing::PrintToString(log_);
    EXPECT_NE(LoadFileToString(config.StatusFile).find("retrying /"), std::string::npos);
    EXPECT_EQ(fs.SendQuiet(true), 0u);
    EXPECT_EQ(OnDevice("DIR1/x.txt"), "new /DIR1/x.txt");
    EXPECT_EQ(OnDevice("DIR1/y.txt"), "new /DIR1/y.txt");
    EXPECT_EQ(OnDevice("a.txt"), "new /a.txt");
    EXPECT_EQ(LoadFileToString(config.StatusFile), "");
    if (GetParam() == TTransport::Tcp) {
        // The last round: one put a folder, its few files each confirmed by
        // reading it back, and no listing.
        const TNames log = sim_.CommandLog();
        const auto last = std::find(log.rbegin(), log.rend(), "P x.txt 15");
        EXPECT_EQ(std::count(log.rbegin(), last, "L"), 0) << ::testing::PrintToString(log);
        EXPECT_EQ(std::count(log.rbegin(), last, "C \\"), 1) << ::testing::PrintToString(log);
        for (const char* back : {"G x.txt", "G y.txt", "G a.txt"})
            EXPECT_EQ(std::count(log.rbegin(), last, back), 1) << back << ::testing::PrintToString(log);
    }

    // The mount ends while the device will not take a file: its copy is kept.
    fs.Release(write("/b.txt", "unsent"));
    BreakTheNextCopy(true);
    EXPECT_EQ(fs.SendQuiet(true), 1u);
    fs.KeepUnsent(cache_ / "unsent");
    EXPECT_EQ(LoadFileToString(cache_ / "unsent/b.txt"), "unsent");
    EXPECT_TRUE(Logged("Not sent to the device: /b.txt, kept as ")) << ::testing::PrintToString(log_);
}

TEST_P(DeviceFsTest, ARenameThatFailsPutsTheReplacedFileBack)
{
    BreakRenamesOf({"a.txt"});
    EXPECT_EQ(Refusal([&] { fs_.Rename("/a.txt", "/c.txt", 0); }), EIO);
    EXPECT_EQ(OnDevice("a.txt"), "hello\n");
    EXPECT_EQ(OnDevice("c.txt"), "old c\n");
    EXPECT_EQ(DeviceNames(), (TNames{"DIR1", "a.txt", "c.txt", "we\\ird"}));
    EXPECT_TRUE(Logged("renaming /a.txt")) << ::testing::PrintToString(log_);
    EXPECT_EQ(ReadAll("/c.txt"), "old c\n");

    // When it cannot be put back either, it stays on the device under the
    // name the log tells.
    BreakRenamesOf({"a.txt", ".linkbench-aside-c.txt"});
    EXPECT_EQ(Refusal([&] { fs_.Rename("/a.txt", "/c.txt", 0); }), EIO);
    EXPECT_EQ(OnDevice("a.txt"), "hello\n");
    EXPECT_EQ(OnDevice(".linkbench-aside-c.txt"), "old c\n");
    EXPECT_TRUE(Logged("The old /c.txt is kept on the device as .linkbench-aside-c.txt"))
        << ::testing::PrintToString(log_);
}

TEST_P(DeviceFsTest, ModesOwnersAndTimesAreRememberedAndFollowARename)
{
    const struct stat untouched = fs_.Attributes("/a.txt");
    EXPECT_EQ(untouched.st_mode, S_IFREG | 0644);
    EXPECT_EQ(fs_.Attributes("/DIR1").st_mode, S_IFDIR | 0755);
    EXPECT_EQ(untouched.st_uid, ::getuid());

    fs_.Release(fs_.Create("/new.txt", 0600));
    EXPECT_EQ(fs_.Attributes("/new.txt").st_mode, S_IFREG | 0600);
    fs_.ChangeMode("/a.txt", 0751);
    fs_.ChangeOwner("/a.txt", 1234, static_cast<gid_t>(-1));
    const timespec times[2] = {{1000, 0}, {2000, 5}};
    fs_.SetTimes("/a.txt", times);
    struct stat kept = fs_.Attributes("/a.txt");
    EXPECT_EQ(kept.st_mode, S_IFREG | 0751);
    EXPECT_EQ(kept.st_uid, 1234u);
    EXPECT_EQ(kept.st_gid, ::getgid()) << "-1 keeps it";
    EXPECT_EQ(kept.st_atim.tv_sec, 1000);
    EXPECT_EQ(kept.st_mtim.tv_sec, 2000);
    EXPECT_EQ(kept.st_mtim.tv_nsec, 5);

    const timespec onlyAccess[2] = {{3000, 0}, {0, UTIME_OMIT}};
    fs_.SetTimes("/a.txt", onlyAccess);
    EXPECT_EQ(fs_.Attributes("/a.txt").st_mtim.tv_sec, 2000);

    fs_.Rename("/a.txt", "/c.txt", 0);
    kept = fs_.Attributes("/c.txt");
    EXPECT_EQ(kept.st_mode, S_IFREG | 0751) << "the replacement's, not the replaced file's";
    EXPECT_EQ(kept.st_mtim.tv_sec, 2000);
    EXPECT_EQ(kept.st_uid, 1234u);
    fs_.Unlink("/c.txt");
    fs_.Release(fs_.Create("/c.txt", 0644));
    EXPECT_EQ(fs_.Attributes("/c.txt").st_uid, ::getuid()) << "forgotten with the file";

    EXPECT_EQ(Refusal([&] { fs_.ChangeMode("/none.txt", 0600); }), ENOENT);
    EXPECT_EQ(Refusal([&] { fs_.MakeDirectory("/NEW"); }), EPERM);
    EXPECT_EQ(Refusal([&] { fs_.RemoveDirectory("/DIR1"); }), EPERM);
}

TEST_P(DeviceFsTest, NamesLinuxCannotHoldAreHiddenAndLoggedOnce)
{
    for (int listed = 0; listed < 2; ++listed) {
        TNames shown = fs_.Entries("/");
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (TNames{"DIR1", "a.txt", "c.txt"}));
    }
    EXPECT_EQ(
        std::count_if(log_.begin(), log_.end(),
                      [](const std::string& line) { return line.find("we\\ird") != std::string::npos; }),
        1)
        << ::testing::PrintToString(log_);
    EXPECT_EQ(Refusal([&] { fs_.Attributes("/we\\ird"); }), ENOENT);
    EXPECT_EQ(Refusal([&] { fs_.Create("/x\\y", 0644); }), EINVAL);
    EXPECT_EQ(Refusal([&] { fs_.Entries("/a.txt"); }), ENOTDIR);
}

TEST_P(DeviceFsTest, ADeviceLostDuringACopyIsAnIoErrorAndTheNextCallWorks)
{
    const std::string content = OnDevice("DIR1/b.bin");
    EXPECT_EQ(fs_.Attributes("/DIR1/b.bin").st_size, 5000); // listed: the copy is what breaks
    BreakTheNextCopy(false);
    EXPECT_EQ(Refusal([&] { ReadAll("/DIR1/b.bin"); }), EIO);
    EXPECT_TRUE(Logged("reading /DIR1/b.bin")) << ::testing::PrintToString(log_);
    EXPECT_TRUE(ReadAll("/DIR1/b.bin") == content);
    EXPECT_EQ(DeviceNames(), (TNames{"DIR1", "a.txt", "c.txt", "we\\ird"}));
}

// A folder's entries come with their attributes from its one listing, and a
// look-up of each costs nothing more while the listing is believed.
TEST_P(DeviceFsTest, AFoldersEntriesComeWithTheirAttributesFromOneListing)
{
    for (int i = 0; i < 300; ++i)
        SaveStringToFile(std::string(static_cast<std::size_t>(i), 'x'),
                         device_ / ("DIR1/f" + std::to_string(i)));
    EXPECT_TRUE(S_ISDIR(fs_.Attributes("/DIR1").st_mode)); // the root is listed on connecting
    std::size_t seen = sim_.CommandLog().size();
    const std::uint64_t handle = fs_.Create("/DIR1/new.txt", 0600);
    Write(handle, "written");

    const std::vector<TDeviceFs::TShownEntry> entries = fs_.EntriesWithAttributes("/DIR1");
    EXPECT_EQ(CommandsSince(sim_, seen), (TNames{"C \\DIR1\\", "L"}));
    ASSERT_EQ(entries.size(), 302u) << "b.bin, the 300 and the file being written";
    for (const TDeviceFs::TShownEntry& entry : entries) {
        const struct stat looked = fs_.Attributes("/DIR1/" + entry.Name);
        EXPECT_EQ(entry.Attributes.st_mode, looked.st_mode) << entry.Name;
        EXPECT_EQ(entry.Attributes.st_size, looked.st_size) << entry.Name;
        EXPECT_EQ(entry.Attributes.st_mtim.tv_sec, looked.st_mtim.tv_sec) << entry.Name;
        if (entry.Name.starts_with("f"))
            EXPECT_EQ(entry.Attributes.st_size, std::stol(entry.Name.substr(1))) << entry.Name;
    }
    const auto shown = [&](const std::string& name) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const TDeviceFs::TShownEntry& entry) { return entry.Name == name; });
    };
    ASSERT_NE(shown("new.txt"), entries.end());
    EXPECT_EQ(shown("new.txt")->Attributes.st_size, 7);
    EXPECT_EQ(shown("new.txt")->Attributes.st_mode, S_IFREG | 0600);
    EXPECT_EQ(fs_.Entries("/DIR1").size(), entries.size());
    EXPECT_TRUE(CommandsSince(sim_, seen).empty()) << "nothing listed again";
    fs_.Release(handle);
}

// A listing whose time ran out is listed again alone: the folders below keep
// theirs, and a look-up starts at the deepest folder whose listing is
// believed, which was there when it was listed.
TEST_P(DeviceFsTest, AListingWhoseTimeRanOutIsListedAgainAlone)
{
    using namespace std::chrono;
    TMountConfig config = Config();
    config.ListingSeconds = 4;
    TDeviceFs fs(config, [](const std::string&) {});
    EXPECT_EQ(fs.Attributes("/a.txt").st_size, 6); // the root is listed on connecting
    const auto rootListed = steady_clock::now();
    std::this_thread::sleep_until(rootListed + milliseconds(2000));
    std::size_t seen = sim_.CommandLog().size();
    EXPECT_EQ(fs.Attributes("/DIR1/b.bin").st_size, 5000);
    EXPECT_EQ(CommandsSince(sim_, seen), (TNames{"C \\DIR1\\", "L"}));

    std::this_thread::sleep_until(rootListed + milliseconds(4100)); // the root's time is out, DIR1's not
    EXPECT_EQ(fs.Attributes("/DIR1/b.bin").st_size, 5000);
    EXPECT_TRUE(CommandsSince(sim_, seen).empty()) << "DIR1's listing says DIR1 is there";
    EXPECT_TRUE(S_ISDIR(fs.Attributes("/DIR1").st_mode));
    EXPECT_EQ(CommandsSince(sim_, seen), (TNames{"C \\", "L"})) << "the root alone";
    EXPECT_EQ(fs.Attributes("/DIR1/b.bin").st_size, 5000);
    EXPECT_TRUE(CommandsSince(sim_, seen).empty()) << "DIR1's listing is kept";
}

TEST(DeviceFsAloneTest, NoDeviceIsAnIoErrorThatSaysWhy)
{
    TScratchFolder cache;
    TMountConfig config;
    config.Request = TConnectRequest::Serial("/nonexistent/port");
    config.CacheFolder = cache / "";
    TNames log;
    TDeviceFs fs(config, [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(fs.Attributes("/").st_mode, S_IFDIR | 0755) << "the root needs no device";
    EXPECT_EQ(Refusal([&] { fs.Entries("/"); }), EIO);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("/nonexistent/port"), std::string::npos) << log.back();
}

INSTANTIATE_ON_BOTH_LINES(DeviceFsTest);

} // namespace
