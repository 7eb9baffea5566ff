// Several linkbench runs on one device at once, through the user's agent (the
// first run starts it), against the simulated device: a listing gets in while
// a copy runs, a delete acts where it was asked while another run lists
// elsewhere, and a run or the agent killed midway leaves nothing partial.

#include "platform/Clock.h"
#include "platform/Utils.h"
#include "tests/cli/LinkbenchProcess.h"
#include "tests/support/HangingAddress.h"
#include "tests/support/Pattern.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SimulatedDevice.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TNames = std::vector<std::string>;

// Each test gets a runtime folder of its own, so the agent its runs start is shared among them but
// not with other tests. The destructor's body runs before the members are destroyed, so the agent
// is stopped while the simulated device and the folders still exist.
class SharedDeviceTest : public ::testing::Test {
protected:
    SharedDeviceTest()
    {
        ::chmod((runtime_ / "").c_str(), 0700);
        // Both folders are there before the simulator starts, so a test only has to add files.
        fs::create_directories(device_ / "MANY");
        fs::create_directories(device_ / "PICS");
    }
    ~SharedDeviceTest() override
    {
        // The agent the runs started ends with the test.
        const TRunResult stopped = RunLinkbench({"agent", "--stop"}, Environment());
        // The stop has to succeed in every test, including those that killed an agent or a run, so
        // each test must leave an agent that can still be stopped.
        EXPECT_EQ(stopped.status, 0) << stopped.err;
    }

    // Tests write their device files first and then call this. Those that need a copy still under
    // way when another run arrives pass true; the others don't depend on how long a transfer
    // takes.
    void StartSim(bool paced)
    {
        TSimOptions options;
        options.paceSerial = paced;
        sim_ = std::make_unique<TSimulatedDevice>(device_ / "", options);
    }

    // Every run here uses the agent, in a runtime folder of the test's own.
    std::vector<std::string> Environment() const
    {
        return {"LINKBENCH_AGENT=on", "XDG_RUNTIME_DIR=" + runtime_ / ""};
    }
    // Puts the option for the line and the simulator's address on it in front of the command, so
    // {"ls"} on the serial line becomes -p, address, ls. It needs StartSim to have run, since it
    // asks sim_ for the address.
    std::vector<std::string> Via(TTransport line, std::vector<std::string> args) const
    {
        args.insert(args.begin(), {line == TTransport::Serial ? "-p" : "-H", sim_->Where(line)});
        return args;
    }
    // Blocks until the run has ended, while Start returns with the run still going, so that a test
    // can act beside it.
    TRunResult Run(TTransport line, const std::vector<std::string>& args) const
    {
        return RunLinkbench(Via(line, args), Environment());
    }
    std::unique_ptr<TLinkbenchProcess> Start(TTransport line, const std::vector<std::string>& args) const
    {
        return std::make_unique<TLinkbenchProcess>(Via(line, args), Environment());
    }
    // Once the device has been asked for count files since the last look.
    bool AwaitGets(std::size_t count)
    {
        return sim_->WaitFor(
            [&] {
                // The log is held in a local, so both iterators below belong to the same list even
                // if the device logs more meanwhile.
                const TNames log = sim_->CommandLog();
                return static_cast<std::size_t>(std::count_if(
                           log.begin() + static_cast<long>(seen_), log.end(), [](const std::string& l) {
                               // Lines beginning "G sent" don't count: a log with one other "G "
                               // line and one "G sent" line gives 1. A test file whose name starts
                               // with "sent" would therefore be missed.
                               return l.starts_with("G ") && !l.starts_with("G sent");
                           })) >= count;
            },
            30000);
    }
    // The pid file must exist already, so call this only once a run has reached the agent. Text
    // that is no number makes std::stol throw, which fails the test.
    pid_t AgentPid() const
    {
        return static_cast<pid_t>(std::stol(LoadFileToString(runtime_ / "linkbench/agent.pid")));
    }

    TScratchFolder runtime_, device_, local_;
    std::unique_ptr<TSimulatedDevice> sim_;
    std::size_t seen_ = 0;
};

TEST_F(SharedDeviceTest, WithACopyRunningOnASerialLineAListingGetsInAndTheCopyArrivesWhole)
{
    for (int i = 1; i <= 4; ++i)
        SaveStringToFile(Pattern(20000, i), device_ / ("MANY/f" + std::to_string(i) + ".bin"));
    StartSim(true);
    auto copy = Start(TTransport::Serial, {"get", "\\MANY\\f*", local_ / ""});
    // Without this wait the listing could reach the agent first, and the waiting notice expected
    // below would not appear.
    ASSERT_TRUE(AwaitGets(1));
    const TRunResult listing = Run(TTransport::Serial, {"ls", "\\MANY"});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("f4.bin"), std::string::npos) << listing.out;
    // The notice belongs on stderr, so the listing on stdout stays clean for whoever reads it.
    EXPECT_NE(listing.err.find("linkbench: waiting: the device is copying for linkbench"), std::string::npos)
        << listing.err;
    const TRunResult copied = copy->Wait();
    EXPECT_EQ(copied.status, 0) << copied.err;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        // Compared inside EXPECT_TRUE, so a mismatch names the file instead of printing 20000
        // bytes.
        EXPECT_TRUE(LoadFileToString(local_ / name) == Pattern(20000, i)) << name;
    }
}

TEST_F(SharedDeviceTest, RunsStartedTogetherShareTheOneAgentOneOfThemStarts)
{
    SaveStringToFile("x", device_ / "MANY/a.txt");
    StartSim(false);
    std::vector<std::unique_ptr<TLinkbenchProcess>> runs;
    // All four are started before any is waited for, alternating serial (0 and 2) and TCP (1 and
    // 3), so they compete to start the agent.
    for (int i = 0; i < 4; ++i)
        runs.push_back(Start(i % 2 ? TTransport::Tcp : TTransport::Serial, {"ls", "\\MANY"}));
    for (auto& run : runs) {
        const TRunResult listed = run->Wait();
        EXPECT_EQ(listed.status, 0) << listed.err;
        // The whole output is compared, so output mixed in from another run would show. The 1 is
        // the length of the file's content, "x".
        EXPECT_EQ(listed.out, "-\t1\ta.txt\n");
    }
}

TEST_F(SharedDeviceTest, ADeleteOverTcpActsInItsFolderWhileAnotherRunListsAnother)
{
    constexpr int kFiles = 6;
    // Both folders hold the same names, because the delete command in the log carries only a name,
    // as in "D f1". A delete sent while the device stood in the other run's folder would remove
    // the file from PICS, and the checks at the end would see it.
    for (int i = 1; i <= kFiles; ++i)
        for (const char* folder : {"MANY", "PICS"})
            SaveStringToFile(folder, device_ / (std::string(folder) + "/f" + std::to_string(i)));
    StartSim(false);
    auto remove = Start(TTransport::Tcp, {"rm", "\\MANY\\f*"});
    ASSERT_TRUE(sim_->WaitFor(
        [&] {
            const TNames log = sim_->CommandLog();
            return std::find(log.begin(), log.end(), "D f1") != log.end();
        },
        30000));
    for (int i = 0; i < 4; ++i) {
        const TRunResult listing = Run(TTransport::Tcp, {"ls", "\\PICS"});
        EXPECT_EQ(listing.status, 0) << listing.err;
    }
    const TRunResult removed = remove->Wait();
    EXPECT_EQ(removed.status, 0) << removed.err;
    for (int i = 1; i <= kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        EXPECT_FALSE(fs::exists(device_ / ("MANY/" + name))) << name;
        EXPECT_TRUE(fs::exists(device_ / ("PICS/" + name))) << name;
    }
    // The listings came between the deletes, not after them all.
    const TNames log = sim_->CommandLog();
    // Searching backwards gives a reverse iterator, and log.rend() minus it is the entry's index
    // plus one. With "D f6" at index 20 of 30 entries that is 21, so the first change to PICS must
    // have an index below 21. If "D f6" is missing the difference is 0 and the check fails.
    const auto lastDelete = std::find(log.rbegin(), log.rend(), "D f" + std::to_string(kFiles));
    const auto firstPics = std::find(log.begin(), log.end(), "C \\PICS\\");
    ASSERT_NE(firstPics, log.end());
    EXPECT_LT(firstPics - log.begin(), log.rend() - lastDelete);
}

TEST_F(SharedDeviceTest, ARunKilledMidCopyLeavesNoPartialFileAndTheNextRunGoesOn)
{
    SaveStringToFile(Pattern(60000, 7), device_ / "MANY/big.bin");
    StartSim(true);
    auto copy = Start(TTransport::Serial, {"get", "\\MANY\\big.bin", local_ / ""});
    // The copy's temporary file is there, partly written.
    ASSERT_TRUE(sim_->WaitFor([&] { return !local_.Names().empty(); }, 30000));
    // Started before the kill, so it is a run already waiting that has to get the device once the
    // copy is gone.
    auto listing = Start(TTransport::Serial, {"ls", "\\MANY"});
    Sleep(500); // the listing waits for its turn
    // SIGKILL can't be caught, so the run has no chance to remove its temporary file itself.
    copy->Signal(SIGKILL);
    const TRunResult killed = copy->Wait();
    EXPECT_NE(killed.status, 0);
    const TRunResult listed = listing->Wait();
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("big.bin"), std::string::npos) << listed.out;
    // Looked at only after the listing has finished, by which time the killed copy has given up
    // its turn.
    EXPECT_TRUE(local_.Names().empty()) << ::testing::PrintToString(local_.Names());
}

TEST_F(SharedDeviceTest, CtrlCEndsARunThatWaitsForItsTurnAndTheCopyGoesOn)
{
    SaveStringToFile(Pattern(60000, 8), device_ / "MANY/big.bin");
    StartSim(true);
    auto copy = Start(TTransport::Serial, {"get", "\\MANY\\big.bin", local_ / ""});
    ASSERT_TRUE(sim_->WaitFor([&] { return !local_.Names().empty(); }, 30000));
    auto listing = Start(TTransport::Serial, {"ls", "\\MANY"});
    // Waiting for the notice, not for a fixed time, makes sure the interrupt hits a run that is
    // queued and not one still starting or already listing.
    ASSERT_TRUE(listing->WaitForError("linkbench: waiting: the device is copying for linkbench", 30000));
    listing->Interrupt();
    const TRunResult interrupted = listing->Wait(5000);
    // 130 is the shell's convention for an end by Ctrl+C: 128 plus SIGINT, which is 2.
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    EXPECT_EQ(interrupted.LastErrorLine(), "linkbench: interrupted");
    EXPECT_EQ(interrupted.out, "");
    const TRunResult copied = copy->Wait();
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_TRUE(LoadFileToString(local_ / "big.bin") == Pattern(60000, 8));
}

TEST_F(SharedDeviceTest, TheAgentKilledMidCopyEndsTheRunInOneLineOrNotAtAllAndTheNextRunStartsAnother)
{
    for (int i = 1; i <= 3; ++i)
        SaveStringToFile(Pattern(20000, i), device_ / ("MANY/f" + std::to_string(i) + ".bin"));
    StartSim(true);
    auto copy = Start(TTransport::Serial, {"get", "\\MANY\\f*", local_ / ""});
    ASSERT_TRUE(AwaitGets(1));
    const pid_t agent = AgentPid();
    ASSERT_EQ(::kill(agent, SIGKILL), 0);
    const TRunResult copied = copy->Wait();
    // Either outcome passes, so the test's output records which one this run took.
    std::cout << "the copy " << (copied.status == 0 ? "completed" : "ended: " + copied.LastErrorLine())
              << std::endl;
    if (copied.status == 0) {
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(LoadFileToString(local_ / ("f" + std::to_string(i) + ".bin")) == Pattern(20000, i))
                << i;
    } else {
        EXPECT_EQ(copied.LastErrorLine(),
                  "linkbench: The Linkbench agent has ended; the next command starts it again")
            << copied.err;
        for (const std::string& name : local_.Names()) {
            // The digit in the name selects the pattern: "f2.bin" gives 2. Every file left behind
            // is compared, so a truncated or temporary one fails here.
            const int i = name[1] - '0';
            EXPECT_TRUE(LoadFileToString(local_ / name) == Pattern(20000, i)) << name << " is whole";
        }
    }
    const TRunResult listing = Run(TTransport::Serial, {"ls", "\\MANY"});
    EXPECT_EQ(listing.status, 0) << listing.err;
    // The pid file must now name another process, which shows that the listing was served by a
    // newly started agent.
    EXPECT_NE(AgentPid(), agent) << "a new agent";
}

TEST_F(SharedDeviceTest, TheAgentARunStartsIsOutOfReachOfACtrlCToTheRun)
{
    // The run waits for a connect that hangs, served by the agent it started.
    const THangingAddress hanging;
    // No simulator runs in this test, so Via can't be used and the address is given directly.
    TLinkbenchProcess listing({"-H", hanging.Address(), "ls"}, Environment(), "", false, true);
    const std::string pidFile = runtime_ / "linkbench/agent.pid";
    // Polls every 20 ms, up to 500 times, so it gives up after roughly 10 seconds.
    for (int waited = 0; waited < 10000 && !fs::exists(pidFile); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(pidFile)) << "the run started no agent";
    const pid_t agent = AgentPid();

    // A terminal's Ctrl+C goes to the run's whole process group.
    listing.SignalGroup(SIGINT);
    const TRunResult ended = listing.Wait();
    EXPECT_NE(ended.status, 0) << "the run is interrupted";
    // Signal 0 delivers nothing; kill only reports whether the process exists.
    EXPECT_EQ(::kill(agent, 0), 0) << "the agent ended with the run";
    EXPECT_NE(::getsid(agent), ::getsid(0)) << "the agent is in the terminal's session";

    // Nothing of the run's reaches it: no signal blocked, no terminal.
    const std::string status = LoadFileToString("/proc/" + std::to_string(agent) + "/status");
    // The mask of blocked signals is inherited through fork and exec, so an agent that didn't
    // clear it would keep whatever its starter had blocked. All zeros means none is.
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    for (const int fd : {0, 1, 2})
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(agent) + "/fd/" + std::to_string(fd)),
                  "/dev/null")
            << fd;
    const TRunResult asked = RunLinkbench({"agent", "--status"}, Environment());
    EXPECT_EQ(asked.status, 0) << asked.err;
}

TEST_F(SharedDeviceTest, AProgramOnItsOwnBesideTheAgentIsToldTheAgentHoldsThePort)
{
    SaveStringToFile(Pattern(40000, 1), device_ / "MANY/f1.bin");
    StartSim(true);
    auto copy = Start(TTransport::Serial, {"get", "\\MANY\\f1.bin", local_ / ""});
    ASSERT_TRUE(AwaitGets(1));
    // The agent is off for this run, but it gets the same runtime folder, where the pid named in
    // the expected message is kept.
    const TRunResult alone =
        RunLinkbench({"-p", sim_->Pty(), "ls"}, {"LINKBENCH_AGENT=off", "XDG_RUNTIME_DIR=" + runtime_ / ""});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("linkbench: Cannot open " + sim_->Pty() +
                             ": the port is held by the Linkbench agent (pid " + std::to_string(AgentPid()) +
                             ")\nhint: run this program without LINKBENCH_AGENT=off"),
              std::string::npos)
        << alone.err;
    // The refused open must not have disturbed the copy that holds the port.
    const TRunResult copied = copy->Wait();
    EXPECT_EQ(copied.status, 0) << copied.err;
}

} // namespace
