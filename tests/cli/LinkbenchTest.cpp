// linkbench as a user runs it, against the simulated device over a
// pseudo-terminal and over TCP on 127.0.0.1.

#include "upgrade/ChunkFormat.h"
#include "sim/DeviceSim.h"
#include "tests/cli/LinkbenchProcess.h"
#include "tests/support/SimulatedDevice.h"
#include "platform/Clock.h"
#include "platform/Fd.h"
#include "platform/SerialPort.h"
#include "platform/Utils.h"
#include "tests/support/Pattern.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <gtest/gtest.h>
#include <memory>
#include <csignal>
#include <random>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How often text appears in output.
int Occurrences(const std::string& output, const std::string& text)
{
    int count = 0;
    // The search goes on behind the match, so overlapping ones count once: "aa" is found twice in
    // "aaaa". The text must not be empty, since the search moves on by its length.
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

// The names in folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order. Sorting goes by bytes, so "DIR1" comes
    // before "a.txt"; hidden files are in the list too, which is how the tests notice a temporary
    // file left behind.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test two folders of its own: root_, which the simulated device serves, and local_,
// for the files on this side. The simulator is not started here, so a test can first add files to
// root_ and choose the options.
class LinkbenchTest : public ::testing::Test {
protected:
    LinkbenchTest()
    {
        // Parameterised tests are named "Name/Param": one folder all the same.
        const std::string base =
            ::testing::TempDir() + "linkbench-" + std::to_string(::getpid()) + "-" +
            ReplaceAll(::testing::UnitTest::GetInstance()->current_test_info()->name(), "/", "-");
        root_ = base + "/device";
        local_ = base + "/local";
        // The name holds the process id and the test's name, so tests that run side by side do not
        // share a folder; what an earlier run with the same id left is cleared.
        fs::remove_all(base);
        fs::create_directories(root_ + "/DIR1");
        fs::create_directories(local_);
        // Many tests rely on these two files: a.txt is listed at 6 bytes and DIR1/b.bin at 5000.
        SaveStringToFile("hello\n", root_ + "/a.txt");
        SaveStringToFile(RandomBytes(5000, 1), root_ + "/DIR1/b.bin");
    }
    ~LinkbenchTest() override
    {
        // The simulator stops before the folder it serves is removed. The parent of root_ holds
        // local_ as well, so both go.
        sim_.reset();
        fs::remove_all(fs::path(root_).parent_path());
    }

    // The device serves root_ live: files that a test writes there after this call are seen as
    // well.
    void StartSim(TSimOptions options = {})
    {
        sim_ = std::make_unique<TSimulatedDevice>(root_, std::move(options));
    }

    // args after the option that names the connection.
    std::vector<std::string> Via(TTransport transport, std::vector<std::string> args) const
    {
        // {"ls"} becomes {"-p", port, "ls"} on the serial line and {"-H", address, "ls"} over
        // TCP/IP. The simulator must be running, since it supplies the port or address.
        args.insert(args.begin(), {transport == TTransport::Serial ? "-p" : "-H", sim_->Where(transport)});
        return args;
    }

    std::string root_;
    std::string local_;
    std::unique_ptr<TSimulatedDevice> sim_;
};

// The tests of this class get the transport as their parameter and expect the same outcome on
// either, apart from when a put's file appears.
class TransportTest : public LinkbenchTest, public ::testing::WithParamInterface<TTransport> {
protected:
    // The base class has made the folders by the time this body runs, so the device starts on a
    // filled root_.
    TransportTest() { StartSim(); }
};

} // namespace

TEST_P(TransportTest, ListsDirectoriesInTheDevicesOrder)
{
    // A row is the kind, the size and the name, split by tabs: d for a folder, whose size reads 0,
    // and - for a file.
    TRunResult root = RunLinkbench(Via(GetParam(), {"ls"}));
    EXPECT_EQ(root.status, 0) << root.err;
    EXPECT_EQ(root.out, "d\t0\tDIR1\n-\t6\ta.txt\n");

    // Three spellings of one folder: doubled slashes collapse, SUB/.. cancels out although there
    // is no SUB, and .. at the root stays at the root.
    for (const std::string dir : {"//DIR1/", "./DIR1/SUB/..", "/../DIR1/."}) {
        SCOPED_TRACE(dir);
        TRunResult sub = RunLinkbench(Via(GetParam(), {"-q", "ls", dir}));
        EXPECT_EQ(sub.status, 0) << sub.err;
        EXPECT_EQ(sub.out, "-\t5000\tb.bin\n");
        EXPECT_EQ(sub.err, "") << "quiet";
    }
}

// The device keeps the three driver files under names of its own: the put
// is confirmed under the stored name, on either line.
TEST_P(TransportTest, ADriverFileIsStoredAndConfirmedUnderTheDevicesName)
{
    SaveStringToFile("driver", local_ + "/shxlcd.dll");
    TRunResult put = RunLinkbench(Via(GetParam(), {"put", local_ + "/shxlcd.dll"}));
    EXPECT_EQ(put.status, 0) << put.err;
    // Polled, since over TCP/IP the device may store the file after the command has ended.
    EXPECT_TRUE(sim_->WaitFor([&] { return fs::exists(root_ + "/ddi.dll"); }, 30000));
    EXPECT_FALSE(fs::exists(root_ + "/shxlcd.dll"));
}

TEST_P(TransportTest, PutThenGetGivesBackTheSameBytes)
{
    // 3000 bytes are two blocks of 1024 and 952 over; 1024 bytes are exactly one block. A copy
    // that kept the padding of a short last block, or mishandled a full one, would differ.
    const std::string one = RandomBytes(3000, 2), two = RandomBytes(1024, 3);
    SaveStringToFile(one, local_ + "/one.bin");
    SaveStringToFile(two, local_ + "/two.bin");
    TRunResult put =
        RunLinkbench(Via(GetParam(), {"put", local_ + "/one.bin", local_ + "/two.bin", "-d", "/DIR1"}));
    ASSERT_EQ(put.status, 0) << put.err;
    // Over TCP/IP nothing acknowledges a put: the command ends when the last
    // byte is handed over, and the device stores the file after that.
    const auto stored = [&](const std::string& name, const std::string& bytes) {
        // The file can exist before it is whole, so the wait is for its bytes and not just for its
        // name.
        return sim_->WaitFor([&] { return fs::exists(name) && LoadFileToString(name) == bytes; }, 30000);
    };
    EXPECT_TRUE(stored(root_ + "/DIR1/one.bin", one));
    EXPECT_TRUE(stored(root_ + "/DIR1/two.bin", two));

    const std::string back = local_ + "/back";
    fs::create_directories(back);
    // A device path may use backslashes or slashes, with or without a leading one. A target that
    // is a folder keeps the device's name for the file; the get further down names a new file
    // instead.
    TRunResult intoFolder = RunLinkbench(Via(GetParam(), {"get", "\\DIR1\\one.bin", back}));
    ASSERT_EQ(intoFolder.status, 0) << intoFolder.err;
    EXPECT_EQ(LoadFileToString(back + "/one.bin"), one);

    TRunResult named = RunLinkbench(Via(GetParam(), {"get", "DIR1/two.bin", back + "/renamed.bin"}));
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(LoadFileToString(back + "/renamed.bin"), two);
    EXPECT_EQ(Names(back), (std::vector<std::string>{"one.bin", "renamed.bin"}));
}

TEST_P(TransportTest, PathsThatNameNothingUsableAreRefused)
{
    struct TCase {
        std::vector<std::string> args;
        std::string lastLine;
    };
    // The message names the first part of the path that fails, not the whole path: for NODIR/SUB
    // it is \NODIR, and for a.txt/b.bin it is \a.txt, which exists but is no folder.
    const TCase cases[] = {
        {{"get", "\\nope.txt"}, "linkbench: Not found on the device: \\nope.txt"},
        {{"get", "/DIR1/a.txt"}, "linkbench: Not found on the device: \\DIR1\\a.txt"},
        {{"get", "DIR1"}, "linkbench: Is a directory: \\DIR1"},
        {{"ls", "a.txt"}, "linkbench: Not a directory: \\a.txt"},
        {{"ls", "NODIR"}, "linkbench: Not found on the device: \\NODIR"},
        {{"ls", "NODIR/SUB"}, "linkbench: Not found on the device: \\NODIR"},
        {{"get", "NODIR/b.bin"}, "linkbench: Not found on the device: \\NODIR"},
        {{"get", "a.txt/b.bin"}, "linkbench: Not a directory: \\a.txt"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        // A get without a target writes to the current folder, so the run is started in local_;
        // that this folder is still empty at the end shows that nothing was created.
        TRunResult run = RunLinkbench(Via(GetParam(), c.args), {}, local_);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.lastLine) << "a hint may follow";
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(Names(local_).empty());
}

TEST_P(TransportTest, NamesTheDeviceLacksOrHasTakenChangeNothing)
{
    // A local file named like the device's folder.
    SaveStringToFile("data", local_ + "/DIR1");
    struct TCase {
        std::vector<std::string> args;
        std::string lastLine;
    };
    // In the third row a.txt exists and comes first, yet it must survive: a folder among the names
    // stops rm before it deletes anything. The put rows send a file called DIR1, which fails on a
    // missing folder, on a file given as the folder, and on the device's own folder of that name.
    const TCase cases[] = {
        {{"rm", "nope.txt"}, "linkbench: Not found on the device: \\nope.txt"},
        {{"rm", "NODIR/b.bin"}, "linkbench: Not found on the device: \\NODIR"},
        {{"rm", "a.txt", "DIR1"}, "linkbench: Is a directory: \\DIR1"},
        {{"mv", "nope.txt", "new.txt"}, "linkbench: Not found on the device: \\nope.txt"},
        {{"mv", "a.txt", "DIR1"}, "linkbench: Already on the device: \\DIR1"},
        {{"mv", "NODIR/a.txt", "new.txt"}, "linkbench: Not found on the device: \\NODIR"},
        {{"put", local_ + "/DIR1", "-d", "NODIR"}, "linkbench: Not found on the device: \\NODIR"},
        {{"put", local_ + "/DIR1", "-d", "a.txt"}, "linkbench: Not a directory: \\a.txt"},
        {{"put", local_ + "/DIR1"}, "linkbench: Is a directory: \\DIR1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TRunResult run = RunLinkbench(Via(GetParam(), c.args));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.LastErrorLine(), c.lastLine);
        // Checked after each row, so every row also starts from the same device contents.
        EXPECT_EQ(Names(root_), (std::vector<std::string>{"DIR1", "a.txt"}));
        EXPECT_EQ(Names(root_ + "/DIR1"), std::vector<std::string>{"b.bin"});
    }
}

TEST_P(TransportTest, ScreenshotArrivesAsABitmap)
{
    TRunResult run = RunLinkbench(Via(GetParam(), {"screenshot", local_}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string picture = LoadFileToString(local_ + "/Bitmap.bmp");
    // A BMP file begins with the letters BM. The target was a folder, so the picture takes the
    // name Bitmap.bmp in it.
    EXPECT_EQ(picture.substr(0, 2), "BM");
    EXPECT_EQ(Names(local_), std::vector<std::string>{"Bitmap.bmp"});
}

TEST_P(TransportTest, TheSummaryOfACopyCountsTheWholeFile)
{
    // 300,000 bytes: not a whole number of blocks nor of the TCP/IP copy's buffers.
    SaveStringToFile(RandomBytes(300000, 8), root_ + "/odd.bin");
    SaveStringToFile(RandomBytes(300000, 9), local_ + "/up.bin");
    const std::vector<std::vector<std::string>> runs = {
        {"-v", "get", "odd.bin", local_ + "/odd.bin"},
        {"-v", "put", local_ + "/up.bin"},
    };
    for (const auto& args : runs) {
        const TRunResult run = RunLinkbench(Via(GetParam(), args));
        ASSERT_EQ(run.status, 0) << run.err;
        // 300000 / 1024 is 292.97, shown as 293.0. A count that stopped at the last whole block,
        // 292 * 1024 bytes, would read 292.0.
        EXPECT_NE(run.err.find(": 293.0 KiB in "), std::string::npos) << run.err;
    }
}

// The TransportTest cases further down get these parameters too: googletest pairs the tests of a
// suite with its parameters when the program starts, not at this line.
INSTANTIATE_ON_BOTH_LINES(TransportTest);

TEST_F(LinkbenchTest, AFailedCopyKeepsTheFileItWouldHaveReplaced)
{
    struct TCase {
        TTransport transport;
        std::string fault;
        int value;
        std::string lastLine;
    };
    const TCase cases[] = {
        {TTransport::Serial, "send-cancel-at", 3, "linkbench: Device aborted"},
        {TTransport::Tcp, "drop-answer-bytes", 100, "linkbench: Device closed the connection"},
    };
    // The fault is armed when the device is asked for the file, so the
    // listing before it goes through unharmed.
    const TCase* current = nullptr;
    TSimOptions options;
    // The lambda reads current when the line is logged, not when it is set up, so one simulator
    // serves both rows and arms the fault of the row that is running.
    options.onLog = [&](const std::string& line) {
        if (line.rfind("G ", 0) == 0) {
            EXPECT_TRUE(sim_->Faults().Set(current->fault, current->value)) << current->fault;
        }
    };
    StartSim(options);
    const std::string target = local_ + "/b.bin";
    SaveStringToFile("old", target);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.fault);
        current = &c;
        TRunResult run = RunLinkbench(Via(c.transport, {"get", "DIR1/b.bin", target}));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.LastErrorLine(), c.lastLine);
        // The reason is written once, not by the transfer and then again as the run ends.
        EXPECT_EQ(Occurrences(run.err, c.lastLine), 1) << run.err;
        EXPECT_TRUE(LoadFileToString(target) == "old");
        // The target is the one file left, so the partial copy is gone as well.
        EXPECT_EQ(Names(local_), std::vector<std::string>{"b.bin"});
    }
}

TEST_F(LinkbenchTest, ACopyLongerThanItsListingIsNotKeptAndSaysWhatArrived)
{
    // The file grows on the device between the listing and the copy: over
    // TCP/IP the whole of it arrives (a serial copy is cut to the listed size).
    TSimOptions options;
    options.onLog = [&](const std::string& line) {
        // The listing has already given 6 bytes when the request for the file is logged; the new
        // text is 18 bytes longer, which makes the 24 in the message.
        if (line.rfind("G ", 0) == 0)
            SaveStringToFile("hello\nand more after it\n", root_ + "/a.txt");
    };
    StartSim(options);
    const std::string target = local_ + "/a.txt";
    SaveStringToFile("old", target);
    const TRunResult run = RunLinkbench({"-H", sim_->Tcp(), "get", "a.txt", target});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(
        run.LastErrorLine(),
        "linkbench: Copy of \\a.txt refused: the device announces 24 bytes, but lists the file at 6 bytes");
    EXPECT_EQ(LoadFileToString(target), "old");
    EXPECT_EQ(Names(local_), std::vector<std::string>{"a.txt"});
}

TEST_F(LinkbenchTest, AHugeCopyOfASmallListedFileIsRefusedBeforeAByteIsWritten)
{
    // Listed at 30 bytes, 40 MiB by the time it is sent.
    const std::string huge(40 << 20, 'x');
    TSimOptions options;
    options.onLog = [&](const std::string& line) {
        if (line.rfind("G ", 0) == 0)
            SaveStringToFile(huge, root_ + "/big.txt");
    };
    SaveStringToFile(std::string(30, 's'), root_ + "/big.txt");
    StartSim(options);
    const std::int64_t start = GetTickCount();
    const TRunResult run = RunLinkbench({"-H", sim_->Tcp(), "get", "big.txt", local_ + "/"});
    // The time limit belongs to the claim in the test's name: a refusal made on the announced size
    // does not have to sit through the copy.
    EXPECT_LT(GetTickCount() - start, 10000);
    EXPECT_EQ(run.status, 1) << run.err;
    // 40 << 20 is 41943040, the announced size in the message; the 30 is what the listing gave
    // before the file was replaced.
    EXPECT_EQ(run.LastErrorLine(),
              "linkbench: Copy of \\big.txt refused: the device announces 41943040 bytes, "
              "but lists the file at 30 bytes");
    EXPECT_TRUE(Names(local_).empty());
}

TEST_F(LinkbenchTest, ALocalNameTooLongForTheFolderIsRefusedWithTheReason)
{
    StartSim();
    // 300 characters are more than the 255 bytes that common Linux file systems take for one name,
    // so creating the file fails with the system's own "File name too long".
    const std::string target = local_ + "/" + std::string(300, 'x');
    for (const TTransport transport : {TTransport::Serial, TTransport::Tcp}) {
        const TRunResult run = RunLinkbench(Via(transport, {"get", "a.txt", target}));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.LastErrorLine(), "linkbench: Cannot write to " + target + ": File name too long");
        EXPECT_TRUE(Names(local_).empty());
    }
}

TEST_F(LinkbenchTest, CtrlCDuringACopyCancelsItAndLeavesNothingBehind)
{
    TSimOptions options;
    options.paceSerial = true; // a 64 KiB copy takes some six seconds
    const std::string big = RandomBytes(64 * 1024, 4);
    SaveStringToFile(big, root_ + "/big.bin");
    StartSim(options);
    const std::string target = local_ + "/big.bin";
    SaveStringToFile("old", target);

    // With -v the progress is written even though stderr is a pipe. Waiting for that text makes
    // sure the signal comes during the copy and not while the program is still connecting.
    TLinkbenchProcess get(Via(TTransport::Serial, {"-v", "get", "big.bin", target}));
    ASSERT_TRUE(get.WaitForError("Copying big.bin: ", 30000));
    get.Interrupt();
    TRunResult got = get.Wait();
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program that Ctrl+C has ended.
    EXPECT_EQ(got.status, 130);
    EXPECT_EQ(got.LastErrorLine(), "linkbench: interrupted");
    EXPECT_EQ(LoadFileToString(target), "old");
    EXPECT_EQ(Names(local_), std::vector<std::string>{"big.bin"});

    SaveStringToFile(big, local_ + "/up.bin");
    TLinkbenchProcess put(Via(TTransport::Serial, {"-v", "put", local_ + "/up.bin"}));
    ASSERT_TRUE(put.WaitForError("Copying up.bin: ", 30000));
    put.Interrupt();
    TRunResult sent = put.Wait();
    EXPECT_EQ(sent.status, 130);
    EXPECT_EQ(sent.LastErrorLine(), "linkbench: interrupted");
    // up.bin is missing from the list: the device did not keep the part that it had received.
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"DIR1", "a.txt", "big.bin"}));
}

TEST_F(LinkbenchTest, CtrlCDuringAStalledTcpCopyEndsItAtOnce)
{
    // The device stops halfway through the copy and says nothing more: the
    // program waits up to 30 s for it, unless the user stops it.
    SaveStringToFile(RandomBytes(1024 * 1024, 5), root_ + "/big.bin");
    // Past what the two sockets' buffers hold, so the sender is held up too.
    SaveStringToFile(RandomBytes(32 * 1024 * 1024, 6), local_ + "/up.bin");
    StartSim();
    // The device logs this line as it stops, so a rise in the count tells the test that the stall
    // has begun.
    const auto stalled = [this] {
        const auto log = sim_->CommandLog();
        return std::count(log.begin(), log.end(), "copy stalled halfway by fault");
    };
    struct TCase {
        const char* label;
        std::vector<std::string> args;
    };
    const std::vector<TCase> cases = {
        {"get", {"get", "big.bin", local_ + "/big.bin"}},
        {"put", {"put", local_ + "/up.bin"}},
    };
    for (const TCase& c : cases) {
        // The log runs on over both cases, so the second one compares with the count it started
        // from and not with zero.
        const auto before = stalled();
        sim_->Faults().stallCopy = 1;
        TLinkbenchProcess run(Via(TTransport::Tcp, c.args));
        ASSERT_TRUE(sim_->WaitFor([&] { return stalled() > before; }, 30000)) << c.label;
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the program waits on the device now
        const auto start = std::chrono::steady_clock::now();
        run.Interrupt();
        const TRunResult ended = run.Wait();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        std::cout << c.label << ": Ctrl+C to the end of the run: " << ms << " ms" << std::endl;
        // The limit lies well under the 30 s timeout, so a run that merely waited for the timeout
        // would fail here.
        EXPECT_LT(ms, 5000) << c.label << ": not the 30 s wait for a silent device";
        EXPECT_EQ(ended.status, 130) << c.label << ": " << ended.err;
        EXPECT_EQ(ended.LastErrorLine(), "linkbench: interrupted") << c.label;
    }
    EXPECT_EQ(Names(local_), std::vector<std::string>{"up.bin"}) << "no partial file from the get";
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"DIR1", "a.txt", "big.bin"}))
        << "nothing stored by the put";
}

TEST_F(LinkbenchTest, EndedOrCutOffRunsLeaveNoPartialFile)
{
    struct TCase {
        const char* label;
        int signal; // 0: stderr's reader goes away instead
        int status;
        bool copied;
    };
    // A signal gives 128 plus its number, 143 for SIGTERM and 129 for SIGHUP, and the copy is
    // dropped. Losing the reader of stderr is no reason to stop: the copy finishes and the status
    // is 0.
    const TCase cases[] = {
        {"terminated", SIGTERM, 128 + SIGTERM, false},
        {"terminal closed", SIGHUP, 128 + SIGHUP, false},
        {"stderr's reader gone", 0, 0, true},
    };
    TSimOptions options;
    options.paceSerial = true; // a 32 KiB copy takes some three seconds
    const std::string big = RandomBytes(32 * 1024, 7);
    SaveStringToFile(big, root_ + "/big.bin");
    StartSim(options);
    const std::string target = local_ + "/big.bin";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        SaveStringToFile("old", target);
        TLinkbenchProcess get(Via(TTransport::Serial, {"-v", "get", "big.bin", target}));
        ASSERT_TRUE(get.WaitForError("Copying big.bin: ", 30000));
        if (c.signal)
            get.Signal(c.signal);
        else
            get.CloseErrors();
        TRunResult run = get.Wait();
        EXPECT_EQ(run.status, c.status) << run.err;
        // The target equals the device's file exactly in the row where the copy was to go through.
        EXPECT_EQ(LoadFileToString(target) == big, c.copied);
        EXPECT_EQ(Names(local_), std::vector<std::string>{"big.bin"});
    }
}

TEST_P(TransportTest, SeveralFilesAreOneJobWithOneSummary)
{
    SaveStringToFile(RandomBytes(3000, 10), root_ + "/DIR1/c.bin");
    const std::string into = local_ + "/into/";
    // The last argument puts stderr on a pseudo-terminal, which brings out the progress without
    // -v. The folder into does not exist yet; the run creates it.
    TLinkbenchProcess get(Via(GetParam(), {"get", "a.txt", "DIR1/c.bin", into}), {}, "", true);
    const TRunResult got = get.Wait();
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.err.find("Copying a.txt (1 of 2)"), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("Copying c.bin (2 of 2)"), std::string::npos) << got.err;
    // The summary adds the files up: 6 + 3000 bytes are 3006, and 3006 / 1024 is 2.94, shown as
    // 2.9 KiB.
    EXPECT_EQ(Occurrences(got.err, "2 files copied: 2.9 KiB in "), 1) << got.err;
    EXPECT_EQ(LoadFileToString(into + "c.bin"), LoadFileToString(root_ + "/DIR1/c.bin"));
}

TEST_P(TransportTest, SignalsEndAManyFileGetAtOnceAndLeaveOnlyWholeFiles)
{
    // Enough files that the run is still going when the signal comes, even
    // at the line's full speed.
    fs::create_directories(root_ + "/MANY");
    constexpr int kFiles = 60;
    // The names run from file10.bin to file159.bin, so the pattern file1* takes all 60. Each file
    // has a seed of its own, so content that landed under the wrong name would show in the
    // comparison at the end.
    for (int i = 0; i < kFiles; ++i)
        SaveStringToFile(RandomBytes(200 * 1024, 100 + i),
                         root_ + "/MANY/file1" + std::to_string(i) + ".bin");
    struct TCase {
        int signal;
        int status;
        const char* when; // what the run has shown when the signal comes
    };
    // Over TCP/IP the rest is through within milliseconds of the third file,
    // sooner than a busy test can send its signal: the device falls silent
    // once it has sent the third, so the run waits on it for the fourth.
    std::atomic<int> sent{0};
    TSimOptions options;
    options.onLog = [&](const std::string& line) {
        // On a serial line the condition ends before ++sent, so nothing is counted and the device
        // is not silenced. The counter is atomic because the device's side raises it while the
        // test sets it back.
        if (GetParam() == TTransport::Tcp && line.starts_with("G sent ") && ++sent == 3)
            sim_->Faults().silent = 1;
    };
    // The constructor has already started a device with default options. It is stopped first,
    // since StartSim builds the new one before it lets go of the old, and both would serve the
    // same folder.
    sim_.reset();
    StartSim(options);
    const std::string third = "(3 of " + std::to_string(kFiles) + "): ";
    const TCase cases[] = {
        {SIGINT, 130, "while a file comes"},
        {SIGTERM, 143, "while a file comes"},
        {SIGINT, 130, "between two files"},
        {SIGTERM, 143, "between two files"},
    };
    int run = 0;
    for (const auto& [signal, status, when] : cases) {
        SCOPED_TRACE(std::to_string(signal) + " " + when);
        // Each round copies into a new folder, so the files counted below come from this run
        // alone.
        const std::string into = local_ + "/" + std::to_string(++run) + "/";
        sent = 0;
        // The wait is for "(3 of 60): " while a file comes, and for "(3 of 60): 200.0 KiB in "
        // between two files, which is the start of the third file's summary.
        TLinkbenchProcess get(Via(GetParam(), {"-v", "get", "\\MANY\\file1*", into}));
        // The third file's summary line comes as it has arrived, before the next is asked for.
        ASSERT_TRUE(get.WaitForError(
            std::string(when) == "between two files" ? third + "200.0 KiB in " : third, 60000));
        const auto start = std::chrono::steady_clock::now();
        get.Signal(signal);
        const TRunResult ended = get.Wait();
        // Lets the device answer again, or the next round could not connect.
        sim_->Faults().silent = 0;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        std::cout << "signal " << signal << " " << when << " to the end of the run: " << ms << " ms"
                  << std::endl;
        EXPECT_LT(ms, 5000);
        EXPECT_EQ(ended.status, status) << ended.err;
        EXPECT_EQ(ended.LastErrorLine(), "linkbench: interrupted");
        const std::vector<std::string> left = Names(into);
        // The third file was at least under way when the signal came, so the first two must be
        // there; fewer than 60 shows that the run was really cut short.
        EXPECT_GE(left.size(), 2u);
        EXPECT_LT(left.size(), static_cast<std::size_t>(kFiles));
        // Each file left behind is compared whole: a partial one under its final name would fail
        // here.
        for (const std::string& name : left)
            EXPECT_EQ(LoadFileToString(into + name), LoadFileToString(root_ + "/MANY/" + name)) << name;
    }
}

TEST_F(LinkbenchTest, CtrlCWhileConnectingEndsTheRun)
{
    StartSim();
    sim_->Faults().silent = 1; // the probe waits for an answer that never comes
    TLinkbenchProcess ls(Via(TTransport::Serial, {"-v", "ls"}));
    // This text shows that the run has reached the port and is about to wait for the device, so
    // the signal falls in that wait.
    ASSERT_TRUE(ls.WaitForError("Opening Comm", 30000));
    ls.Interrupt();
    TRunResult run = ls.Wait();
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.LastErrorLine(), "linkbench: interrupted");
    EXPECT_EQ(run.out, "");
}

TEST_F(LinkbenchTest, UsageErrorsExitWithStatus2AndTheUsage)
{
    // The rows break the command line's own rules: no command, too few or too many names, two
    // connections at once, an unknown option, a new name that is a path or .., the root as
    // something to delete or copy, and a UTF-8 character cut off after its first byte. The
    // addresses have a port that is no number or is 0, no host, or an open bracket; the last row
    // asks for the version over TCP/IP.
    const std::vector<std::string> cases[] = {
        {},
        {"get"},
        {"ls", "a", "b"},
        {"-p", "x", "-H", "y", "ls"},
        {"--nonsense", "ls"},
        {"mv", "a.txt", "sub/b.txt"},
        {"mv", "a.txt", ".."},
        {"rm", "a.txt", "\\"},
        {"get", "/"},
        {"key", "\xC3"},
        // Without -p: the address is the one to connect to.
        {"-H", "127.0.0.1:abc", "ls"},
        {"-H", "127.0.0.1:0", "ls"},
        {"-H", ":46601", "ls"},
        {"-H", "[::1", "ls"},
        {"-H", "127.0.0.1:1", "version"},
    };
    for (const auto& args : cases) {
        // Named port that does not exist: reaching the device would exit 1.
        std::vector<std::string> full;
        // The rows that begin with -H stay as they are, since -p beside -H would be a usage error
        // by itself. empty() is asked first because front() needs an element.
        if (args.empty() || args.front() != "-H")
            full = {"-p", "/nonexistent/port"};
        full.insert(full.end(), args.begin(), args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        TRunResult run = RunLinkbench(full);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("Usage: linkbench"), std::string::npos) << run.err;
        // rfind with position 0 can match only at the start, so this checks how the text begins.
        EXPECT_EQ(run.err.rfind("linkbench: ", 0), 0u) << "the error first, on one line: " << run.err;
        EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 3) << "a usage line, not the help";
        EXPECT_EQ(run.out, "");
    }
    TRunResult unknown = RunLinkbench({"-p", "/nonexistent/port", "frobnicate", "x"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "linkbench: unknown command 'frobnicate'\nRun 'linkbench --help' for the commands.\n");
}

TEST_F(LinkbenchTest, HelpForTheWholeAndForEachCommand)
{
    for (const std::string command : {"", "ports", "version", "ls", "get", "put", "rm", "mv", "screenshot",
                                      "key", "kill", "upgrade", "compress", "batch", "mount", "umount"}) {
        SCOPED_TRACE(command);
        // The empty string stands for the program itself, whose usage line has no command in it.
        // "ls --help" and "help ls" must print the same text.
        const std::string usage = "Usage: linkbench" + (command.empty() ? "" : " " + command);
        TRunResult run = RunLinkbench(command.empty() ? std::vector<std::string>{"--help"}
                                                      : std::vector<std::string>{command, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
        TRunResult asked = RunLinkbench(command.empty() ? std::vector<std::string>{"help"}
                                                        : std::vector<std::string>{"help", command});
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.out, run.out);
    }
    TRunResult whole = RunLinkbench({"--help"});
    for (const std::string part : {"Exit status", "130", "LINKBENCH_PORT", "LINKBENCH_HOST", "Examples"})
        EXPECT_NE(whole.out.find(part), std::string::npos) << part;
}

TEST_F(LinkbenchTest, PortsAreListedInProbeOrder)
{
    // The variable gives b, A, c and the output is A, b, c, so the probe order is a sorted one and
    // not the order of the list. The ports need not exist, since listing them does not open them.
    TRunResult run =
        RunLinkbench({"ports"}, {"LINKBENCH_PORTS_ONLY=1", "LINKBENCH_PORTS=/dev/b:/dev/A:/dev/c"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "/dev/A\n/dev/b\n/dev/c\n");
}

TEST_F(LinkbenchTest, VersionOverTheProbedPort)
{
    StartSim();
    // The first port of the list does not exist; the probe passes over it and finds the device on
    // the second.
    TRunResult automatic = RunLinkbench(
        {"version"}, {"LINKBENCH_PORTS_ONLY=1", "LINKBENCH_PORTS=/nonexistent/port:" + sim_->Pty()});
    EXPECT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_EQ(automatic.out, "Tessel 1.0 sim\n");

    TRunResult named = RunLinkbench(Via(TTransport::Serial, {"version"}));
    EXPECT_EQ(named.out, "Tessel 1.0 sim\n");

    TRunResult network = RunLinkbench(Via(TTransport::Tcp, {"version"}));
    // Status 2, as for a wrong command line: the device is not asked for something that this
    // connection cannot give.
    EXPECT_EQ(network.status, 2);
    EXPECT_NE(
        network.err.find("linkbench: The version is asked for on a serial line only; use -p instead of -H\n"),
        std::string::npos)
        << network.err;
}

TEST_F(LinkbenchTest, NoDeviceFoundEndsWithTheReason)
{
    // -q does not hold back failures, so both rounds expect the same two lines, the hint included.
    for (const std::string quiet : {"", "-q"}) {
        std::vector<std::string> args{"ls"};
        if (!quiet.empty())
            args.insert(args.begin(), quiet);
        TRunResult run = RunLinkbench(args, {"LINKBENCH_PORTS_ONLY=1", "LINKBENCH_PORTS=/nonexistent/port"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "linkbench: No device detected (/nonexistent/port: no such port)"
                  "\nhint: 'linkbench ports --probe' shows what answers on each port; -p names one\n");
    }
    TRunResult named = RunLinkbench({"-q", "-p", "/nonexistent/port", "ls"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "linkbench: Cannot open /nonexistent/port: no such port\n")
        << "the reason, in one line";
}

// A connection that cannot be opened reads the same whatever the command:
// the mount says what ls says.
TEST_F(LinkbenchTest, AFailedOpenIsToldAlikeByLsAndMount)
{
    struct TCase {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> env;
    };
    const std::vector<TCase> cases = {
        {"a port named", {"-p", "/nonexistent/port"}, {}},
        {"auto", {}, {"LINKBENCH_PORTS_ONLY=1", "LINKBENCH_PORTS=/nonexistent/port"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> ls = c.options;
        ls.push_back("ls");
        std::vector<std::string> mount = c.options;
        mount.insert(mount.end(), {"mount", "-f", local_});
        const TRunResult listed = RunLinkbench(ls, c.env);
        const TRunResult mounted = RunLinkbench(mount, c.env);
        EXPECT_EQ(listed.status, 1);
        EXPECT_EQ(mounted.status, 1);
        // The reason is checked before the two texts are compared, so that two runs which fail
        // alike for some other cause do not pass.
        EXPECT_NE(listed.err.find("/nonexistent/port: no such port"), std::string::npos) << listed.err;
        EXPECT_EQ(mounted.err, listed.err);
    }
}

TEST_F(LinkbenchTest, TcpAddressMayBeAnIpv6Literal)
{
    TSimOptions options;
    options.root = root_;
    TDeviceSim sim(options); // on the IPv6 loopback, which the usual device does not serve
    int port = 0;
    try {
        // Port numbers come from the simulator. A machine without IPv6 loopback throws here, and
        // the test is then skipped, not failed.
        port = sim.StartTcp("::1");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    // The brackets part the colons of the address from the one before the port number.
    TRunResult run = RunLinkbench({"-H", "[::1]:" + std::to_string(port), "ls", "DIR1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-\t5000\tb.bin\n");
}

TEST_F(LinkbenchTest, NamesWithControlCharactersStayOnOneLine)
{
    fs::create_directories(root_ + "/ODD");
    SaveStringToFile("1", root_ + "/ODD/two\nlines");
    SaveStringToFile("2", root_ + "/ODD/esc\x1B[2Jape");
    StartSim();
    TRunResult run = RunLinkbench(Via(TTransport::Tcp, {"-q", "ls", "ODD"}));
    EXPECT_EQ(run.status, 0) << run.err;
    // Each control character becomes one question mark. Written raw, the line feed would break the
    // row in two, and the escape sequence ESC [2J would clear the user's terminal.
    EXPECT_EQ(run.out, "-\t1\tesc?[2Jape\n-\t1\ttwo?lines\n");
}

TEST_F(LinkbenchTest, LegacyModeListsTheCalculatorsObjects)
{
    SaveStringToFile("12345", root_ + "/GAME.PRG");
    TSimOptions options;
    options.legacy = true;
    StartSim(options);
    TRunResult run = RunLinkbench(Via(TTransport::Serial, {"--legacy", "ls"}));
    EXPECT_EQ(run.status, 0) << run.err;
    // In legacy mode a row can also begin with o, here for the 5 bytes of GAME.PRG; folders and
    // plain files keep d and -.
    EXPECT_EQ(run.out, "d\t0\tDIR1\n"
                       "o\t5\tGAME.PRG\n"
                       "-\t6\ta.txt\n");
}

TEST_F(LinkbenchTest, RenameAndDeleteWorkByNameInTheParentDirectory)
{
    StartSim();
    SaveStringToFile("x", root_ + "/DIR1/c.txt");
    // The new name is a bare one and applies in the folder of the old path, so the file stays in
    // \DIR1.
    TRunResult mv = RunLinkbench(Via(TTransport::Tcp, {"mv", "\\DIR1\\b.bin", "renamed.bin"}));
    ASSERT_EQ(mv.status, 0) << mv.err;
    EXPECT_EQ(Names(root_ + "/DIR1"), (std::vector<std::string>{"c.txt", "renamed.bin"}));

    // a.txt is named twice, in two spellings. It must be deleted once: a second request would find
    // nothing and appear in the log as refused, which the loop below looks for.
    TRunResult rm =
        RunLinkbench(Via(TTransport::Tcp, {"rm", "/DIR1/renamed.bin", "a.txt", "DIR1/c.txt", "\\a.txt"}));
    ASSERT_EQ(rm.status, 0) << rm.err;
    EXPECT_TRUE(Names(root_ + "/DIR1").empty());
    EXPECT_EQ(Names(root_), std::vector<std::string>{"DIR1"});
    for (const std::string& entry : sim_->CommandLog())
        EXPECT_EQ(entry.find("refused"), std::string::npos)
            << "a command the device could not carry out: " << entry;
}

TEST_F(LinkbenchTest, PutChecksEveryLocalFileBeforeSendingAny)
{
    StartSim();
    fs::create_directories(local_ + "/other");
    // A backslash is an ordinary character in a local Linux name but separates folders on the
    // device, so the third file cannot be sent under its name.
    for (const std::string name : {"up.bin", "other/up.bin", "back\\slash.bin"})
        SaveStringToFile("data", local_ + "/" + name);
    const std::pair<std::string, std::string> cases[] = {
        {local_ + "/missing.bin",
         "linkbench: Cannot read " + local_ + "/missing.bin: No such file or directory"},
        {local_ + "/other/up.bin", "linkbench: Two files would go to the device as up.bin"},
        {local_ + "/back\\slash.bin",
         "linkbench: No device name can hold \\, its separator: " + local_ + "/back\\slash.bin"},
    };
    for (const auto& [second, lastLine] : cases) {
        SCOPED_TRACE(second);
        // The good file comes first and the bad one second. That up.bin does not reach the device
        // shows that the whole list is checked before the first byte is sent.
        TRunResult run = RunLinkbench(Via(TTransport::Tcp, {"put", local_ + "/up.bin", second}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.LastErrorLine(), lastLine);
        EXPECT_FALSE(fs::exists(root_ + "/up.bin"));
    }
}

TEST_F(LinkbenchTest, KeysGoOneCharacterAtATimeAndKillStopsTheServer)
{
    StartSim();
    TRunResult key = RunLinkbench(Via(TTransport::Serial, {"key", "a\xC3\xA9"}));
    ASSERT_EQ(key.status, 0) << key.err;
    // The two bytes C3 A9 are one character in UTF-8 and reach the device as the single code 0xE9.
    EXPECT_EQ(sim_->Keys(), (std::vector<TSimKey>{{'a', 0}, {0xE9, 0}}));

    TRunResult kill = RunLinkbench(Via(TTransport::Tcp, {"kill"}));
    EXPECT_EQ(kill.status, 0) << kill.err;
    // Over TCP/IP the command can end before the device has acted on it, hence the wait.
    EXPECT_TRUE(sim_->WaitFor([this] { return sim_->Killed(); }, 5000));
    EXPECT_EQ(kill.LastErrorLine(), "Message: Orvane Tessel Linkbench killed");
}

TEST_F(LinkbenchTest, KeysTheDeviceHasNoneForAreRefusedBeforeAnyIsSent)
{
    StartSim();
    TRunResult euro = RunLinkbench(Via(TTransport::Tcp, {"key", "\xE2\x82\xAC"}));
    EXPECT_EQ(euro.status, 0) << euro.err;
    // The four bytes are U+1F600, which does not fit the 16 bits of a key code. The a and b before
    // it must not be sent either, since the text is checked as a whole first.
    TRunResult emoji = RunLinkbench(Via(TTransport::Tcp, {"key", "ab\xF0\x9F\x98\x80"}));
    EXPECT_EQ(emoji.status, 2);
    EXPECT_NE(
        emoji.err.find("TEXT: The device has no key for U+1F600: it takes characters from U+0000 to U+FFFF"),
        std::string::npos)
        << emoji.err;
    EXPECT_TRUE(sim_->WaitFor([this] { return !sim_->Keys().empty(); }, 5000));
    // The euro sign, E2 82 AC in UTF-8, is U+20AC and still fits. It is the one key in the list,
    // so nothing of the refused text arrived.
    EXPECT_EQ(sim_->Keys(), (std::vector<TSimKey>{{0x20AC, 0}}));
}

TEST_F(LinkbenchTest, UpgradeSendsTheImageAndRebootsTheDevice)
{
    const std::string rom = local_ + "/system.rmg";
    SaveStringToFile(RandomBytes(30000, 5), rom);
    TSimOptions options;
    options.upgradeMode = true;
    // The simulator compares what it receives with this file, and ImageMatches tells the outcome.
    options.expectedImage = rom;
    options.imageMode = TImageMode::Compressed;
    options.eraseBlocks = 8;
    StartSim(options);

    // -y answers the question about erasing beforehand; the run has no terminal on which to ask
    // it.
    TRunResult run = RunLinkbench(Via(TTransport::Serial, {"upgrade", "-y", rom}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(sim_->ImageMatches());
    // The device reboots on the last letter, which it may read after
    // linkbench has ended; the next upgrade must not race that reboot.
    EXPECT_TRUE(sim_->WaitFor([this] { return sim_->Reboots() == 1; }, 30000))
        << run.err << testing::PrintToString(sim_->CommandLog());
    EXPECT_NE(run.err.find("Please Hold the ON Key"), std::string::npos);
    EXPECT_EQ(run.LastErrorLine(), "Device Rebooted");

    // A dialogue that breaks off reports nothing; the command must still end.
    sim_->SetUpgradeMode(true);
    // The device sends a line in the erase dialogue that does not hold the number expected there,
    // which is what the error below complains about.
    sim_->Faults().badEraseLine = 1;
    TRunResult broken = RunLinkbench(Via(TTransport::Serial, {"upgrade", "-y", rom}));
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.LastErrorLine().find("is not a valid integer value"), std::string::npos) << broken.err;
    // Still the one reboot of the first run: the upgrade that broke off did not get as far as
    // restarting the device.
    EXPECT_EQ(sim_->Reboots(), 1);

    TRunResult network = RunLinkbench(Via(TTransport::Tcp, {"upgrade", "-y", rom}));
    EXPECT_EQ(network.status, 1);
    EXPECT_EQ(network.LastErrorLine(), "linkbench: Upgrade needs a serial connection");
}

TEST_F(LinkbenchTest, UpgradeRefusesAFileItCannotSendBeforeTheEraseStarts)
{
    SaveStringToFile("", local_ + "/empty.rmg");
    TSimOptions options;
    options.upgradeMode = true;
    StartSim(options);
    // A folder, an empty file and a missing one. All three can be told from the local side alone.
    const std::pair<std::string, std::string> cases[] = {
        {local_, "Not a file: " + local_},
        {local_ + "/empty.rmg", "Empty ROM upgrade file: " + local_ + "/empty.rmg"},
        {local_ + "/none.rmg", "Cannot read " + local_ + "/none.rmg: No such file or directory"},
    };
    for (const auto& [rom, lastLine] : cases) {
        SCOPED_TRACE(rom);
        TRunResult run = RunLinkbench(Via(TTransport::Serial, {"upgrade", "-y", rom}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.LastErrorLine(), "linkbench: " + lastLine);
    }
    // The empty log shows that the device did not get a single command, let alone the one that
    // erases.
    EXPECT_TRUE(sim_->CommandLog().empty()) << testing::PrintToString(sim_->CommandLog());
}

TEST_F(LinkbenchTest, CompressWritesTheChunkStreamAndNeverHalfAFile)
{
    // Random bytes hardly shrink and a run of one letter shrinks a lot, so the stream has to carry
    // both kinds of data. Together they are the 60000 bytes that the verbose output names.
    const std::string raw = RandomBytes(30000, 6) + std::string(30000, 'x');
    SaveStringToFile(raw, local_ + "/in.bin");
    TRunResult run = RunLinkbench({"-v", "compress", local_ + "/in.bin", local_ + "/out.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(DecompressChunks(LoadFileToString(local_ + "/out.bin")), raw);
    EXPECT_NE(run.err.find("60000 bytes"), std::string::npos) << run.err;

    // The same file in another spelling: comparing the two texts would not find it out, and
    // writing the output would destroy the input. It is refused as a usage error with the input
    // intact.
    TRunResult same = RunLinkbench({"compress", local_ + "/in.bin", local_ + "/./in.bin"});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(LoadFileToString(local_ + "/in.bin"), raw);
    TRunResult folder = RunLinkbench({"compress", local_ + "/in.bin", local_});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.LastErrorLine(), "linkbench: Is a directory: " + local_);

    // With an output file already there, a run that cannot read its input must leave the old
    // content alone and no temporary file beside it.
    SaveStringToFile("old", local_ + "/out.bin");
    TRunResult missing = RunLinkbench({"compress", local_ + "/none.bin", local_ + "/out.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(LoadFileToString(local_ + "/out.bin"), "old");
    EXPECT_EQ(Names(local_), (std::vector<std::string>{"in.bin", "out.bin"}));
}

TEST_F(LinkbenchTest, CompressWritesAStreamOfManyWritesWhole)
{
    // Some 2.5 MB of chunks: the stream goes out a megabyte a write, the last
    // write short.
    const std::string raw = RandomBytes(2 << 20, 7) + std::string(300000, 'y') + RandomBytes(123457, 8);
    SaveStringToFile(raw, local_ + "/in.bin");
    TRunResult run = RunLinkbench({"compress", local_ + "/in.bin", local_ + "/out.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected;
    TChunkCompressor compressor;
    // The expected stream is built here, a chunk's worth of raw data at a time and with one
    // compressor for the whole, as the chunks must follow each other. substr shortens the last
    // piece by itself, and Compress adds its output to the end of expected.
    for (std::size_t at = 0; at < raw.size(); at += kChunkRawSize)
        compressor.Compress(std::string_view(raw).substr(at, kChunkRawSize), expected);
    EXPECT_EQ(LoadFileToString(local_ + "/out.bin"), expected);
}

TEST_F(LinkbenchTest, VersionIsTheBuildsOwn)
{
    TRunResult run = RunLinkbench({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("linkbench ", 0), 0u) << run.out;
    // The version itself is not fixed here; the output just has to hold something between the name
    // and the line end.
    EXPECT_GT(run.out.size(), std::string("linkbench \n").size());
    EXPECT_EQ(run.err, "");
}

TEST_F(LinkbenchTest, SuccessIsQuietAndVerboseShowsTheLink)
{
    StartSim();
    TRunResult quiet = RunLinkbench(Via(TTransport::Serial, {"get", "a.txt", local_ + "/a.txt"}));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "") << "not a terminal: nothing but failures";
    // -v brings out the link's messages although stderr is a pipe; without it, the same copy above
    // wrote nothing.
    TRunResult verbose = RunLinkbench(Via(TTransport::Serial, {"-v", "get", "a.txt", local_ + "/b.txt"}));
    EXPECT_EQ(verbose.status, 0);
    EXPECT_NE(verbose.err.find("Device connected on"), std::string::npos) << verbose.err;
    // Quiet and verbose contradict each other, so giving both is a usage error.
    EXPECT_EQ(RunLinkbench(Via(TTransport::Serial, {"-q", "-v", "ls"})).status, 2);
}

TEST_F(LinkbenchTest, OnATerminalTheBarIsRedrawnAtMostTenTimesASecond)
{
    SaveStringToFile(RandomBytes(1024 * 1024, 7), root_ + "/big.bin");
    StartSim();
    // The clock starts before the program does, so the time covers the whole run and the limit on
    // redraws is not too tight.
    const auto start = std::chrono::steady_clock::now();
    TLinkbenchProcess get(Via(TTransport::Serial, {"get", "big.bin", local_ + "/big.bin"}), {}, "", true);
    TRunResult got = get.Wait();
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(LoadFileToString(local_ + "/big.bin").size(), 1024u * 1024u);

    // Each redraw starts the line again with the bar; a serial copy reports
    // each of its 1024 blocks.
    const int redraws = Occurrences(got.err, "\r[");
    EXPECT_GE(redraws, 1) << got.err;
    // Ten a second is one per 100 ms, and two more are allowed: a run of 1500 ms may draw 17
    // times.
    EXPECT_LE(redraws, elapsedMs / 100 + 2) << "in " << elapsedMs << " ms";
    // A second limit, on the bytes written: redrawing for each of the 1024 blocks would pass it
    // even at 20 characters a time, which makes 20480.
    EXPECT_LT(got.err.size(), 20000u);
    // The line left on the terminal says what was copied.
    EXPECT_NE(got.err.find("Copying big.bin: 1.0 MiB in "), std::string::npos) << got.err;
}

TEST_F(LinkbenchTest, EnvironmentNamesTheDefaultConnection)
{
    StartSim();
    // Neither -p nor -H is given, so the connection comes from the environment alone; the run
    // after it does the same with the TCP/IP address.
    TRunResult port = RunLinkbench({"ls", "DIR1"}, {"LINKBENCH_PORT=" + sim_->Pty()});
    EXPECT_EQ(port.status, 0) << port.err;
    EXPECT_EQ(port.out, "-\t5000\tb.bin\n");
    TRunResult host = RunLinkbench({"ls", "DIR1"}, {"LINKBENCH_HOST=" + sim_->Tcp()});
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.out, port.out);
    // The command line wins over the environment.
    TRunResult given = RunLinkbench({"-p", sim_->Pty(), "ls", "DIR1"}, {"LINKBENCH_HOST=127.0.0.1:1"});
    // Nothing is expected to listen on port 1 of this machine, so the run can succeed only by
    // using -p and leaving the variable aside.
    EXPECT_EQ(given.status, 0) << given.err;
    // With both variables set and no option given, the program does not pick one but ends with a
    // usage error.
    TRunResult both =
        RunLinkbench({"ls"}, {"LINKBENCH_HOST=" + sim_->Tcp(), "LINKBENCH_PORT=" + sim_->Pty()});
    EXPECT_EQ(both.status, 2);
}

TEST_F(LinkbenchTest, FailuresReadAsOneLineWithAHint)
{
    StartSim();
    // The connection is refused at once, without a wait for a timeout. The text is checked at its
    // start only, because the system's reason may follow the address.
    TRunResult refused = RunLinkbench({"-H", "127.0.0.1:1", "ls"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("linkbench: Cannot connect to 127.0.0.1:1", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("\nhint: "), std::string::npos) << refused.err;

    sim_->Faults().silent = 1;
    TRunResult silent = RunLinkbench(Via(TTransport::Serial, {"ls"}));
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.err, "linkbench: No device answered on " + sim_->Pty() +
                              "\nhint: is the device on, its cable plugged in and its server running?\n");
    // The runs below need an answer from the device, even if it is a refusal.
    sim_->Faults().silent = 0;

    // The device speaks Tessel; legacy mode is refused.
    TRunResult mode = RunLinkbench(Via(TTransport::Serial, {"--legacy", "ls"}));
    EXPECT_EQ(mode.status, 1);
    EXPECT_EQ(mode.LastErrorLine(), "hint: if the device is a Tessel, try again without --legacy")
        << mode.err;
    // Over TCP/IP the device closes the connection instead; the hint is the same.
    TRunResult network = RunLinkbench(Via(TTransport::Tcp, {"--legacy", "ls"}));
    EXPECT_EQ(network.status, 1);
    EXPECT_EQ(network.err, "linkbench: Device closed the connection\n"
                           "hint: if the device is a Tessel, try again without --legacy\n");
}

TEST_F(LinkbenchTest, ADeviceInUpgradeModeIsNamedWithWhatItStillTakes)
{
    TSimOptions options;
    options.upgradeMode = true;
    StartSim(options);
    TRunResult run = RunLinkbench(Via(TTransport::Serial, {"-q", "ls"}));
    EXPECT_EQ(run.status, 1);
    // After the device's own warning, the refusal names the device and what it still takes.
    const std::string refusal =
        "linkbench: The device on " + sim_->Pty() +
        " is in upgrade mode\nhint: only a ROM upgrade can be sent to it (Tools, Upgrade "
        "remote device; linkbench upgrade FILE)\n";
    // Without this check a shorter text would make the subtraction below wrap around, as sizes are
    // unsigned, and substr would throw instead of showing the text.
    ASSERT_GE(run.err.size(), refusal.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - refusal.size()), refusal) << run.err;
}

TEST_F(LinkbenchTest, TheCalculatorOverTcpHintsAtLegacyMode)
{
    TSimOptions options;
    options.legacy = true;
    StartSim(options);
    // The mirror image of the case above: the device is in legacy mode and the command is run
    // without --legacy, so the hint points the other way.
    TRunResult run = RunLinkbench(Via(TTransport::Tcp, {"ls"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.LastErrorLine(), "hint: if the device is the older calculator, try again with --legacy")
        << run.err;
}

TEST_F(LinkbenchTest, AutoSaysWhyEachPortWasPassedOver)
{
    StartSim();
    // Another program holds the device's port.
    const auto holder = TSerialPort::Open(sim_->Pty());
    // The port has to be open here for the whole run, or the program would find the device on it.
    ASSERT_TRUE(holder);
    TRunResult run =
        RunLinkbench({"ls"}, {"LINKBENCH_PORTS_ONLY=1", "LINKBENCH_PORTS=/nonexistent/port:" + sim_->Pty()});
    EXPECT_EQ(run.status, 1);
    // The ports are reported in sorted order, and the name of the pseudo-terminal is known only at
    // run time. "/dev/pts/3" sorts before "/nonexistent/port" and fills first; a name that sorts
    // after it fills last. One of the two strings is empty, and the "; " goes with the other.
    const std::string first =
        sim_->Pty() < "/nonexistent/port" ? sim_->Pty() + ": the port is in use by another program; " : "";
    const std::string last =
        first.empty() ? "; " + sim_->Pty() + ": the port is in use by another program" : "";
    EXPECT_EQ(run.err,
              "linkbench: No device detected (" + first + "/nonexistent/port: no such port" + last +
                  ")\nhint: close the other program that holds it (another Linkbench window or "
                  "linkbench run); 'linkbench ports --probe' shows what answers on each port; -p names "
                  "one\n");
}

TEST_F(LinkbenchTest, APeerThatIsNoDeviceServerIsNamed)
{
    // A server that answers with an absurd length, as a web server's "HTTP" would read.
    StartSim();
    const TFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    // The port is left at 0, so the system picks a free one; getsockname then tells which, for the
    // -H option below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.Get(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    const std::string peer = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Serves one connection: it reads the request, answers like a web server and then keeps the
    // connection open for a second. The program therefore has to judge by the bytes it got and not
    // by a closed connection.
    std::thread server([&listener] {
        const TFd client(::accept(listener.Get(), nullptr, nullptr));
        char buffer[64];
        [[maybe_unused]] auto n = ::read(client.Get(), buffer, sizeof buffer);
        const char answer[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
        // One less than the array's size leaves out the zero at the end of the string.
        [[maybe_unused]] auto m = ::write(client.Get(), answer, sizeof answer - 1);
        ::sleep(1);
    });
    TRunResult run = RunLinkbench({"-H", peer, "ls"});
    // Joined before the listener goes out of scope, since the thread holds a reference to it.
    server.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.LastErrorLine().rfind("linkbench: not a device server at " + peer, 0), 0u) << run.err;
}

TEST_F(LinkbenchTest, KeyEscapesSendEnterAndEsc)
{
    StartSim();
    // In the program's argument this is the text a\r\e\x41, with the backslashes still in it.
    // linkbench turns the escapes into keys itself: 13 for Enter, 0x1B for Esc and 0x41, which is
    // A.
    TRunResult key = RunLinkbench(Via(TTransport::Serial, {"key", "a\\r\\e\\x41"}));
    ASSERT_EQ(key.status, 0) << key.err;
    EXPECT_EQ(sim_->Keys(), (std::vector<TSimKey>{{'a', 0}, {'\r', 0}, {0x1B, 0}, {'A', 0}}));
    // A backslash followed by a letter that has no meaning is a usage error; it is not sent as it
    // stands.
    TRunResult bad = RunLinkbench(Via(TTransport::Tcp, {"key", "\\q"}));
    EXPECT_EQ(bad.status, 2);
}

TEST_F(LinkbenchTest, PortsProbeSaysWhatAnswersWhere)
{
    StartSim();
    // A port that cannot be opened gets a row of its own with the reason and does not make the run
    // fail: the status is 0. The columns are the port, what is there, and a detail.
    TRunResult run = RunLinkbench(
        {"ports", "--probe"}, {"LINKBENCH_PORTS_ONLY=1", "LINKBENCH_PORTS=/nonexistent/port:" + sim_->Pty()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, sim_->Pty() + "\tdevice\tTessel 1.0 sim\n" +
                           "/nonexistent/port\tnone\tCannot open /nonexistent/port: no such port\n");
}

TEST_F(LinkbenchTest, BatchRunsOnOneConnectionAndStopsAtTheFirstFailure)
{
    StartSim();
    const std::string script = local_ + "/script";
    SaveStringToFile("# tidy up\nrm a.txt\n\nrm nope.txt\nmv 'DIR1\\b.bin' c.bin\n", script);
    TRunResult stopped = RunLinkbench(Via(TTransport::Tcp, {"batch", script}));
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.LastErrorLine(), "linkbench: line 4: Not found on the device: \\nope.txt");
    EXPECT_FALSE(fs::exists(root_ + "/a.txt"));
    EXPECT_TRUE(fs::exists(root_ + "/DIR1/b.bin")) << "stopped before the rename";

    SaveStringToFile("x", root_ + "/a.txt");
    // With -k the lines after the failure still run, but the failure is kept in the exit status.
    TRunResult going = RunLinkbench(Via(TTransport::Tcp, {"batch", "-k", script}));
    EXPECT_EQ(going.status, 1);
    EXPECT_TRUE(fs::exists(root_ + "/DIR1/c.bin")) << "went on past the failure";

    TRunResult input = RunLinkbench(Via(TTransport::Serial, {"batch", script + "-none"}));
    EXPECT_EQ(input.status, 1);
    const std::string bad = local_ + "/bad";
    SaveStringToFile("ls\nfrobnicate\n", bad);
    TRunResult usage = RunLinkbench(Via(TTransport::Serial, {"batch", bad}));
    // On the command line an unknown command gives 2; inside a batch it is a failed line like
    // others and gives 1. The ls before it has already run, so its output is there.
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.LastErrorLine(), "linkbench: line 2: unknown command 'frobnicate'");
    EXPECT_EQ(usage.out, "d\t0\tDIR1\n");
}

TEST_F(LinkbenchTest, BatchListsEachFolderOnceAndSeesWhatItPut)
{
    StartSim();
    SaveStringToFile("new", local_ + "/new.txt");
    const std::string script = local_ + "/script";
    SaveStringToFile("get 'DIR1\\b.bin' '" + local_ + "/one.bin'\n" + "get DIR1/b.bin '" + local_ +
                         "/two.bin'\n" + "put '" + local_ + "/new.txt' -d DIR1\n" + "get DIR1/new.txt '" +
                         local_ + "/back.txt'\n" + "ls DIR1\n",
                     script);
    for (const TTransport transport : {TTransport::Serial, TTransport::Tcp}) {
        SCOPED_TRACE(transport == TTransport::Serial ? "serial" : "TCP/IP");
        // The log grows over both rounds; from this mark on it holds the commands of this run.
        std::size_t seen = sim_->CommandLog().size();
        TRunResult run = RunLinkbench(Via(transport, {"batch", script}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(LoadFileToString(local_ + "/two.bin"), LoadFileToString(root_ + "/DIR1/b.bin"));
        EXPECT_EQ(LoadFileToString(local_ + "/back.txt"), "new");
        EXPECT_EQ(run.out, "-\t5000\tb.bin\n-\t3\tnew.txt\n");
        // A serial line lists the folder straight away; TCP/IP walks down to
        // it once. After the put the serial line lists it again, TCP/IP reads
        // the file back and keeps the listing, and nothing more.
        std::vector<std::string> sent = CommandsSince(*sim_, seen);
        // These lines tell of connections and not of commands, so they are left out of the
        // comparison.
        std::erase_if(sent, [](const std::string& line) { return line.starts_with("tcp connection"); });
        EXPECT_EQ(sent, (transport == TTransport::Serial
                             ? std::vector<std::string>{"C \\DIR1\\", "L", "G b.bin", "G b.bin",
                                                        "P new.txt 3", "C \\DIR1\\", "L", "G new.txt"}
                             : std::vector<std::string>{"C \\", "L", "C \\DIR1\\", "L", "G b.bin", "G b.bin",
                                                        "P new.txt 3", "G new.txt", "G new.txt"}));
        // Removed so that the second transport starts from the same folder: with the file already
        // there, its listing and its put would not be those of the first round.
        fs::remove(root_ + "/DIR1/new.txt");
    }
}

TEST_F(LinkbenchTest, UpgradeFromNormalModeAsksTheUserToReset)
{
    const std::string rom = local_ + "/system.rmg";
    SaveStringToFile(RandomBytes(3000, 8), rom);
    TSimOptions options;
    options.expectedImage = rom;
    options.eraseBlocks = 4;
    // With this set the simulated device is reset after the ask, as a user would do it. The test
    // after this one leaves it alone, and there the reset does not come.
    options.userResetMs = 300;
    StartSim(options);
    TRunResult unconfirmed = RunLinkbench(Via(TTransport::Serial, {"upgrade", rom}));
    EXPECT_EQ(unconfirmed.status, 2) << "no terminal to ask on, and no -y";
    // The missing confirmation is noticed before the device is touched: its log is still empty.
    EXPECT_TRUE(sim_->CommandLog().empty());

    TRunResult run = RunLinkbench(Via(TTransport::Serial, {"upgrade", "-y", rom}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Please Hold the ON Key"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Ctrl+C gives up"), std::string::npos) << run.err;
    EXPECT_TRUE(sim_->ImageMatches());
    // The device reboots on the last letter, after linkbench may have ended.
    EXPECT_TRUE(sim_->WaitFor([this] { return !sim_->UpgradeMode(); }, 10000));
}

// A device in normal mode that nobody resets: the ask to press Reset goes
// unanswered, and the command gives up before anything is erased.
TEST_F(LinkbenchTest, UpgradeFromNormalModeGivesUpWhenNobodyResetsTheDevice)
{
    const std::string rom = local_ + "/system.rmg";
    SaveStringToFile(RandomBytes(3000, 8), rom);
    StartSim();
    // The wait for the boot loader is cut to one second, so that the test does not sit through a
    // longer one. The messages below repeat that figure.
    TRunResult run = RunLinkbench(Via(TTransport::Serial, {"upgrade", "-y", "--reset-wait", "1", rom}));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Waiting up to 1 s for the device's boot loader"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\nlinkbench: No answer from the device's boot loader within 1 s; nothing was "
                           "erased\nhint: hold the device's ON key and press Reset when asked"),
              std::string::npos)
        << run.err;
    // The hint is the last line, so the reason has to be looked for in the whole text above.
    EXPECT_TRUE(run.LastErrorLine().starts_with("hint: ")) << run.err;
    // The device heard the ask's two letters and nothing after them; a
    // listing after the run has them all arrived.
    EXPECT_EQ(RunLinkbench(Via(TTransport::Serial, {"ls"})).status, 0);
    EXPECT_FALSE(sim_->UpgradeMode());
    const std::vector<std::string> log = sim_->CommandLog();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("boot") || line.starts_with("E");
    })) << testing::PrintToString(log);
}

// Every kind of local target, for each command that writes one: only a
// regular file or a free path is ever replaced, and that by rename.
TEST_F(LinkbenchTest, TargetsAreWrittenAsWhatTheyAre)
{
    StartSim();
    const std::string fileContent = "hello\n";
    const std::string compressed = local_ + "/raw.bin";
    SaveStringToFile(std::string(3000, 'r'), compressed);
    // One command that writes a local file. The same targets are tried with each, by adding the
    // target as the last argument.
    struct TCommand {
        const char* label;
        std::vector<std::string> args; // the target goes last
        // A plain function pointer will do because the lambdas below capture nothing. Only the get
        // has known bytes; a screenshot is told by its first two letters, and compressed output
        // just has to be there.
        bool (*check)(const std::string& bytes);
    };
    const TCommand commands[] = {
        {"get", {"get", "a.txt"}, [](const std::string& b) { return b == "hello\n"; }},
        {"screenshot", {"screenshot"}, [](const std::string& b) { return b.substr(0, 2) == "BM"; }},
        {"compress", {"compress", compressed}, [](const std::string& b) { return !b.empty(); }},
    };
    for (const TCommand& command : commands) {
        SCOPED_TRACE(command.label);
        const std::string dir = local_ + "/" + command.label;
        fs::create_directories(dir + "/folder");
        SaveStringToFile("old", dir + "/regular");
        SaveStringToFile("old", dir + "/pointed");
        // The link is relative and resolved from its own folder, so it leads to the file pointed
        // beside it.
        fs::create_symlink("pointed", dir + "/link");
        ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);

        auto run = [&](const std::string& target) {
            std::vector<std::string> args = command.args;
            args.push_back(target);
            return RunLinkbench(Via(TTransport::Serial, args));
        };
        TRunResult missing = run(dir + "/missing");
        EXPECT_EQ(missing.status, 0) << missing.err;
        EXPECT_TRUE(command.check(LoadFileToString(dir + "/missing")));

        TRunResult regular = run(dir + "/regular");
        EXPECT_EQ(regular.status, 0) << regular.err;
        EXPECT_TRUE(command.check(LoadFileToString(dir + "/regular")));

        TRunResult link = run(dir + "/link");
        EXPECT_EQ(link.status, 0) << link.err;
        EXPECT_TRUE(fs::is_symlink(dir + "/link")) << "the link stays a link";
        EXPECT_TRUE(command.check(LoadFileToString(dir + "/pointed"))) << "written through";

        std::string fromFifo;
        // Opening a pipe for reading blocks until someone opens it for writing, and the other way
        // round, so the reader needs a thread of its own. fromFifo may be read only after the
        // join.
        std::thread reader([&] { fromFifo = LoadFileToString(dir + "/fifo"); });
        TRunResult fifo = run(dir + "/fifo");
        reader.join();
        EXPECT_EQ(fifo.status, 0) << fifo.err;
        EXPECT_TRUE(fs::is_fifo(dir + "/fifo")) << "still a pipe";
        EXPECT_TRUE(command.check(fromFifo));

        TRunResult device = run("/dev/null");
        EXPECT_EQ(device.status, 0) << device.err;
        // Had the copy been put in place by a rename, /dev/null would now be a regular file.
        EXPECT_TRUE(fs::is_character_file("/dev/null"));

        // A single - stands for standard output: the content itself arrives in the captured text,
        // with nothing mixed into it.
        TRunResult out = run("-");
        EXPECT_EQ(out.status, 0) << out.err;
        EXPECT_TRUE(command.check(out.out));
        TRunResult stdoutLink = run("/dev/stdout");
        EXPECT_EQ(stdoutLink.status, 0) << stdoutLink.err;
        EXPECT_TRUE(command.check(stdoutLink.out)) << "written into the pipe, not over /dev/stdout";

        // A folder receives a copy under its own name; the stream is no file's.
        TRunResult folder = run(dir + "/folder");
        // label is a char pointer, and the std::string makes this a comparison of text and not of
        // addresses. compress has no name of its own to use inside a folder, so it is refused and
        // the folder stays empty.
        const bool intoFolder = command.label != std::string("compress");
        EXPECT_EQ(folder.status, intoFolder ? 0 : 1) << folder.err;
        EXPECT_EQ(Names(dir + "/folder").size(), intoFolder ? 1u : 0u);
        // Nothing but what was named: no temporary file anywhere.
        std::vector<std::string> names = Names(dir);
        EXPECT_EQ(names,
                  (std::vector<std::string>{"fifo", "folder", "link", "missing", "pointed", "regular"}));
        fs::remove_all(dir + "/folder");
    }
}

// At the line's pace a 64 KiB copy takes seconds; its first blocks reach
// standard output while the device still sends the rest.
TEST_F(LinkbenchTest, AGetToStandardOutputWritesBytesAsTheyArrive)
{
    TSimOptions options;
    options.paceSerial = true;
    StartSim(options);
    const std::string content = RandomBytes(64 * 1024, 4);
    SaveStringToFile(content, root_ + "/song.bin");
    TLinkbenchProcess get(Via(TTransport::Serial, {"-q", "get", "\\song.bin", "-"}));
    // 1024 bytes are one block of the 64. The wait ends as soon as the first of them is through,
    // seconds before the copy could be complete.
    ASSERT_TRUE(get.WaitForOutput(1024, 60000)) << get.Output().size();
    // The log is taken right after the first block came. The line "G sent" would be in it if the
    // device had already finished with the file.
    const std::vector<std::string> log = sim_->CommandLog();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("G sent");
    })) << "the device is still sending";
    // How much has arrived by now varies, so what is there is compared with a piece of the same
    // length from the start of the file.
    EXPECT_EQ(get.Output(), content.substr(0, get.Output().size()));
    const TRunResult result = get.Wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == content) << result.out.size();
}

TEST_F(LinkbenchTest, StandardInputGoesUpUnderTheNameGiven)
{
    StartSim();
    // A shell is used to get a real pipe on standard input. It returns the status of the pipe's
    // last command, which is linkbench, and WEXITSTATUS takes that out of what system() gives.
    // --as supplies the file name that a stream does not have.
    const int status = std::system(("printf 'from a pipe' | '" + std::string(LINKBENCH_BINARY) + "' -H " +
                                    sim_->Tcp() + " put - --as piped.txt -d DIR1")
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LoadFileToString(root_ + "/DIR1/piped.txt"), "from a pipe");
}

TEST_F(LinkbenchTest, WildcardsAndFoldersCopyATreeWithHostileNames)
{
    fs::create_directories(root_ + "/TREE/SUB/DEEP");
    fs::create_directories(root_ + "/TREE/-rf");
    // The names hold what tends to go wrong: a folder that looks like an option, spaces, wildcard
    // characters, letters outside ASCII, and a backslash, which the device takes as its separator.
    const std::pair<std::string, std::string> files[] = {
        {"TREE/one.txt", "1"},
        {"TREE/two.txt", "22"},
        {"TREE/three.bin", "333"},
        {"TREE/with space.txt", "4"},
        {"TREE/\xC3\xA9t\xC3\xA9.txt", "5"},
        {"TREE/star*q?.txt", "6"},
        {"TREE/SUB/inner.txt", "7"},
        {"TREE/SUB/DEEP/deepest", "8"},
        {"TREE/-rf/dash", "9"},
        {"TREE/back\\slash.txt", "10"},
    };
    for (const auto& [name, content] : files)
        SaveStringToFile(content, root_ + "/" + name);
    StartSim();

    const std::string some = local_ + "/some/";
    // *.txt matches six names, of which five can be stored here, and t?ree.bin matches three.bin.
    // The run goes on past the name it must skip and fails at the end.
    TRunResult pattern = RunLinkbench(Via(TTransport::Tcp, {"get", "TREE/*.txt", "TREE/t?ree.bin", some}));
    EXPECT_EQ(pattern.status, 1) << "the name with a backslash has no local form";
    EXPECT_NE(pattern.err.find("skipped \\TREE\\back\\slash.txt"), std::string::npos) << pattern.err;
    EXPECT_EQ(Names(some), (std::vector<std::string>{"one.txt", "star*q?.txt", "three.bin", "two.txt",
                                                     "with space.txt", "\xC3\xA9t\xC3\xA9.txt"}));
    EXPECT_EQ(LoadFileToString(some + "two.txt"), "22");

    // A pattern that matches nothing is an error that names the pattern, not a copy of no files
    // that succeeds.
    TRunResult none = RunLinkbench(Via(TTransport::Tcp, {"get", "TREE/*.none", some}));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.LastErrorLine(), "linkbench: Nothing on the device matches \\TREE\\*.none");

    const std::string copy = local_ + "/copy";
    fs::create_directories(copy);
    TRunResult tree = RunLinkbench(Via(TTransport::Serial, {"get", "-r", "TREE", copy}));
    // The status is 1 for the same skipped name as before; the checks below show that the rest of
    // the tree was copied all the same.
    EXPECT_EQ(tree.status, 1) << tree.err;
    EXPECT_EQ(LoadFileToString(copy + "/TREE/SUB/DEEP/deepest"), "8");
    EXPECT_EQ(LoadFileToString(copy + "/TREE/-rf/dash"), "9");
    EXPECT_EQ(LoadFileToString(copy + "/TREE/star*q?.txt"), "6");
    EXPECT_FALSE(fs::exists(copy + "/TREE/back")) << "no folder made from a device name";
    // Without -r a folder named outright is refused.
    TRunResult folder = RunLinkbench(Via(TTransport::Serial, {"get", "TREE/SUB", copy}));
    EXPECT_EQ(folder.status, 1);
}

TEST_F(LinkbenchTest, APatternCopiesTheFilesAndNamesTheFoldersItPassedOver)
{
    fs::create_directories(root_ + "/DIR2");
    StartSim();
    for (const TTransport transport : {TTransport::Serial, TTransport::Tcp}) {
        const std::string into = local_ + (transport == TTransport::Serial ? "/serial/" : "/tcp/");
        // The star matches a.txt and both folders. The file is copied, each folder gets a line,
        // and nothing else is written to stderr.
        TRunResult pattern = RunLinkbench(Via(transport, {"get", "*", into}));
        EXPECT_EQ(pattern.status, 1) << "as cp without -r: the folders make the run fail at the end";
        EXPECT_EQ(pattern.err, "linkbench: skipped \\DIR1: a folder (-r copies folders)\n"
                               "linkbench: skipped \\DIR2: a folder (-r copies folders)\n");
        EXPECT_EQ(Names(into), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(LoadFileToString(into + "a.txt"), "hello\n");
    }

    // A folder named as such is still refused before anything is copied.
    const std::string named = local_ + "/named/";
    // a.txt comes first and could be copied, yet it is not: unlike a folder that a pattern happens
    // to match, one that is named stops the run at the start.
    TRunResult folder = RunLinkbench(Via(TTransport::Tcp, {"get", "a.txt", "DIR1", named}));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("Is a directory: \\DIR1"), std::string::npos) << folder.err;
    EXPECT_FALSE(fs::exists(named + "a.txt"));
}

TEST_F(LinkbenchTest, NoClobberSkipsWhatIsThereAndSaysSo)
{
    StartSim();
    SaveStringToFile("mine", local_ + "/a.txt");
    TRunResult get = RunLinkbench(Via(TTransport::Tcp, {"get", "-n", "a.txt", "DIR1/b.bin", local_}));
    // A file skipped because of -n is what the user asked for, so the status is 0 and the skip is
    // merely told.
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(LoadFileToString(local_ + "/a.txt"), "mine");
    EXPECT_EQ(LoadFileToString(local_ + "/b.bin").size(), 5000u);
    EXPECT_NE(get.err.find("skipped \\a.txt"), std::string::npos) << get.err;

    // The local a.txt holds "mine" and the device's one "hello\n", so the check below can tell
    // whether the device's file was replaced.
    TRunResult put = RunLinkbench(Via(TTransport::Tcp, {"put", "-n", local_ + "/a.txt"}));
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(LoadFileToString(root_ + "/a.txt"), "hello\n");
    EXPECT_NE(put.err.find("skipped \\a.txt: already on the device"), std::string::npos) << put.err;
}

TEST_F(LinkbenchTest, RmGoesOnPastAMissingNameAndFailsAtTheEnd)
{
    StartSim();
    SaveStringToFile("x", root_ + "/c.txt");
    // The missing name stands between two that exist: both are deleted, and the one failure still
    // decides the status.
    TRunResult rm = RunLinkbench(Via(TTransport::Tcp, {"rm", "a.txt", "nope.txt", "DIR1/b.bin"}));
    EXPECT_EQ(rm.status, 1);
    EXPECT_EQ(rm.err, "linkbench: Not found on the device: \\nope.txt\n");
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"DIR1", "c.txt"}));
    EXPECT_TRUE(Names(root_ + "/DIR1").empty());

    // -f makes a missing name no failure, so the status is 0. The pattern c.* is matched against
    // the device's files and finds c.txt.
    TRunResult forced = RunLinkbench(Via(TTransport::Serial, {"rm", "-f", "nope.txt", "c.*"}));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Names(root_), std::vector<std::string>{"DIR1"});
}

TEST_F(LinkbenchTest, TcpCommandsConfirmWhatTheDeviceDid)
{
    StartSim();
    SaveStringToFile("content", local_ + "/up.bin");
    // The device takes the put but does not store it. TCP/IP brings no answer to a put, so the
    // loss comes to light when the file is read back.
    sim_->Faults().dropPut = 1;
    TRunResult dropped = RunLinkbench(Via(TTransport::Tcp, {"put", local_ + "/up.bin"}));
    EXPECT_EQ(dropped.status, 1);
    EXPECT_EQ(dropped.LastErrorLine(), "linkbench: Not confirmed as stored on the device: \\up.bin, since "
                                       "reading it back failed: Error (Device closed the connection)");

    sim_->Faults().hangUp = 1;
    TRunResult hungUp = RunLinkbench(Via(TTransport::Tcp, {"put", local_ + "/up.bin"}));
    EXPECT_EQ(hungUp.status, 1);
    // Seen after the command, or by the read-back after it.
    const std::string hungUpLine = hungUp.LastErrorLine();
    EXPECT_TRUE(hungUpLine.starts_with("linkbench: Device closed the connection") ||
                hungUpLine.starts_with("linkbench: Not confirmed as stored on the device: \\up.bin, since "
                                       "reading it back failed: "))
        << hungUp.err;
    EXPECT_FALSE(fs::exists(root_ + "/up.bin"));

    // Armed again for each command: the put at the end arms nothing and succeeds, so one use
    // clears the fault.
    sim_->Faults().hangUp = 1;
    TRunResult rm = RunLinkbench(Via(TTransport::Tcp, {"rm", "a.txt"}));
    EXPECT_EQ(rm.status, 1);
    EXPECT_EQ(rm.LastErrorLine().rfind("linkbench: Device closed the connection", 0), 0u) << rm.err;
    sim_->Faults().hangUp = 1;
    TRunResult mv = RunLinkbench(Via(TTransport::Tcp, {"mv", "a.txt", "b.txt"}));
    EXPECT_EQ(mv.status, 1);
    // a.txt still has its old name, so neither the delete nor the rename was reported as failed
    // after having been carried out.
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"DIR1", "a.txt"}));

    // The same put as the first one, now without a fault: it shows that the failures above came
    // from the faults and not from the command.
    TRunResult good = RunLinkbench(Via(TTransport::Tcp, {"put", local_ + "/up.bin"}));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(LoadFileToString(root_ + "/up.bin"), "content");
}
