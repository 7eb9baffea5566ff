// The connection's upgrade operation: it needs the serial line, runs the
// dialogue behind the progress dialog and tells its caller how it ended.

#include "tests/upgrade/BootLoaderScript.h"
#include "tests/support/RecordingHost.h"
#include "platform/Error.h"
#include "tests/support/LoopbackServer.h"
#include "upgrade/UpgradeSystem.h"
#include "link/XModemServer.h"

#include <sstream>

namespace {

class UpgradeSystemTest : public ::testing::Test {
protected:
    UpgradeSystemTest()
        : romPath_(TempPath() + "linkbench-upgrade-system-" + std::to_string(::getpid()) + ".rmg")
    {
        SaveStringToFile(TestImage(3000), romPath_);
    }
    ~UpgradeSystemTest() override { ::unlink(romPath_.c_str()); }

    std::string UpgradeError()
    {
        try {
            UpgradeSystem(server_, romPath_);
        } catch (const TError& e) {
            return e.what();
        }
        return "(nothing raised)";
    }

    // Opens the pty in upgrade mode and upgrades while script plays the boot loader.
    TUpgradeOutcome UpgradeOverPty(const std::function<void(TPtyPeer&)>& script)
    {
        auto device = std::async(std::launch::async, [&] {
            Expect(peer_, "V");
            peer_.Write("V>"); // the boot loader's answer to the version probe
            script(peer_);
        });
        server_.Open(peer_.SlavePath());
        EXPECT_TRUE(server_.UpgradeMode());
        const TUpgradeOutcome outcome = UpgradeSystem(server_, romPath_);
        device.get();
        return outcome;
    }

    std::string romPath_;
    TRecordingHost host_;
    TXModemServer server_{host_};
    TPtyPeer peer_;
    TReportLog& log_ = host_.Reports;
};

TEST_F(UpgradeSystemTest, NeedsASerialConnection)
{
    EXPECT_EQ(UpgradeError(), "Error (Upgrade needs a serial connection)");

    TLoopbackServer device;
    server_.Open("TCP/IP", device.Address());
    ASSERT_TRUE(device.Accept());
    EXPECT_EQ(UpgradeError(), "Error (Upgrade needs a serial connection)");
    EXPECT_EQ(device.Read(1, 300), "");
}

TEST_F(UpgradeSystemTest, ACompletedUpgradeSaysSo)
{
    const TUpgradeOutcome outcome = UpgradeOverPty([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        log_.Await("Waiting for synconization");
        Sleep(500);
        peer.Write("C");
        ReceiveImage(peer, true);
        FinishDialogue(peer);
    });
    EXPECT_TRUE(outcome.Completed()) << outcome.Failure;
    EXPECT_EQ(log_.Last().text, "Device Rebooted");
}

// The device rebooted, but without the new image: the caller must not take
// that for success.
TEST_F(UpgradeSystemTest, AFailedTransferIsNoSuccessThoughTheDeviceReboots)
{
    const TUpgradeOutcome outcome = UpgradeOverPty([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        log_.Await("Waiting for synconization");
        Sleep(500);
        peer.Write("C");
        ReadBlock(peer, true);
        peer.Write(std::string(1, CAN));
        Expect(peer, std::string(4, CAN));
        FinishDialogue(peer);
    });
    EXPECT_FALSE(outcome.Completed());
    EXPECT_EQ(outcome.Failure, "Error (Device aborted)");
}

} // namespace
