#include "tests/link/DeviceWire.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "tests/support/ReportLog.h"
#include "tests/support/PtyPeer.h"
#include "platform/Utils.h"
#include "link/YModemRX.h"

#include <future>
#include <gtest/gtest.h>

namespace {

const std::string kAck(1, ACK);
const std::string kNak(1, NAK);

// Sends block and checks that it is acknowledged.
void SendAccepted(TPtyPeer& peer, const std::string& block)
{
    peer.Write(block);
    EXPECT_EQ(peer.Read(1, 5000), kAck);
}

// EOT travels alone, without number or check bytes, and is answered with a single ACK like a
// block.
void SendEnd(TPtyPeer& peer)
{
    peer.Write(std::string(1, EOT));
    EXPECT_EQ(peer.Read(1, 5000), kAck);
}

class ReceiverTest : public ::testing::Test {
protected:
    // Receives into target while device plays the other end; true on Success.
    bool Receive(std::int64_t expectedSize, const std::function<void()>& device)
    {
        // The script needs its own thread because WaitFor below blocks this one until the worker
        // ends. It reads the receiver's opening NAK first; otherwise that byte would be taken for
        // the answer to the first block.
        auto played = std::async(std::launch::async, [&] {
            EXPECT_EQ(peer_.Read(1, 5000), kNak) << "the start request";
            device();
        });
        TStarted<TYModemRX> receiver(sync_, port_.get(), expectedSize, log_.Fn(), target_);
        receiver.WaitFor();
        // Joins the script before the result is used. The lambda holds references to the test's
        // locals, and what it wrote there may be read once this returns.
        played.get();
        return receiver->Success();
    }

    TPtyPeer peer_;
    // Opened from peer_'s path, so peer_ has to be declared first; target_ depends on folder_ in
    // the same way.
    std::unique_ptr<TSerialPort> port_ = OpenCom(peer_.SlavePath());
    TSyncQueue sync_;
    TReportLog log_;
    TScratchFolder folder_;
    const std::string target_ = folder_ / "got.bin";
};

struct TCutCase {
    std::int64_t expectedSize;
    std::vector<std::size_t> blockSizes;
};

class ReceiverCutTest : public ReceiverTest, public ::testing::WithParamInterface<TCutCase> { };

TEST_P(ReceiverCutTest, KeepsTheExpectedSizeOfWhatArrived)
{
    const auto& [expectedSize, blockSizes] = GetParam();
    // Filled on the device thread and read after Receive has joined it, so no lock is needed.
    std::string sent;
    EXPECT_TRUE(Receive(expectedSize, [&] {
        for (std::size_t i = 0; i < blockSizes.size(); ++i) {
            const std::string data = Pattern(blockSizes[i], static_cast<int>(i));
            sent += data;
            SendAccepted(peer_, DeviceBlock(static_cast<int>(i + 1), data));
        }
        SendEnd(peer_);
    }));
    // The shorter of the two lengths wins: 2048 bytes against an expected 1500 keep 1500, while
    // 1024 bytes against 5000 keep all 1024.
    const std::size_t kept = std::min<std::size_t>(sent.size(), static_cast<std::size_t>(expectedSize));
    EXPECT_EQ(LoadFileToString(target_), sent.substr(0, kept));
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"got.bin"});
    EXPECT_EQ(log_.Count(0), 0);
    EXPECT_EQ(log_.All().back().kind, 3);
    // The text comes one report before the closing one. Calling rfind with position 0 matches at
    // the very start or not at all, which leaves the rest of the line free.
    EXPECT_EQ(log_.All()[log_.All().size() - 2].text.rfind("got.bin Received at ", 0), 0u);
}

// 38912 is 38 * 1024, so the 39th block lies wholly beyond the expected size. It is still
// acknowledged, and the transfer succeeds without it.
INSTANTIATE_TEST_SUITE_P(Sizes, ReceiverCutTest,
                         ::testing::Values(TCutCase{1500, {1024, 1024}}, // 1024 + 476 written
                                           TCutCase{38912,
                                                    std::vector<std::size_t>(39, 1024)}, // the 39th dropped
                                           TCutCase{100, {128}},                         // a short SOH block
                                           TCutCase{5000, {1024}}, // ends early: kept as is
                                           TCutCase{0, {}}),       // EOT first: empty file
                         [](const auto& info) {
                             // Gives names such as Expect1500In2Blocks. GoogleTest wants them
                             // unique and free of spaces, so two cases with equal size and block
                             // count would clash.
                             return "Expect" + std::to_string(info.param.expectedSize) + "In" +
                                    std::to_string(info.param.blockSizes.size()) + "Blocks";
                         });

// After block 1, something the receiver refuses; then block 2 is taken.
struct TRefusedCase {
    const char* name;
    std::string sent;
    const char* report;
};

class ReceiverRefusalTest : public ReceiverTest, public ::testing::WithParamInterface<TRefusedCase> { };

TEST_P(ReceiverRefusalTest, AnswersNakAndWaitsForTheSameBlock)
{
    const TRefusedCase& c = GetParam();
    const std::string one = Pattern(1024, 1), two = Pattern(1024, 2);
    EXPECT_TRUE(Receive(2048, [&] {
        SendAccepted(peer_, DeviceBlock(1, one));
        peer_.Write(c.sent);
        // The NAK must be read before block 2 goes out; it shows that the refused bytes were used
        // up and that number 2 is still the one awaited.
        EXPECT_EQ(peer_.Read(1, 5000), kNak);
        SendAccepted(peer_, DeviceBlock(2, two));
        SendEnd(peer_);
    }));
    EXPECT_TRUE(log_.Has(c.report, 0)) << c.name;
    EXPECT_EQ(LoadFileToString(target_), one + two);
}

std::string Flipped(std::string block, std::size_t at)
{
    // Inverting all eight bits guarantees a different byte. The block is a copy, and the index
    // must lie inside it.
    block[at] = static_cast<char>(~block[at]);
    return block;
}

// In the number errors the first figure is the one received and the second the one awaited:
// repeating block 1 gives #1, #2. Index 2 is the complement, and 1027 is the first check byte,
// after 3 header and 1024 data bytes. The stray 'x' is reported by its code, 120.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ReceiverRefusalTest,
    ::testing::Values(
        TRefusedCase{"PreviousNumber", DeviceBlock(1, Pattern(1024, 1)), "Error (Bad packet number: #1, #2)"},
        TRefusedCase{"WrongComplement", Flipped(DeviceBlock(2, Pattern(1024, 2)), 2),
                     "Error (Bad packet number: #2, #2)"},
        TRefusedCase{"WrongSum", Flipped(DeviceBlock(2, Pattern(1024, 2)), 1027), "Error (CRC failled!)"},
        TRefusedCase{"StrayHeader", "x", "Error (Unknown response #120)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed receive sends four CAN, reports, and leaves the older file alone.
struct TFailureCase {
    const char* name;
    std::function<void(TPtyPeer&)> device;
    const char* error;
};

class ReceiverFailureTest : public ReceiverTest, public ::testing::WithParamInterface<TFailureCase> { };

TEST_P(ReceiverFailureTest, KeepsTheOlderFileAndLeavesNoPart)
{
    const TFailureCase& c = GetParam();
    // Written before the transfer, so that a receiver which touched the target too early would be
    // caught by the content check below.
    SaveStringToFile("older contents", target_);
    EXPECT_FALSE(Receive(4096, [&] {
        // One good block first, so the failure comes when data has already been taken in and a
        // leftover part file would show in the folder listing.
        SendAccepted(peer_, DeviceBlock(1, Pattern(1024)));
        c.device(peer_);
        EXPECT_EQ(peer_.Read(4, 5000), std::string(4, CAN));
    }));
    EXPECT_TRUE(log_.Has(c.error, 0)) << c.name;
    EXPECT_EQ(log_.All().back().kind, 3);
    EXPECT_EQ(LoadFileToString(target_), "older contents");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"got.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReceiverFailureTest,
    ::testing::Values(TFailureCase{"DeviceCancels", [](TPtyPeer& peer) { peer.Write(std::string(1, CAN)); },
                                   "Error (Device aborted)"},
                      TFailureCase{"SixStrayHeaders",
                                   [](TPtyPeer& peer) {
                                       // The sixth stray byte still gets its NAK, and the cancel
                                       // follows it. Reading each answer leaves just the four CAN
                                       // for the test body.
                                       for (int i = 0; i < 6; ++i) {
                                           peer.Write("?");
                                           EXPECT_EQ(peer.Read(1, 5000), kNak);
                                       }
                                   },
                                   "Error (Too many retries)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cancel while a block is on the line answers that block with CAN: the
// device, waiting on its answer, hears the cancel at once rather than after
// one more block.
TEST_F(ReceiverTest, ACancelAnswersTheBlockOnTheLineWithCan)
{
    TStarted<TYModemRX> receiver(sync_, port_.get(), 4096, log_.Fn(), target_);
    auto played = std::async(std::launch::async, [&] {
        EXPECT_EQ(peer_.Read(1, 5000), kNak) << "the start request";
        SendAccepted(peer_, DeviceBlock(1, Pattern(1024)));
        receiver.Terminate();
        peer_.Write(DeviceBlock(2, Pattern(1024, 1)));
        EXPECT_EQ(peer_.Read(4, 5000), std::string(4, CAN)) << "no ACK before the cancel";
    });
    receiver.WaitFor();
    played.get();
    EXPECT_FALSE(receiver->Success());
    EXPECT_TRUE(log_.Has("Error (Aborted by user)", 0));
    EXPECT_TRUE(folder_.Names().empty()) << "no part left";
}

TEST_F(ReceiverTest, AFolderThatCannotHoldTheFileFailsBeforeTheStart)
{
    // The parent folder does not exist, so opening fails with error 2. Receive is not used here
    // because its script insists on a start request.
    const std::string target = folder_ / "no-such-folder/got.bin";
    TStarted<TYModemRX> receiver(sync_, port_.get(), 10, log_.Fn(), target);
    receiver.WaitFor();
    EXPECT_FALSE(receiver->Success());
    EXPECT_EQ(log_.All().at(0).text,
              "Error (Unable to open file " + target + " 2 (No such file or directory))");
    EXPECT_EQ(peer_.ReadUntilQuiet(200), std::string(4, CAN)) << "no start request, only the cancel";
}

} // namespace
