// The session a face holds: opened as the request asks, told why when it
// cannot be, and opened again after a loss.

#include "app/DeviceSession.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SimulatedDevice.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class DeviceSessionTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(device_ / "DIR1"); }

    TDeviceError OpenFailure(const TConnectRequest& request)
    {
        try {
            session_.Open(request);
        } catch (const TDeviceError& e) {
            return e;
        }
        ADD_FAILURE() << "opened " << request.Place;
        return TDeviceError(TDeviceErrorKind::Other, "");
    }

    TScratchFolder device_;
    TSimulatedDevice sim_{device_ / ""};
    TRecordingHost host_;
    TDeviceSession session_{host_};
};

TEST_F(DeviceSessionTest, StatusNamesWhereItIsOpen)
{
    EXPECT_EQ(session_.Status().State, TSessionState::Closed);
    const std::string pty = sim_.Pty();
    session_.Open(RequestFor(sim_, TTransport::Serial));
    TSessionStatus status = session_.Status();
    EXPECT_EQ(status.State, TSessionState::Connected);
    EXPECT_EQ(status.Place, pty);
    EXPECT_EQ(status.Version, "Tessel 1.0 sim");
    EXPECT_FALSE(status.Tcp);

    const std::string address = sim_.Tcp();
    session_.Open(RequestFor(sim_, TTransport::Tcp));
    status = session_.Status();
    EXPECT_EQ(status.State, TSessionState::Connected);
    EXPECT_EQ(status.Place, address);
    EXPECT_TRUE(status.Tcp);

    session_.Close();
    EXPECT_EQ(session_.Status().State, TSessionState::Closed);
    EXPECT_FALSE(session_.IsOpen());
}

TEST_F(DeviceSessionTest, AFailedOpenSaysWhyAndLeavesItClosed)
{
    int closedPort = 0;
    {
        TLoopbackServer gone;
        closedPort = gone.Port();
    }
    const TDeviceError missing = OpenFailure(TConnectRequest::Serial("/nonexistent/port"));
    EXPECT_EQ(missing.Kind, TDeviceErrorKind::CannotOpen);
    EXPECT_STREQ(missing.what(), "Cannot open /nonexistent/port: no such port");
    EXPECT_EQ(session_.Status().State, TSessionState::Closed);

    const TDeviceError unreachable =
        OpenFailure(TConnectRequest::Tcp("127.0.0.1:" + std::to_string(closedPort)));
    EXPECT_EQ(unreachable.Kind, TDeviceErrorKind::CannotOpen);
    EXPECT_EQ(unreachable.Hint, "is the device's server running and reachable at that address?");
    EXPECT_EQ(session_.Status().State, TSessionState::Closed);

    try {
        session_.RefuseAddress("typed");
        ADD_FAILURE() << "no refusal";
    } catch (const TDeviceError& e) {
        EXPECT_EQ(e.Kind, TDeviceErrorKind::CannotOpen);
        EXPECT_STREQ(e.what(), "The Linkbench is unable to open the communication com :typed");
    }
    EXPECT_EQ(session_.Status().State, TSessionState::Closed);
}

TEST_F(DeviceSessionTest, ADeviceInUpgradeModeOpensForTheUpgradeAlone)
{
    sim_.SetUpgradeMode(true);
    const std::string pty = sim_.Pty();
    std::vector<std::string> notices;
    session_.OnNotice = [&](const std::string& caption, const std::string& text) {
        notices.push_back(caption + ": " + text);
    };
    session_.Open(RequestFor(sim_, TTransport::Serial));
    EXPECT_EQ(session_.Status().State, TSessionState::UpgradeMode);
    EXPECT_EQ(notices, std::vector<std::string>{
                           "Warning: Warning, Orvane Tessel in Upgrade mode\r\nPlease Upgrade your system"});
    session_.Open(TConnectRequest::Serial(pty));
    EXPECT_EQ(notices.size(), 1u) << "the same port chosen again is kept, and not told again";
    try {
        session_.CheckUsable();
        ADD_FAILURE() << "usable";
    } catch (const TDeviceError& e) {
        EXPECT_EQ(e.Kind, TDeviceErrorKind::UpgradeMode);
        EXPECT_EQ(std::string(e.what()), "The device on " + pty + " is in upgrade mode");
        EXPECT_FALSE(e.Hint.empty());
    }
}

TEST_F(DeviceSessionTest, ALostConnectionIsOpenedAgainOnDemand)
{
    session_.Open(RequestFor(sim_, TTransport::Tcp));
    sim_.Faults().dropAnswerBytes = 1; // the listing arrives short, and the device hangs up
    EXPECT_THROW((void)session_.Files().List("\\"), TError);
    EXPECT_EQ(session_.Status().State, TSessionState::Lost);
    EXPECT_FALSE(session_.IsOpen());

    EXPECT_TRUE(session_.EnsureOpen());
    EXPECT_EQ(session_.Status().State, TSessionState::Connected);
    EXPECT_FALSE(session_.Files().List("\\")->empty());
    EXPECT_FALSE(session_.EnsureOpen()) << "an open line is kept";
}

// A device that went away while the line was idle and came back at the same
// address: the kept line is found closed before it is used, and the first
// command after goes through on a new one.
TEST_F(DeviceSessionTest, AKeptLineTheDeviceClosedIsOpenedAgainBeforeUse)
{
    auto first = std::make_unique<TSimulatedDevice>(device_ / "");
    session_.Open(TConnectRequest::Tcp(first->Tcp()));
    EXPECT_FALSE(session_.Files().List("\\")->empty());
    const int port = first->Place().TcpPort;
    first.reset();
    TSimulatedDevice again(device_ / "", {}, {.PtyLink = "", .TcpPort = port});

    EXPECT_TRUE(session_.EnsureOpen());
    EXPECT_FALSE(session_.Files().List("\\")->empty());
}

} // namespace
