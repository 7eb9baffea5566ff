// The whole upgrade through the connection against the simulated boot
// loader, once per transfer mode it can ask for.

#include "tests/upgrade/BootLoaderScript.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimulatedDevice.h"
#include "upgrade/UpgradeSystem.h"
#include "link/XModemServer.h"

#include <filesystem>
#include <sstream>

namespace {

struct TSimCase {
    const char* name;
    TImageMode mode;
};

void PrintTo(const TSimCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class UpgradeEndToEndTest : public ::testing::TestWithParam<TSimCase> {
protected:
    UpgradeEndToEndTest()
        : folder_(TempPath() + "linkbench-upgrade-sim-" + std::to_string(::getpid()) + "/"),
          romPath_(folder_ + "system.rmg")
    {
        std::filesystem::create_directories(folder_ + "device");
    }
    ~UpgradeEndToEndTest() override { std::filesystem::remove_all(folder_); }

    std::string folder_;
    std::string romPath_;
    TRecordingHost host_;
    TXModemServer server_{host_};
};

TEST_P(UpgradeEndToEndTest, TheDeviceReceivesExactlyTheFileAndReboots)
{
    const bool compressed = GetParam().mode == TImageMode::Compressed;
    const std::string image = TestImage(70000);
    SaveStringToFile(image, romPath_);
    TSimOptions options;
    options.upgradeMode = true;
    options.expectedImage = romPath_;
    options.imageMode = GetParam().mode;
    TSimulatedDevice sim(folder_ + "device/", options);
    sim.Connect(server_, TTransport::Serial);
    ASSERT_TRUE(server_.UpgradeMode());

    const TUpgradeOutcome outcome = UpgradeSystem(server_, romPath_);

    EXPECT_TRUE(outcome.Completed()) << outcome.Failure;
    EXPECT_EQ(sim.ImagesReceived(), 1);
    EXPECT_TRUE(sim.ImageMatches());
    const std::string received = sim.ReceivedImage();
    if (compressed) {
        EXPECT_EQ(received, image);
    } else {
        // Plain blocks carry the file, then the filler of the last block.
        EXPECT_EQ(received.size(), (image.size() + 1023) / 1024 * 1024);
        EXPECT_EQ(received.substr(0, image.size()), image);
    }
    // The reboot command is the last byte written: the device may still be at it.
    EXPECT_TRUE(sim.WaitFor([&] { return !sim.UpgradeMode(); }, 10000));
    EXPECT_EQ(sim.Reboots(), 1);
}

INSTANTIATE_TEST_SUITE_P(StartBytes, UpgradeEndToEndTest,
                         ::testing::Values(TSimCase{"Nak", TImageMode::Nak}, TSimCase{"Crc", TImageMode::Crc},
                                           TSimCase{"Compressed", TImageMode::Compressed}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
