// The image sender alone, without the boot loader dialogue around it: a
// port, a cancel flag and a report function are all it is given.

#include "tests/upgrade/BootLoaderScript.h"

#include <atomic>

namespace {

class ImageSenderTest : public ::testing::Test {
protected:
    ImageSenderTest()
        : port_(OpenCom(peer_.SlavePath())),
          romPath_(TempPath() + "linkbench-image-" + std::to_string(::getpid()) + ".rmg")
    {
    }
    ~ImageSenderTest() override { ::unlink(romPath_.c_str()); }

    // The sender on its own thread; the test plays the boot loader. The
    // future gives the returned failure, or "raised: " and what was raised.
    std::future<std::string> Start()
    {
        return std::async(std::launch::async, [this] {
            try {
                return SendUpgradeImage(
                    {port_.get(), [this] { return cancelled_.load(); },
                     [this](const std::string& text, TReportKind kind, std::int64_t position,
                            std::int64_t max, TProgressUnit unit) {
                         reports_.Add({text, static_cast<int>(kind), position, max, unit});
                     }},
                    romPath_, [this](const std::string& line) { logLines_.push_back(line); });
            } catch (const std::exception& e) {
                return "raised: " + std::string(e.what());
            }
        });
    }

    void SendStart(char start)
    {
        // The sender purges the line after its first report.
        reports_.Await("Waiting for synconization");
        Sleep(300);
        peer_.Write(std::string(1, start));
    }

    TPtyPeer peer_;
    std::unique_ptr<TSerialPort> port_;
    std::string romPath_;
    std::atomic<bool> cancelled_{false};
    TReportLog reports_;
    std::vector<std::string> logLines_;
};

TEST_F(ImageSenderTest, SendsThePlainFileWithHighFirstCrcsAndReturnsNoFailure)
{
    const std::string image = TestImage(2500);
    SaveStringToFile(image, romPath_);
    auto sent = Start();
    SendStart('C');
    const TReceivedImage received = ReceiveImage(peer_, true);
    EXPECT_EQ(sent.get(), "");

    EXPECT_TRUE(received.ended);
    ASSERT_EQ(received.blocks.size(), 3u);
    EXPECT_EQ(received.Data().substr(0, image.size()), image);
    EXPECT_EQ(peer_.ReadUntilQuiet(200), "") << "nothing after the EOT";
    const std::vector<TReport> all = reports_.All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().text, "Waiting for synconization");
    EXPECT_EQ(reports_.Count("Sending " + romPath_, 1), 1);
    EXPECT_EQ(all.back().text.rfind(romPath_ + " sent at ", 0), 0u) << all.back().text;
    EXPECT_TRUE(logLines_.empty());
}

TEST_F(ImageSenderTest, ATransferThatFailsIsReportedCancelledAndReturned)
{
    SaveStringToFile(TestImage(2500), romPath_);
    auto sent = Start();
    SendStart('Y');
    EXPECT_EQ(peer_.Read(1, 10000), std::string(1, STX));
    ReadBlockAfterStx(peer_, false);
    peer_.Write(std::string(1, CAN));
    EXPECT_EQ(peer_.Read(4, 10000), std::string(4, CAN));
    EXPECT_EQ(sent.get(), "Error (Device aborted)");
    EXPECT_EQ(reports_.Count("Compress streaming", 1), 1);
    EXPECT_EQ(reports_.Last().text, "Error Error (Device aborted)");
    EXPECT_EQ(reports_.Last().kind, 0);
    EXPECT_FALSE(logLines_.empty()) << "the compressor's lines";
}

// Before the file is open nothing is reported or sent: the dialogue ends.
TEST_F(ImageSenderTest, WhatFailsBeforeTheFileIsOpenIsRaised)
{
    auto missing = Start();
    SendStart(NAK);
    const std::string raised = missing.get();
    EXPECT_EQ(raised.rfind("raised: ", 0), 0u) << raised;
    EXPECT_NE(raised.find(romPath_), std::string::npos) << raised;

    SaveStringToFile("image", romPath_);
    cancelled_ = true;
    auto cancelled = Start();
    SendStart('x');
    EXPECT_EQ(cancelled.get(), "raised: Error (Aborted by user)");
    EXPECT_EQ(peer_.ReadUntilQuiet(200), "");
}

} // namespace
