#include "app/ConnectionStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionStatusTest, TellsTheStateAndWhereNeverAVersionWhileNothingIsConnected)
{
    struct TCase {
        TSessionStatus status;
        const char* text;
    };
    const TCase cases[] = {
        {{TSessionState::Connected, "/dev/ttyUSB0", "Tessel 1.0", false}, "Tessel 1.0 on /dev/ttyUSB0"},
        {{TSessionState::Connected, "192.168.1.20", "", true}, "Connected on 192.168.1.20"},
        {{TSessionState::Closed, "", "Tessel 1.0", false}, "Not connected"},
        {{TSessionState::Lost, "/dev/ttyUSB0", "Tessel 1.0", false}, "Connection lost on /dev/ttyUSB0"},
        {{TSessionState::UpgradeMode, "/dev/ttyS0", "", false}, "Device in upgrade mode on /dev/ttyS0"},
        {{TSessionState::Opening, "", "", false}, "Connecting…"},
        {{TSessionState::Lost, "", "", false}, "Connection lost"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ConnectionStatusText(c.status), c.text) << c.text;
    EXPECT_EQ(LostDeviceText("/dev/ttyUSB0"), "The device stopped answering on /dev/ttyUSB0 (cable pulled?)");
    EXPECT_EQ(LostDeviceText(""), "The device stopped answering (cable pulled?)");
}

} // namespace
