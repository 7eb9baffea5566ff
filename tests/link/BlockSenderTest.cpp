// The block sender alone against a receiver played on a pseudo-terminal:
// each of its rules changes what goes on the line, and nothing else does.

#include "link/BlockSender.h"
#include "platform/WireBytes.h"
#include "tests/link/DeviceWire.h"
#include "tests/support/Pattern.h"
#include "tests/support/ReportLog.h"
#include "tests/support/PtyPeer.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace {

// The byte the receiver opens with also picks the check at the end of a block: NAK gives one sum
// byte, so a block is 3 + 1024 + 1 = 1028 bytes; 'C' and 'X' give two CRC bytes, so it is 1029.
constexpr TStartByte kStarts[] = {
    {NAK, TBlockCheck::Sum8}, {'C', TBlockCheck::CrcArc16}, {'X', TBlockCheck::CrcXModem16}};

// Rules with short pauses; waits for answers stay long, so a slow machine
// never turns an answer into a time-out.
TBlockRules TestRules()
{
    // Tests change single fields in rules_ before Start, since the sender is built from it on
    // another thread. WrongStartBytes = 3 lets three wrong bytes pass and fails on the fourth;
    // Retries = 10 allows eleven sends of one block.
    return TBlockRules{
        .StartBytes = kStarts,
        .StartWaitMs = 5000,
        .PurgeBeforeStart = false,
        .WrongStartBytes = 3,
        .NoStartText = "No start",
        .BlockSize = 1024,
        .ZeroFiller = true,
        .CheckOrder = TByteOrder::LowFirst,
        .AnswerWaitMs = 5000,
        .PerByteMs = 0,
        .Retries = 10,
        .TimeoutPauseMs = 1,
        .PauseAfterNak = false,
        .DrainOtherAnswers = false,
        .AbortText = "Cancelled",
        .CancelEndsBlocks = false,
        .CancelEndsEotQuietly = false,
    };
}

std::string Ack()
{
    return std::string(1, ACK);
}

// Start keeps the sender on its own thread while the test body acts as the receiver at the other
// end of the pseudo-terminal. The future comes from std::async, so its destructor waits for the
// sender, and the members outlive that thread even when an ASSERT leaves the test early.
class BlockSenderTest : public ::testing::Test {
protected:
    // Runs sender on its own thread with data as its source while the test
    // plays the receiver; returns the sender's failure, empty when none.
    std::future<std::string> Start(std::string data, const std::function<void(TBlockSender&)>& more = nullptr)
    {
        source_ = std::move(data);
        return std::async(std::launch::async, [this, more] {
            try {
                TBlockSender sender({port_.get(), [this] { return cancelled_.load(); }, log_.Fn()}, rules_);
                sender.AwaitStart();
                std::size_t at = 0;
                sender.SendBlocks(
                    [&](char* block, std::size_t size) {
                        // Raises the cancel on the sender's own thread while it fills a later
                        // block: at is 0 for the first block, so that one still goes out.
                        if (fillCancels_ && at > 0)
                            cancelled_ = true;
                        // For 1500 bytes and a block of 1024 the calls give 1024, 476 and then 0.
                        // Bytes after n are left untouched, which lets FillerTest see what the
                        // sender leaves there.
                        const std::size_t n = std::min(size, source_.size() - at);
                        std::copy_n(source_.data() + at, n, block);
                        at += n;
                        return n;
                    },
                    [](std::int64_t) {});
                if (more)
                    more(sender);
                return std::string();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        });
    }

    // One block as it came, after its STX.
    std::string ReadBlock(std::size_t checkBytes) { return peer_.Read(1 + 3 + 1024 + checkBytes - 1, 5000); }

    // Declared before port_, which opens its slave path, and therefore destroyed after it.
    TPtyPeer peer_;
    std::unique_ptr<TSerialPort> port_ = OpenCom(peer_.SlavePath());
    TBlockRules rules_ = TestRules();
    TReportLog log_;
    std::string source_;
    // Atomic because a test may set it from its own thread while the sender polls it.
    std::atomic<bool> cancelled_{false};
    bool fillCancels_ = false;
};

struct TCheckCase {
    const char* name;
    TBlockCheck check;
    TByteOrder order;
    std::string tail; // after 1024 bytes of 'A'
};

class BlockCheckTest : public ::testing::TestWithParam<TCheckCase> { };

TEST_P(BlockCheckTest, TheCheckFollowsTheDataInItsByteOrder)
{
    const TCheckCase& c = GetParam();
    const std::string data(1024, 'A');
    // Block number 7 is followed by its complement 255 - 7 = 248; the data starts at offset 3 and
    // the check at 3 + 1024 = 1027.
    const std::string block = TBlockSender::MakeBlock(7, data, c.check, c.order);
    EXPECT_EQ(block.substr(0, 3), Bytes({STX, 7, 248}));
    EXPECT_EQ(block.substr(3, 1024), data);
    EXPECT_EQ(block.substr(1027), c.tail);
}

// The sum is 1024 * 65 = 66560 = 260 * 256, so its low byte is 0. The two ARC cases hold the same
// value, 0x1884, in both byte orders. The XModem tail is computed by CrcXModem16 itself, so that
// case proves the check's choice, place and order, not its arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Checks, BlockCheckTest,
    ::testing::Values(
        TCheckCase{"Sum8", TBlockCheck::Sum8, TByteOrder::HighFirst, Bytes({0x00})},
        TCheckCase{"ArcLowFirst", TBlockCheck::CrcArc16, TByteOrder::LowFirst, Bytes({0x84, 0x18})},
        TCheckCase{"ArcHighFirst", TBlockCheck::CrcArc16, TByteOrder::HighFirst, Bytes({0x18, 0x84})},
        TCheckCase{"XModemHighFirst", TBlockCheck::CrcXModem16, TByteOrder::HighFirst,
                   EncodeBE16(CrcXModem16(std::string(1024, 'A')))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockCheck, BlockZeroCarriesTheComplement255)
{
    EXPECT_EQ(TBlockSender::MakeBlock(0, "x", TBlockCheck::Sum8, TByteOrder::LowFirst).substr(1, 2),
              Bytes({0, 255}));
}

struct TStartCase {
    const char* name;
    std::string bytes; // wrong ones, then the start byte
    std::size_t checkBytes;
};

class StartTest : public BlockSenderTest, public ::testing::WithParamInterface<TStartCase> { };

TEST_P(StartTest, TheStartByteChoosesTheCheckAfterTheToleratedWrongOnes)
{
    const TStartCase& c = GetParam();
    // No EndTransmission is passed, so the sender is done once its single block is acknowledged.
    auto sent = Start("hello");
    peer_.Write(c.bytes);
    const std::string block = ReadBlock(c.checkBytes);
    peer_.Write(Ack());
    EXPECT_EQ(sent.get(), "");
    // Must stop the test here on a short block: substr(1027) throws when fewer bytes came.
    ASSERT_EQ(block.size(), 3 + 1024 + c.checkBytes);
    const std::string data = block.substr(3, 1024);
    const std::string check = block.substr(1027);
    switch (c.bytes.back()) {
    case NAK:
        EXPECT_EQ(check, std::string(1, static_cast<char>(Sum8(data))));
        break;
    case 'C':
        EXPECT_EQ(check, EncodeLE16(CrcArc16(data)));
        break;
    default:
        EXPECT_EQ(check, EncodeLE16(CrcXModem16(data)));
        break;
    }
}

// Three wrong bytes are exactly what WrongStartBytes tolerates, and zeros pass as letters do. The
// zeros need the count constructor, as a literal would end at the first one.
INSTANTIATE_TEST_SUITE_P(Starts, StartTest,
                         ::testing::Values(TStartCase{"Nak", std::string(1, NAK), 1},
                                           TStartCase{"CAfterThreeWrong", "abcC", 2},
                                           TStartCase{"XAfterThreeZeros", std::string(3, '\0') + "X", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockSenderTest, OneWrongStartByteTooManyRaisesTheRulesText)
{
    auto sent = Start("hello");
    // Four wrong bytes, one over the limit; the lower-case c does not match the start byte 'C'.
    peer_.Write("abcd");
    EXPECT_EQ(sent.get(), "Error (No start)");
    EXPECT_EQ(peer_.ReadUntilQuiet(100), "");
}

struct TAnswerCase {
    const char* name;
    bool drain;
    int resends; // after answering "xyz" in one go
};

class OtherAnswerTest : public BlockSenderTest, public ::testing::WithParamInterface<TAnswerCase> { };

// Draining lets a talking line fall silent; without it every byte is an
// answer of its own.
TEST_P(OtherAnswerTest, OtherAnswersHaveTheBlockSentAgainWithoutCounting)
{
    const TAnswerCase& c = GetParam();
    rules_.DrainOtherAnswers = c.drain;
    rules_.Retries = 0; // other answers never count
    auto sent = Start("hello");
    peer_.Write("C");
    std::vector<std::string> blocks{ReadBlock(2)};
    // With draining, x causes one resend and y and z are thrown away; without it each of the three
    // causes a resend. If these answers counted, Retries = 0 would end the transfer at the first
    // one.
    peer_.Write("xyz");
    for (int i = 0; i < c.resends; ++i)
        blocks.push_back(ReadBlock(2));
    peer_.Write(Ack());
    EXPECT_EQ(sent.get(), "");
    EXPECT_EQ(peer_.ReadUntilQuiet(300), "") << "no more blocks";
    for (const std::string& block : blocks)
        EXPECT_EQ(block, blocks[0]);
    EXPECT_EQ(log_.Count(0), c.resends);
    EXPECT_TRUE(log_.Has("Error (ACK Expected, 120 Received)", 0));
}

INSTANTIATE_TEST_SUITE_P(Drain, OtherAnswerTest,
                         ::testing::Values(TAnswerCase{"Drained", true, 1}, TAnswerCase{"Each", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TRetryCase {
    const char* name;
    char answer;
    int retries;
};

class RetryTest : public BlockSenderTest, public ::testing::WithParamInterface<TRetryCase> { };

TEST_P(RetryTest, OneTimeOutOrNakTooManyEndsTheTransfer)
{
    const TRetryCase& c = GetParam();
    rules_.Retries = c.retries;
    rules_.PauseAfterNak = true;
    auto sent = Start("hello");
    peer_.Write("C");
    // Runs retries + 1 times, for the first send and the allowed repeats: 11 blocks for ten
    // retries and 3 for two.
    for (int i = 0; i <= c.retries; ++i) {
        ASSERT_EQ(ReadBlock(2).size(), 1029u) << "send " << i + 1;
        // A zero byte counts as a time-out does, which spares the test the 5000 ms wait.
        peer_.Write(std::string(1, c.answer));
    }
    EXPECT_EQ(sent.get(), "Error (Too many retries)");
    EXPECT_EQ(peer_.ReadUntilQuiet(100), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, RetryTest,
                         ::testing::Values(TRetryCase{"TenNaks", NAK, 10},
                                           TRetryCase{"TwoTimeOuts", '\0', 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockSenderTest, TheReceiversCancelEndsTheTransfer)
{
    auto sent = Start("hello");
    peer_.Write("C");
    ReadBlock(2);
    peer_.Write(std::string(1, CAN));
    EXPECT_EQ(sent.get(), "Error (Device aborted)");
}

class FillerTest : public BlockSenderTest, public ::testing::WithParamInterface<bool> { };

TEST_P(FillerTest, AShortLastBlockEndsInZerosOrInWhatTheBlockBeforeLeft)
{
    rules_.ZeroFiller = GetParam();
    const std::string data = Pattern(1500);
    auto sent = Start(data, [](TBlockSender& sender) { sender.EndTransmission(); });
    peer_.Write(std::string(1, NAK));
    std::string received;
    for (int i = 0; i < 2; ++i) {
        received += ReadBlock(1).substr(3, 1024);
        peer_.Write(Ack());
    }
    EXPECT_EQ(peer_.Read(1, 5000), std::string(1, EOT));
    peer_.Write(Ack());
    EXPECT_EQ(sent.get(), "");
    EXPECT_EQ(received.substr(0, 1500), data);
    // 1500 bytes fill one block and 476 bytes of the next, which leaves 1024 - 476 = 548 to fill.
    // Without ZeroFiller those places still hold the first block's bytes 476 to 1023.
    EXPECT_EQ(received.substr(1500), GetParam() ? std::string(548, '\0') : data.substr(476, 548));
}

INSTANTIATE_TEST_SUITE_P(Filler, FillerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Zeros" : "PreviousBlock"; });

class CancelBetweenBlocksTest : public BlockSenderTest, public ::testing::WithParamInterface<bool> { };

// A cancel that comes while the next block is read from the source.
TEST_P(CancelBetweenBlocksTest, EndsTheBlocksAtOnceOrAfterTheNextAnswer)
{
    rules_.CancelEndsBlocks = GetParam();
    fillCancels_ = true;
    // Data for three blocks and an EndTransmission, so that a sender that went on would show
    // itself by another block or an EOT.
    auto sent = Start(Pattern(3000), [](TBlockSender& sender) { sender.EndTransmission(); });
    peer_.Write("C");
    ReadBlock(2);
    peer_.Write(Ack());
    // Without CancelEndsBlocks the block being read still goes out, as number 2 with complement
    // 253, and the cancel takes effect after its answer.
    if (!GetParam()) {
        EXPECT_EQ(ReadBlock(2).substr(1, 2), Bytes({2, 253}));
        peer_.Write(Ack());
    }
    EXPECT_EQ(sent.get(), "Error (Cancelled)");
    EXPECT_EQ(peer_.ReadUntilQuiet(100), "") << "no other block and no EOT";
}

// A cancel while the refusal of a block is being reported.
TEST_P(CancelBetweenBlocksTest, EndsBeforeTheBlockGoesAgainOrAfterItsNextAnswer)
{
    rules_.CancelEndsBlocks = GetParam();
    // Fires while the sender reports the answer 'x', so the cancel is set before the sender turns
    // to the resend.
    log_.OnReport = [this](const TReport&) { cancelled_ = true; };
    auto sent = Start("hello", [](TBlockSender& sender) { sender.EndTransmission(); });
    peer_.Write("C");
    const std::string first = ReadBlock(2);
    peer_.Write("x");
    if (!GetParam()) {
        EXPECT_EQ(ReadBlock(2), first);
        peer_.Write(Ack());
    }
    EXPECT_EQ(sent.get(), "Error (Cancelled)");
    EXPECT_EQ(peer_.ReadUntilQuiet(100), "") << "no other block and no EOT";
}

INSTANTIATE_TEST_SUITE_P(Rules, CancelBetweenBlocksTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AtOnce" : "AfterTheNextAnswer"; });

class CancelAtTheEndTest : public BlockSenderTest, public ::testing::WithParamInterface<bool> { };

TEST_P(CancelAtTheEndTest, ACancelWhileEotWaitsEndsQuietlyOrAsAFailure)
{
    rules_.CancelEndsEotQuietly = GetParam();
    auto sent = Start("", [](TBlockSender& sender) { sender.EndTransmission(); });
    peer_.Write("C");
    EXPECT_EQ(peer_.Read(1, 5000), std::string(1, EOT));
    // The cancel must be set before the NAK is written: the NAK wakes the sender, which has to
    // find the cancel already there.
    cancelled_ = true;
    peer_.Write(std::string(1, NAK));
    EXPECT_EQ(sent.get(), GetParam() ? "" : "Error (Cancelled)");
    EXPECT_EQ(peer_.ReadUntilQuiet(100), "") << "no second EOT";
}

INSTANTIATE_TEST_SUITE_P(Rules, CancelAtTheEndTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Quietly" : "AsAFailure"; });

} // namespace
