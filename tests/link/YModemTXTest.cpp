#include "tests/link/DeviceWire.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "tests/support/ReportLog.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/PtyPeer.h"
#include "platform/Utils.h"
#include "link/YModemTX.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>

namespace {

// Plays the receiving device: asks for the mode with start, acknowledges every
// block and the EOT. Returns the blocks as they came.
std::vector<std::string> AcceptBlocks(TPtyPeer& peer, char start)
{
    peer.Write(std::string(1, start));
    // A block is 3 header bytes, 1024 data bytes and the check: 3 + 1024 + 2 = 1029 with CRC, 1028
    // with the sum. A wrong length here would leave bytes behind to be read as the next header.
    const std::size_t blockSize = start == 'C' ? 1029 : 1028;
    std::vector<std::string> blocks;
    for (;;) {
        // The header is read alone because EOT comes as a single byte; asking for a whole block
        // would wait for the rest in vain.
        const std::string header = peer.Read(1, 5000);
        // An empty read means the five seconds ran out. Returning what has arrived ends the device
        // thread, which Send would otherwise wait for without end.
        if (header.empty()) {
            ADD_FAILURE() << "the sender fell silent after " << blocks.size() << " blocks";
            return blocks;
        }
        if (header[0] == EOT) {
            peer.Write(std::string(1, ACK));
            return blocks;
        }
        blocks.push_back(header + peer.Read(blockSize - 1, 5000));
        peer.Write(std::string(1, ACK));
    }
}

class SenderTest : public ::testing::Test {
protected:
    // Sends file, announced at its size unless told otherwise, while device
    // plays the other end; true on Success.
    bool Send(const std::string& file, const std::function<void()>& device, std::int64_t announced = -1)
    {
        std::error_code ec; // a missing file is announced at 0
        if (announced < 0)
            announced = static_cast<std::int64_t>(std::filesystem::file_size(file, ec));
        if (ec)
            announced = 0;
        auto played = std::async(std::launch::async, device);
        TStarted<TYModemTX> sender(sync_, port_.get(), log_.Fn(),
                                   TLocalFile{file, ExtractFileName(file), announced});
        sender_ = &sender;
        sender.WaitFor();
        sender_ = nullptr;
        played.get();
        return sender->Success();
    }
    std::string SendFile(const std::string& content)
    {
        const std::string path = folder_ / "data.bin";
        SaveStringToFile(content, path);
        return path;
    }

    TPtyPeer peer_;
    // Needs peer_ to be built already, so the order of these members must stay.
    std::unique_ptr<TSerialPort> port_ = OpenCom(peer_.SlavePath());
    TSyncQueue sync_;
    TReportLog log_;
    TScratchFolder folder_;
    TStarted<TYModemTX>* sender_ = nullptr;
};

struct TSizeCase {
    std::size_t size;
    char start;
};

class SenderBlocksTest : public SenderTest, public ::testing::WithParamInterface<TSizeCase> { };

TEST_P(SenderBlocksTest, SendsNumberedFullBlocksWithZeroFiller)
{
    const auto [size, start] = GetParam();
    const std::string content = Pattern(size);
    const std::string path = SendFile(content);
    std::vector<std::string> blocks;
    EXPECT_TRUE(Send(path, [&] { blocks = AcceptBlocks(peer_, start); }));

    // Rounds up to whole blocks: 1500 gives 2, 1024 gives 1 and 0 gives none. It has to be an
    // ASSERT, because with too few blocks the unsigned subtraction below would wrap to a huge
    // length.
    ASSERT_EQ(blocks.size(), (size + 1023) / 1024);
    // For 1500 bytes this adds 2 * 1024 - 1500 = 548 zeros.
    std::string padded = content + std::string(blocks.size() * 1024 - size, '\0');
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string& block = blocks[i];
        const std::string data = padded.substr(i * 1024, 1024);
        // Numbers start at 1, and the third byte is 255 minus the number, hence 254 - i: the first
        // block has 1 and 254, the second 2 and 253.
        EXPECT_EQ(block.substr(0, 3), Bytes({STX, static_cast<int>(i + 1), static_cast<int>(254 - i)}));
        EXPECT_EQ(block.substr(3, 1024), data) << "block " << i + 1;
        // On the wire the low byte of the CRC comes first.
        const std::uint16_t crc = CrcArc16(data);
        EXPECT_EQ(block.substr(1027), start == 'C' ? Bytes({crc & 0xFF, crc >> 8}) : Bytes({Sum8(data)}));
    }
    EXPECT_EQ(peer_.ReadUntilQuiet(200), "") << "nothing after the EOT";

    // Guards the indexing below. Even an empty file gives four reports: waiting, copying, the sent
    // line and the closing one.
    ASSERT_GE(log_.All().size(), 4u);
    EXPECT_EQ(log_.All()[0].text, "Waiting for synchronization");
    EXPECT_TRUE(log_.Has("Copying " + path, 1));
    // One progress report of kind 2 for each block, so an empty file has none.
    EXPECT_EQ(log_.Count(2), static_cast<int>(size ? blocks.size() : 0));
    EXPECT_EQ(log_.Count(0), 0);
    EXPECT_EQ(log_.All().back().kind, 3);
    EXPECT_EQ(log_.All().back().text, "");
    EXPECT_EQ(log_.All()[log_.All().size() - 2].text.rfind("data.bin sent at ", 0), 0u);
}

// The sizes sit on the block edges: 0 sends EOT at once, 1024 must not bring an extra empty block,
// and 1025 puts a single byte in a second block with 1023 zeros after it.
INSTANTIATE_TEST_SUITE_P(Sizes, SenderBlocksTest,
                         ::testing::Values(TSizeCase{0, 'C'}, TSizeCase{1024, 'C'}, TSizeCase{1025, NAK},
                                           TSizeCase{1500, 'C'}, TSizeCase{1500, NAK}),
                         [](const auto& info) {
                             return std::to_string(info.param.size) +
                                    (info.param.start == 'C' ? "Crc" : "Checksum");
                         });

// The put command announced the size the file had when it was examined.
TEST_F(SenderTest, AFileThatGrewGoesAsAnnounced)
{
    const std::string content = Pattern(3000);
    const std::string path = SendFile(content);
    std::vector<std::string> blocks;
    EXPECT_TRUE(Send(
        path, [&] { blocks = AcceptBlocks(peer_, 'C'); }, 1500));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].substr(3, 1024), content.substr(1024, 476) + std::string(548, '\0'));
}

TEST_F(SenderTest, ABlockOfLettersAEndsWithTheKnownChecks)
{
    const std::string path = SendFile(std::string(1024, 'A'));
    // The expected bytes are written out, so they also hold the line if the helpers that compute
    // checks for the other test change. 1024 * 65 = 66560 is 260 * 256, so the one-byte sum is 0;
    // the CRC 0x1884 appears low byte first. Both rounds use the same port, so the first must
    // leave nothing unread.
    for (const auto& [start, tail] : {std::pair{'C', Bytes({0x84, 0x18})}, std::pair{NAK, Bytes({0x00})}}) {
        std::vector<std::string> blocks;
        EXPECT_TRUE(Send(path, [&] { blocks = AcceptBlocks(peer_, start); }));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].substr(1027), tail);
    }
}

TEST_F(SenderTest, TheBlockAfter255IsNumberedZero)
{
    // 256 full blocks and one byte make 257 blocks, enough to see the number pass 255, go to 0 and
    // carry on with 1. The complement follows it: 0, 255, 254.
    const std::string path = SendFile(Pattern(256 * 1024 + 1));
    std::vector<std::string> blocks;
    EXPECT_TRUE(Send(path, [&] { blocks = AcceptBlocks(peer_, 'C'); }));
    ASSERT_EQ(blocks.size(), 257u);
    EXPECT_EQ(blocks[254].substr(1, 2), Bytes({255, 0}));
    EXPECT_EQ(blocks[255].substr(1, 2), Bytes({0, 255}));
    EXPECT_EQ(blocks[256].substr(1, 2), Bytes({1, 254}));
}

// An answer other than ACK is reported and the same block goes again.
struct TRefusalCase {
    char answer;
    const char* report;
};

class SenderRefusalTest : public SenderTest, public ::testing::WithParamInterface<TRefusalCase> { };

TEST_P(SenderRefusalTest, ResendsTheSameBlock)
{
    const auto [answer, report] = GetParam();
    const std::string path = SendFile("hello");
    std::string first, second;
    EXPECT_TRUE(Send(path, [&] {
        peer_.Write("C");
        // Reads the whole block before answering, so that the next 1029 bytes are the repeat from
        // its first byte on.
        first = peer_.Read(1029, 5000);
        peer_.Write(std::string(1, answer));
        second = peer_.Read(1029, 5000);
        peer_.Write(std::string(1, ACK));
        EXPECT_EQ(peer_.Read(1, 5000), std::string(1, EOT));
        peer_.Write(std::string(1, ACK));
    }));
    EXPECT_EQ(first.size(), 1029u);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(log_.Has(report, 0));
}

// The report gives the answer as a decimal byte value: NAK is 21 and 'x' is 120.
INSTANTIATE_TEST_SUITE_P(Answers, SenderRefusalTest,
                         ::testing::Values(TRefusalCase{NAK, "Error (ACK Expected, 21 Received)"},
                                           TRefusalCase{'x', "Error (ACK Expected, 120 Received)"}),
                         [](const auto& info) { return info.param.answer == NAK ? "Nak" : "OtherByte"; });

// Every failure reports its text, sends three CAN and ends unsuccessful.
struct TFailureCase {
    // The unnamed namespace keeps this type apart from the one of the same name in the receiver's
    // test.
    const char* name;
    std::function<void(TPtyPeer&)> device;
    const char* error;
};

class SenderFailureTest : public SenderTest, public ::testing::WithParamInterface<TFailureCase> { };

TEST_P(SenderFailureTest, ReportsAndCancels)
{
    const TFailureCase& c = GetParam();
    // 3000 bytes make three blocks, which the EndNeverAcknowledged script relies on when it
    // acknowledges exactly three.
    const std::string path = SendFile(Pattern(3000));
    EXPECT_FALSE(Send(path, [&] {
        c.device(peer_);
        // Each script has to read all that the sender wrote before cancelling, or those bytes
        // would turn up here in place of the CAN.
        EXPECT_EQ(peer_.Read(3, 5000), std::string(3, CAN));
    }));
    EXPECT_TRUE(log_.Has(c.error, 0)) << c.name;
    EXPECT_EQ(log_.All().back().kind, 3);
    EXPECT_EQ(peer_.ReadUntilQuiet(200), "");
}

INSTANTIATE_TEST_SUITE_P(Failures, SenderFailureTest,
                         ::testing::Values(TFailureCase{"NoStartRequest",
                                                        [](TPtyPeer& peer) { peer.Write("xxxxxx"); },
                                                        "Error (Too many retries)"},
                                           TFailureCase{"DeviceCancels",
                                                        [](TPtyPeer& peer) {
                                                            // The block is read first, so the CAN arrives as the
                                                            // answer to a block and not during the start.
                                                            peer.Write("C");
                                                            peer.Read(1029, 5000);
                                                            peer.Write(std::string(1, CAN));
                                                        },
                                                        "Error (Device aborted)"},
                                           TFailureCase{"EndNeverAcknowledged",
                                                        [](TPtyPeer& peer) {
                                                            peer.Write("C");
                                                            for (int i = 0; i < 3; ++i) {
                                                                peer.Read(1029, 5000);
                                                                peer.Write(std::string(1, ACK));
                                                            }
                                                            // Every NAK but the last brings another EOT; after
                                                            // the tenth the sender gives up and the three CAN
                                                            // follow.
                                                            for (int i = 0; i < 10; ++i) {
                                                                EXPECT_EQ(peer.Read(1, 5000),
                                                                          std::string(1, EOT));
                                                                peer.Write(std::string(1, NAK));
                                                            }
                                                        },
                                                        "Error (Too many retries)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SenderTest, ElevenSilentAnswersEndTheTransfer)
{
    // A 0x00 answer is what an empty read gives too; sending it keeps the
    // test to the ten 800 ms pauses.
    const std::string path = SendFile("x");
    std::vector<std::string> sent;
    EXPECT_FALSE(Send(path, [&] {
        peer_.Write("C");
        // The first sending and ten repeats make eleven blocks; the eleventh empty answer brings
        // the cancel. The read limit of 5000 ms leaves ample room for the 800 ms pause before a
        // repeat.
        for (int i = 0; i < 11; ++i) {
            sent.push_back(peer_.Read(1029, 5000));
            peer_.Write(std::string(1, '\0'));
        }
        EXPECT_EQ(peer_.Read(3, 5000), std::string(3, CAN));
    }));
    ASSERT_EQ(sent.size(), 11u);
    for (const std::string& block : sent)
        EXPECT_EQ(block, sent[0]);
    EXPECT_TRUE(log_.Has("Error (Too many retries)", 0));
}

TEST_F(SenderTest, AMissingFileIsReportedAfterSynchronisation)
{
    // The file is not created, so opening gives error 2. The device asks for CRC mode and must
    // then see CAN without any block before it.
    const std::string path = folder_ / "missing.bin";
    EXPECT_FALSE(Send(path, [&] {
        peer_.Write("C");
        EXPECT_EQ(peer_.Read(3, 5000), std::string(3, CAN));
    }));
    EXPECT_TRUE(log_.Has("Error (Unable to open file " + path + " 2)", 0));
}

TEST_F(SenderTest, TheFileBeingSentIsNotInheritedByOtherPrograms)
{
    const std::string path = SendFile("x");
    std::vector<bool> flags;
    EXPECT_TRUE(Send(path, [&] {
        peer_.Write("C");
        EXPECT_EQ(peer_.Read(1029, 5000).size(), 1029u);
        // Holding back the ACK keeps the transfer, and with it the file, open while the
        // descriptors are inspected. Taken after the ACK, the list could already be empty.
        flags = CloseOnExecFlags(path); // the sender waits for this answer
        peer_.Write(std::string(1, ACK));
        EXPECT_EQ(peer_.Read(1, 5000), std::string(1, EOT));
        peer_.Write(std::string(1, ACK));
    }));
    // A single entry is expected: one open descriptor for the path, with close-on-exec set.
    EXPECT_EQ(flags, std::vector<bool>{true});
}

TEST_F(SenderTest, TerminateStopsAfterTheCurrentAnswer)
{
    const std::string path = SendFile(Pattern(5000));
    // The callback must be in place before Send starts the worker. Position 1024 is reported after
    // the first block, so the stop request falls between the first and second answers.
    log_.OnReport = [this](const TReport& r) {
        if (r.kind == 2 && r.position == 1024)
            sender_->Terminate(); // while the second block is on its way
    };
    int blocks = 0;
    EXPECT_FALSE(Send(path, [&] {
        peer_.Write("C");
        // Counts whole blocks and stops at the first read that falls short of 1029 bytes, which is
        // how the three CAN or silence end the loop. 5000 bytes would need five blocks, so a count
        // of 2 shows that the rest were held back.
        for (std::string block; (block = peer_.Read(1029, 3000)).size() == 1029; ++blocks)
            peer_.Write(std::string(1, ACK));
    }));
    EXPECT_EQ(blocks, 2);
    EXPECT_TRUE(log_.Has("Error (aborted by user)", 0));
    EXPECT_EQ(log_.All().back().kind, 3);
}

} // namespace
