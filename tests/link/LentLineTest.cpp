// A connection on a line another owner lends it (the user's agent): the port
// or socket comes from the source, copies go both ways on it as on a line of
// the connection's own, and every close is told, broken when the line closed
// out of step.

#include "link/XModemServer.h"

#include "platform/Utils.h"
#include "tests/support/Pattern.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SharedLine.h"
#include "tests/support/SimulatedDevice.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class LentLineTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        server_.SetLineSource(&line_);
        sim_.Connect(server_, GetParam());
        ASSERT_TRUE(server_.IsConnected());
    }
    void TearDown() override { server_.Close(); }

    TScratchFolder device_, local_;
    TSimulatedDevice sim_{device_ / ""};
    TLendingLine line_;
    TRecordingHost host_;
    TXModemServer server_{host_};
};

TEST_P(LentLineTest, CopiesGoBothWaysAndEachCloseIsTold)
{
    EXPECT_EQ(line_.Lent, 1);
    const std::string content = Pattern(70001, 3);
    SaveStringToFile(content, local_ / "up.bin");
    ASSERT_TRUE(server_.PutFile("up.bin", local_ / "up.bin"));
    ASSERT_TRUE(sim_.WaitFor(
        [&] { return fs::exists(device_ / "up.bin") && LoadFileToString(device_ / "up.bin") == content; },
        10000));
    ASSERT_TRUE(server_.GetFile("up.bin", local_ / "back.bin", static_cast<std::int64_t>(content.size())));
    EXPECT_TRUE(LoadFileToString(local_ / "back.bin") == content);

    server_.Close();
    EXPECT_EQ(line_.Closes, std::vector<bool>{false});
    // Opened again, the line is lent again, and its owner still has it.
    sim_.Connect(server_, GetParam());
    EXPECT_EQ(line_.Lent, 2);
    std::vector<TDeviceEntry> entries;
    server_.ListDir("\\", entries);
    EXPECT_EQ(entries.size(), 1u);
}

INSTANTIATE_ON_BOTH_LINES(LentLineTest);

TEST(LentSerialLineTest, APortTheOwnerCannotLendKeepsItsReasonForTheDiagnosis)
{
    TScratchFolder device;
    TSimulatedDevice sim(device / "");
    TLendingLine line;
    line.RefuseWith = EBUSY;
    TRecordingHost host;
    TXModemServer server(host);
    server.SetLineSource(&line);
    EXPECT_THROW(server.Open(sim.Pty()), TError);
    ASSERT_EQ(server.Attempts().size(), 1u);
    EXPECT_EQ(server.Attempts()[0].Result, TAttemptResult::CannotOpen);
    EXPECT_EQ(server.Attempts()[0].SystemError, EBUSY);
    EXPECT_TRUE(line.Closes.empty()) << "nothing was lent, so nothing is closed";
}

TEST(LentTcpLineTest, ACancelledCopyClosesTheLineBroken)
{
    TScratchFolder device, local;
    SaveStringToFile(Pattern(4 * 1024 * 1024, 1), device / "big.bin");
    TSimulatedDevice sim(device / "");
    TLendingLine line;
    TRecordingHost host;
    TXModemServer server(host);
    server.SetLineSource(&line);
    sim.Connect(server, TTransport::Tcp);

    sim.Faults().stallCopy = 1;
    host.Reports.OnReport = [&](const TReport& report) {
        if (report.kind == static_cast<int>(TReportKind::Progress))
            host.RequestCancel();
    };
    EXPECT_FALSE(server.GetFile("big.bin", local / "big.bin", 4 * 1024 * 1024));
    EXPECT_EQ(server.TransferEnd(), TTransferEnd::Cancelled);
    EXPECT_FALSE(server.IsConnected());
    EXPECT_EQ(line.Closes, std::vector<bool>{true});
    EXPECT_TRUE(local.Names().empty());
}

} // namespace
