// Answers against the line's pace, through linkbench as a user runs it: a
// line that trickles noise as the answer ends the command within seconds, a
// TCP/IP answer that trickles after its length ends it too, and a device that
// answers at 115200 baud is never cut off, even with the largest answer the
// program takes.

#include "tests/support/SimulatedDevice.h"
#include "tests/cli/LinkbenchProcess.h"
#include "platform/Clock.h"
#include "platform/Utils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A trickle of one byte every 0.1 s that never ends: the drain after the
// refused answer gives up after 10 s, so the whole run takes some 12 s.
constexpr std::int64_t kTrickleEndsWithinMs = 15000;
// Over TCP/IP 1000 bytes announced and one sent every 2 s, each well within
// the bound on silence: the answer has some 5 s once its length is in.
constexpr std::int64_t kTcpTrickleEndsWithinMs = 20000;

class TricklingLineTest : public ::testing::Test {
protected:
    TricklingLineTest()
    {
        root_ = ::testing::TempDir() + "linkbench-trickle-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~TricklingLineTest() override
    {
        sim_.reset();
        fs::remove_all(root_);
    }

    void StartSim(TSimOptions options = {})
    {
        sim_ = std::make_unique<TSimulatedDevice>(root_, std::move(options));
    }

    std::string root_;
    std::unique_ptr<TSimulatedDevice> sim_;
};

TEST_F(TricklingLineTest, NoiseTrickledAsTheAnswerEndsTheCommandWithinSeconds)
{
    struct TCase {
        const char* command;
        int answer; // the trickling answer, counted from the version probe's
    };
    for (const TCase c : {TCase{"version", 1}, TCase{"ls", 2}}) {
        StartSim();
        sim_->Faults().trickleAnswerAt = c.answer;
        const std::int64_t start = GetTickCount();
        const TRunResult run = RunLinkbench({"-q", "-p", sim_->Pty(), c.command});
        const std::int64_t tookMs = GetTickCount() - start;
        EXPECT_EQ(run.status, 1) << c.command << ": " << run.err;
        EXPECT_LT(tookMs, kTrickleEndsWithinMs) << c.command;
        EXPECT_EQ(run.out, "") << c.command;
        // One line that says what went wrong, and at most a hint after it;
        // never that nothing answered, since the line was anything but quiet.
        ASSERT_FALSE(run.err.empty()) << c.command;
        const std::string cause = run.err.substr(0, run.err.find('\n'));
        const std::string rest = run.err.substr(cause.size() + 1);
        EXPECT_EQ(cause.rfind("linkbench: ", 0), 0u) << c.command << ": " << run.err;
        EXPECT_TRUE(rest.empty() || (rest.rfind("hint: ", 0) == 0 && rest.find('\n') == rest.size() - 1))
            << c.command << ": " << run.err;
        EXPECT_EQ(cause.find("No device answered"), std::string::npos) << c.command << ": " << run.err;
        sim_.reset();
    }
}

TEST_F(TricklingLineTest, ATcpAnswerThatTricklesAfterItsLengthEndsTheCommand)
{
    StartSim();
    const std::string address = sim_->Tcp();
    sim_->Faults().trickleAnswerAt = 1; // the listing
    const std::int64_t start = GetTickCount();
    const TRunResult run = RunLinkbench({"-q", "-H", address, "ls"});
    const std::int64_t tookMs = GetTickCount() - start;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_LT(tookMs, kTcpTrickleEndsWithinMs);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("linkbench: The device sends too slowly: ", 0), 0u) << run.err;
}

TEST_F(TricklingLineTest, APacedDeviceAnswersTheLargestListingInFull)
{
    // 40 records of 6 + 244 bytes: 10000 bytes, the most an answer may hold.
    std::vector<std::string> names;
    for (int k = 0; k < 40; ++k) {
        std::string name = std::to_string(100 + k) + std::string(241, 'x');
        SaveStringToFile("", root_ + "/" + name);
        names.push_back(name);
    }
    TSimOptions paced;
    paced.paceSerial = true;
    StartSim(paced);
    const TRunResult run = RunLinkbench({"-q", "-p", sim_->Pty(), "ls"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& name : names)
        EXPECT_NE(run.out.find(name), std::string::npos) << name;
}

} // namespace
