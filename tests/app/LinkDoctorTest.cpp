// The figures and causes of linkbench doctor, from the line's timings.

#include "app/LinkDoctor.h"
#include "tests/support/ScratchFolder.h"
#include "platform/Utils.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(LinkDoctorTest, PredictsTheShareOfTheBoundFromTheTurnaround)
{
    struct TCase {
        double turnaroundMs;
        double low, high;
    };
    // A block and its acknowledgement take 89.4 ms of the line at 115200 baud.
    for (const TCase c : {TCase{0, 1.0, 1.0}, TCase{-3, 1.0, 1.0}, TCase{8, 0.915, 0.920},
                          TCase{16, 0.845, 0.850}, TCase{1, 0.988, 0.990}}) {
        const double share = PredictedEfficiency(c.turnaroundMs);
        EXPECT_GE(share, c.low) << c.turnaroundMs;
        EXPECT_LE(share, c.high) << c.turnaroundMs;
    }
    EXPECT_NEAR(BlockLineMs(), 1030 * 1000.0 / 11520, 1e-9);
}

TEST(LinkDoctorTest, TheTurnaroundIsTheMedianBeyondTheLinesOwnTime)
{
    const double line = BlockLineMs();
    EXPECT_DOUBLE_EQ(TurnaroundMs({}), 0);
    // One slow block (a retry, the system busy) does not move the median.
    EXPECT_NEAR(TurnaroundMs({line + 8, line + 900, line + 7, line + 9, line + 8}), 8, 1e-9);
    // Faster than the cable (a pseudo-terminal): no turnaround, not less.
    EXPECT_DOUBLE_EQ(TurnaroundMs({1, 2, 3}), 0);
}

TEST(LinkDoctorTest, NamesTheCauseBelowTheLimitAndTheFixForALatencyTimer)
{
    TLinkDiagnosis good;
    good.Efficiency = 0.99;
    EXPECT_EQ(CauseOf(good), TLinkCause::None);
    EXPECT_EQ(CauseText(good), "");
    EXPECT_EQ(FixText(good), "");

    TLinkDiagnosis late;
    late.Efficiency = 0.91;
    late.TurnaroundMs = 8.4;
    EXPECT_EQ(CauseOf(late), TLinkCause::Turnaround);
    EXPECT_EQ(CauseText(late).rfind("the turnaround: ", 0), 0u) << CauseText(late);
    EXPECT_NE(CauseText(late).find("8.4 ms"), std::string::npos) << CauseText(late);
    EXPECT_EQ(FixText(late), "");

    // A timer already at 1 ms is not the cause; one at 16 ms is.
    late.LatencyTimer = TLatencyTimer{1, "/sys/x/latency_timer", "ftdi_sio"};
    EXPECT_EQ(CauseOf(late), TLinkCause::Turnaround);
    late.LatencyTimer->Ms = 16;
    EXPECT_EQ(CauseOf(late), TLinkCause::LatencyTimer);
    EXPECT_NE(CauseText(late).find("latency timer"), std::string::npos);
    EXPECT_NE(CauseText(late).find("16 ms (/sys/x/latency_timer)"), std::string::npos) << CauseText(late);
    EXPECT_NE(FixText(late).find("ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                                 "ATTR{latency_timer}=\"1\""),
              std::string::npos)
        << FixText(late);
}

TEST(LinkDoctorTest, ReadsTheLatencyTimerOfAUsbSerialAdapterFromSysfs)
{
    TScratchFolder sys;
    TScratchFolder dev;
    const fs::path adapter = fs::path(sys / "") / "bus/usb-serial/devices/ttyUSB7";
    fs::create_directories(adapter);
    fs::create_directories(fs::path(sys / "") / "bus/usb-serial/drivers/cp210x");
    fs::create_symlink("../../../bus/usb-serial/drivers/cp210x", adapter / "driver");
    SaveStringToFile("16\n", (adapter / "latency_timer").string());
    SaveStringToFile("", dev / "ttyUSB7");
    // A port named through a link is the adapter it leads to.
    fs::create_symlink(dev / "ttyUSB7", dev / "tessel");

    const std::optional<TLatencyTimer> timer = ReadLatencyTimer(dev / "tessel", sys / "");
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->Ms, 16);
    EXPECT_EQ(timer->Path, (adapter / "latency_timer").string());
    EXPECT_EQ(timer->Driver, "cp210x");

    SaveStringToFile("", dev / "ttyS0");
    for (const std::string& none : {dev / "ttyS0", dev / "missing"})
        EXPECT_FALSE(ReadLatencyTimer(none, sys / "")) << none;
    SaveStringToFile("sixteen\n", (adapter / "latency_timer").string());
    EXPECT_FALSE(ReadLatencyTimer(dev / "ttyUSB7", sys / ""));
}

} // namespace
