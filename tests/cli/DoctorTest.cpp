// linkbench doctor as a user runs it, against the simulated device on a line
// paced at 115200 baud: the figures it prints and the cause it names.

#include "tests/support/SimulatedDevice.h"
#include "tests/cli/LinkbenchProcess.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The value of the row that begins with what, as doctor prints it.
std::string Row(const std::string& out, const std::string& what)
{
    const std::size_t at = out.find(what + " ");
    if (at == std::string::npos || (at > 0 && out[at - 1] != '\n'))
        return {};
    const std::size_t value = out.find_first_not_of(' ', at + what.size());
    return out.substr(value, out.find('\n', value) - value);
}

class DoctorTest : public ::testing::Test {
protected:
    DoctorTest()
    {
        root_ = ::testing::TempDir() + "linkbench-doctor-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
        TSimOptions options;
        options.paceSerial = true;
        sim_ = std::make_unique<TSimulatedDevice>(root_, options);
    }
    ~DoctorTest() override
    {
        sim_.reset();
        fs::remove_all(root_);
    }

    std::string root_;
    std::unique_ptr<TSimulatedDevice> sim_;
};

TEST_F(DoctorTest, ALineWhoseDeviceAcknowledgesLateReadsAsTheTurnaround)
{
    struct TCase {
        int lateAckMs;
        double low, high; // the share of the bound it must print
        const char* cause;
    };
    for (const TCase c : {TCase{8, 89, 95, "the turnaround: "}, TCase{0, 95, 100.01, "none: "}}) {
        sim_->Faults().lateAckMs = c.lateAckMs;
        const TRunResult run = RunLinkbench({"doctor", sim_->Pty()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string copy = Row(run.out, "copy");
        ASSERT_FALSE(copy.empty()) << run.out;
        const double share = std::strtod(copy.c_str(), nullptr);
        EXPECT_GE(share, c.low) << run.out;
        EXPECT_LE(share, c.high) << run.out;
        EXPECT_NE(copy.find("% of the stop-and-wait bound at 115200 baud"), std::string::npos) << run.out;
        EXPECT_EQ(Row(run.out, "cause").rfind(c.cause, 0), 0u) << run.out;
        EXPECT_NE(Row(run.out, "turnaround"), "") << run.out;
        EXPECT_EQ(Row(run.out, "low latency"), "not available on this port") << run.out;
        // The scratch file is gone again.
        EXPECT_TRUE(fs::is_empty(root_)) << run.out;
    }
}

TEST_F(DoctorTest, RefusesTcpAndASecondPort)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-H", sim_->Tcp(), "doctor"},
          std::vector<std::string>{"-p", sim_->Pty(), "doctor", "/dev/x"}}) {
        const TRunResult run = RunLinkbench(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(fs::is_empty(root_));
}

} // namespace
