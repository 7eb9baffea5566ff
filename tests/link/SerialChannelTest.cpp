#include "platform/Clock.h"
#include "platform/Error.h"
#include "tests/support/PtyPeer.h"
#include "link/SerialChannel.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

TEST(RaiseError, WrapsTheText)
{
    try {
        RaiseError("Too many errors");
        FAIL();
    } catch (const TError& e) {
        EXPECT_STREQ(e.what(), "Error (Too many errors)");
    }
}

TEST(ReportBlockProgress, ReportsKilobytesPercentAndRate)
{
    std::vector<std::tuple<std::string, int, std::int64_t, std::int64_t>> reports;
    const TReportFn report = [&](const std::string& text, TReportKind kind, std::int64_t position,
                                 std::int64_t max, TProgressUnit) {
        reports.emplace_back(text, static_cast<int>(kind), position, max);
    };

    ReportBlockProgress(2, 0, GetTickCount(), report);
    EXPECT_TRUE(reports.empty());

    // Block 2 of a 2048-byte file 1.5 s after the start: one second counts as two.
    ReportBlockProgress(2, 2048, GetTickCount() - 1500, report);
    ASSERT_EQ(reports.size(), 1u);
    // The block number means the block under way, so the position is (2 - 1) x 1024 = 1024 of
    // 2048, or 50%. One Kbyte over two seconds is cut to 0 Kbyte/s.
    EXPECT_EQ(reports[0], std::make_tuple(std::string("1/2 Kbytes\r\n(50%)\r\n0 Kbyte/s"), 2,
                                          std::int64_t{1024}, std::int64_t{2048}));

    // Block 1 stands at position 0, and 5000 / 1024 = 4.88 is shown as 4 Kbytes.
    ReportBlockProgress(1, 5000, GetTickCount(), report);
    EXPECT_EQ(std::get<0>(reports[1]), "0/4 Kbytes\r\n(0%)\r\n0 Kbyte/s");
    EXPECT_EQ(std::get<2>(reports[1]), 0);
}

TEST(LineTimeMs, IsWhatTheLineCarriesRoundedUp)
{
    // 115200 baud, 10 bits a byte: 11520 bytes a second.
    const std::pair<std::size_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {11, 1}, {12, 2}, {11520, 1000}, {11521, 1001}, {10003, 869},
    };
    for (const auto& [bytes, ms] : cases)
        EXPECT_EQ(LineTimeMs(bytes), ms) << bytes << " bytes";
}

class SerialChannelTest : public ::testing::Test {
protected:
    // Must stay ahead of port_, whose initializer asks it for the path to open.
    TPtyPeer peer_;
    std::unique_ptr<TSerialPort> port_ = OpenCom(peer_.SlavePath());
};

TEST_F(SerialChannelTest, ShortReadsFillWithZeros)
{
    SetComTimeouts(port_.get(), 100, 0);
    std::string one(1, 'x');
    // The result counts the bytes that arrived; the buffer keeps its length and the rest of it
    // becomes zeros.
    EXPECT_EQ(ReadCom(port_.get(), one), 0);
    EXPECT_EQ(one, std::string(1, '\0'));

    peer_.Write("A");
    std::string two = "xy";
    EXPECT_EQ(ReadCom(port_.get(), two), 1);
    EXPECT_EQ(two, std::string("A\0", 2));
}

TEST_F(SerialChannelTest, WriteAndPurge)
{
    WriteCom(port_.get(), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(peer_.Read(3), std::string("\x00\x01\xff", 3));

    peer_.Write("stale");
    // Gives the bytes time to reach the port's input; any that came after the purge would be read
    // below.
    Sleep(100);
    PurgeCom(port_.get());
    SetComTimeouts(port_.get(), 100, 0);
    std::string buffer(5, '\0');
    EXPECT_EQ(ReadCom(port_.get(), buffer), 0);
}

TEST_F(SerialChannelTest, DrainWaitsForAQuietLineThenInstallsTheTimeouts)
{
    peer_.Write("stale bytes");
    DrainCom(port_.get(), 50, 0);
    // The stale bytes are gone and the caller's time-out is in force.
    std::string buffer(1, '\0');
    const auto start = GetTickCount();
    EXPECT_EQ(ReadCom(port_.get(), buffer), 0);
    EXPECT_LT(GetTickCount() - start, 1000);
}

// A line that has been quiet needs no wait: a drain then returns with what
// the reads would have found. A byte that came meanwhile still goes, and a
// byte read or written is traffic: the quiet counts from it.
TEST_F(SerialChannelTest, ADrainAfterAQuietWhileStillDropsWhatCameMeanwhile)
{
    Sleep(kDrainQuietMs + 50);
    EXPECT_TRUE(port_->QuietFor(kDrainQuietMs)) << "quiet since the open";
    peer_.Write("late");
    while (port_->QuietFor(0))
        Sleep(1);
    EXPECT_FALSE(port_->QuietFor(kDrainQuietMs)) << "a byte waits";
    DrainCom(port_.get(), 50, 0);
    std::string buffer(4, '\0');
    EXPECT_EQ(ReadCom(port_.get(), buffer), 0);

    Sleep(kDrainQuietMs + 50);
    WriteCom(port_.get(), "C");
    EXPECT_FALSE(port_->QuietFor(kDrainQuietMs)) << "just written";

    // Another program had the line meanwhile: its quiet is not known here.
    Sleep(kDrainQuietMs + 50);
    port_->CountAsTraffic();
    EXPECT_FALSE(port_->QuietFor(kDrainQuietMs));
}

TEST_F(SerialChannelTest, DrainGivesUpOnALineThatNeverFallsSilent)
{
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        while (!stop) {
            peer_.Write("x");
            Sleep(20);
        }
    });
    while (port_->QuietFor(0)) // the chatter has begun
        Sleep(1);
    try {
        DrainCom(port_.get(), 100, 0);
        ADD_FAILURE() << "drain returned on a busy line";
    } catch (const TError& e) {
        EXPECT_STREQ(e.what(), "Error (Line does not fall silent)");
    }
    stop = true;
    chatter.join();
}

TEST(OpenCom, RefusalsKeepTheSystemsReason)
{
    int error = 0;
    try {
        OpenCom("/dev/linkbench-no-such-port", &error);
        FAIL();
    } catch (const TError& e) {
        EXPECT_STREQ(e.what(), "Error (Cannot open com)");
    }
    EXPECT_EQ(error, ENOENT);

    TPtyPeer peer;
    const auto first = OpenCom(peer.SlavePath());
    EXPECT_THROW(OpenCom(peer.SlavePath(), &error), TError);
    EXPECT_EQ(error, EBUSY) << "the exclusive lock refuses a second opener";

    // /dev/null can be opened but is no terminal, hence ENOTTY instead of an open error.
    EXPECT_THROW(OpenCom("/dev/null", &error), TError);
    EXPECT_EQ(error, ENOTTY);
}
