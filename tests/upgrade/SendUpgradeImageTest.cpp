// The image transfer after the "D" command, as the boot loader sees it on
// the line: start bytes, blocks, checks, filler, answers, end and failures.

#include "tests/upgrade/BootLoaderScript.h"

#include <filesystem>

namespace {

std::string Bytes(std::size_t count, char value)
{
    return std::string(count, value);
}

// A text shorter than the prefix gives false, because compare then sees fewer characters than the
// prefix has.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The start byte picks the transfer mode: NAK for plain blocks with checksums, 'C' for plain
// blocks with CRCs, 'Y' for the compressed stream with checksums.
struct TModeCase {
    const char* name;
    char start;
    std::size_t size;
};

// GoogleTest finds this function by the argument's type and uses it to show the parameter; without
// it the raw bytes of the struct would be printed.
void PrintTo(const TModeCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class ImageTransferTest : public BootLoaderTest, public ::testing::WithParamInterface<TModeCase> { };

TEST_P(ImageTransferTest, TheBootLoaderReceivesTheFileInTheModeItAskedFor)
{
    const TModeCase mode = GetParam();
    const bool crc = mode.start == 'C';
    const bool compressed = mode.start == 'Y';
    const std::string image = TestImage(mode.size);
    WriteRom(image);
    TReceivedImage received;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes(std::string(1, mode.start));
        received = ReceiveImage(peer, crc);
        FinishDialogue(peer);
    });

    EXPECT_TRUE(outcome_.Completed()) << outcome_.Failure;
    EXPECT_TRUE(received.ended);
    for (std::size_t i = 0; i < received.numbers.size(); ++i)
        ASSERT_EQ(received.numbers[i], static_cast<std::uint8_t>(i + 1)) << "block " << i + 1;
    if (compressed) {
        EXPECT_EQ(DecompressChunks(CompressedStream(received.Data(), image.size())), image);
        EXPECT_EQ(reports_.Count("Compress streaming", 1), 1);
        ASSERT_FALSE(logLines_.empty());
        EXPECT_TRUE(StartsWith(logLines_[0], "compress block ")) << logLines_[0];
    } else {
        EXPECT_EQ(received.blocks.size(), (image.size() + 1023) / 1024);
        EXPECT_EQ(received.Data().substr(0, image.size()), image);
        EXPECT_EQ(reports_.Count("Compress streaming", 1), 0);
    }

    EXPECT_EQ(reports_.Count("Sending " + romPath_, 1), 1);
    const auto reports = reports_.All();
    const auto progress = std::find_if(reports.begin(), reports.end(),
                                       [](const TReport& r) { return r.kind == 2 && r.max != 127; });
    ASSERT_NE(progress, reports.end());
    // The compressor has taken in a whole chunk of the file before the first block.
    EXPECT_EQ(progress->position, compressed ? 19 * 1024 : 0);
    EXPECT_EQ(progress->max, static_cast<std::int64_t>(image.size()));
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [&](const TReport& r) {
        return r.kind == 1 && StartsWith(r.text, romPath_ + " sent at ");
    }));
    EXPECT_EQ(reports_.Last().text, "Device Rebooted");
}

// 50000 bytes span three chunks, the last one short. 256 * 1024 + 100 bytes make 257 blocks,
// enough for the block number to pass 255 and wrap.
INSTANTIATE_TEST_SUITE_P(StartBytes, ImageTransferTest,
                         ::testing::Values(TModeCase{"NakGivesPlainWithChecksums", NAK, 3000},
                                           TModeCase{"CGivesPlainWithCrcs", 'C', 3000},
                                           TModeCase{"YGivesCompressedWithChecksums", 'Y', 50000},
                                           TModeCase{"Block256IsNumberedZero", 'C', 256 * 1024 + 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootLoaderTest, AnEmptyFileSendsNoBlockButStillEndsTheTransmission)
{
    WriteRom("");
    TReceivedImage received;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes(std::string(1, NAK));
        received = ReceiveImage(peer, false);
        FinishDialogue(peer);
    });
    EXPECT_TRUE(received.blocks.empty());
    EXPECT_TRUE(received.ended);
    EXPECT_EQ(reports_.Count(romPath_ + " sent at 0 Kbyte/s", 1), 1);
    for (const TReport& r : reports_.All())
        EXPECT_FALSE(r.kind == 2 && r.max != 127) << r.text;
    EXPECT_TRUE(outcome_.Completed()) << outcome_.Failure;
}

// The block buffer is reused: a short last block carries on with what the
// block before left in it, and with zeros when there was none.
TEST_F(BootLoaderTest, AShortLastBlockIsFilledFromThePreviousBlock)
{
    const std::string image = TestImage(1500);
    WriteRom(image);
    TReceivedImage received;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes(std::string(1, NAK));
        received = ReceiveImage(peer, false);
        FinishDialogue(peer);
    });
    ASSERT_EQ(received.blocks.size(), 2u);
    // The file has 1500 - 1024 = 476 bytes left for block two. The other 548 bytes are still those
    // that block one put at offsets 476 to 1023 of the buffer.
    EXPECT_EQ(received.blocks[1], image.substr(1024) + image.substr(476, 548));
}

TEST_F(BootLoaderTest, AFileShorterThanABlockIsFilledWithZerosAndNeverShowsNegativeProgress)
{
    const std::string image = TestImage(500);
    WriteRom(image);
    TReceivedImage received;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes("C");
        received = ReceiveImage(peer, true);
        FinishDialogue(peer);
    });
    ASSERT_EQ(received.blocks.size(), 1u);
    // With no earlier block the 1024 - 500 = 524 bytes of filler are zeros.
    EXPECT_EQ(received.blocks[0], image + Bytes(524, '\0'));
    // 500 bytes are less than one Kbyte, so both the position and the size show as 0.
    EXPECT_EQ(reports_.Count("0/0 Kbytes\r\n(0%)\r\n0 Kbyte/s", 2), 1);
}

// The flag sent tells whether the transfer is expected to begin after that many wrong bytes.
struct TStartCase {
    const char* name;
    int wrongBytes;
    bool sent;
};

void PrintTo(const TStartCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class StartByteTest : public BootLoaderTest, public ::testing::WithParamInterface<TStartCase> { };

TEST_P(StartByteTest, TwentyWrongStartBytesAreTolerated)
{
    WriteRom(TestImage(100));
    TReceivedImage received;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes(Bytes(GetParam().wrongBytes, 'x') + NAK);
        if (GetParam().sent) {
            received = ReceiveImage(peer, false);
            FinishDialogue(peer);
        }
    });
    if (GetParam().sent) {
        EXPECT_EQ(received.blocks.size(), 1u);
        EXPECT_TRUE(outcome_.Completed()) << outcome_.Failure;
    } else {
        // The dialogue ends silently: no report, and nothing more on the line.
        EXPECT_EQ(outcome_.Failure, "Error (No start synchronization)");
        EXPECT_EQ(reports_.Last().text, "Waiting for synconization");
        EXPECT_EQ(peer_.ReadUntilQuiet(200), "");
    }
}

// The two cases sit on either side of the limit.
INSTANTIATE_TEST_SUITE_P(WrongBytes, StartByteTest,
                         ::testing::Values(TStartCase{"Twenty", 20, true},
                                           TStartCase{"TwentyOne", 21, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootLoaderTest, AnUnexpectedAnswerResendsTheBlockAtOnceWithoutCounting)
{
    WriteRom(TestImage(1000));
    std::vector<std::string> sent;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes("C");
        // More than the ten retries a time-out or NAK is allowed.
        for (int i = 0; i < 15; ++i) {
            sent.push_back(ReadBlock(peer, true));
            peer.Write("C");
        }
        ReceiveImage(peer, true);
        FinishDialogue(peer);
    });
    EXPECT_EQ(reports_.Count("Error (ACK Expected, 67 Received)", 0), 15);
    for (const std::string& block : sent)
        EXPECT_EQ(block, sent[0]);
    EXPECT_TRUE(outcome_.Completed()) << outcome_.Failure;
}

// The file has its full size when the transfer starts and is cut to shrunkSize after the first
// block.
struct TShrinkCase {
    const char* name;
    char start;
    std::size_t size;
    std::size_t shrunkSize;
};

void PrintTo(const TShrinkCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class ShrinkingFileTest : public BootLoaderTest, public ::testing::WithParamInterface<TShrinkCase> { };

// A ROM file that cannot be read in full any more ends the transfer through
// its failure path: the boot loader gets cancel bytes, never bytes that are
// not the file's.
TEST_P(ShrinkingFileTest, AFileThatEndsEarlyCancelsTheTransfer)
{
    const TShrinkCase shrink = GetParam();
    const bool compressed = shrink.start == 'Y';
    const std::string image = TestImage(shrink.size);
    WriteRom(image);
    std::string received;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes(std::string(1, shrink.start));
        for (;;) {
            const std::string first = peer.Read(1, 10000);
            if (first != std::string(1, STX)) {
                EXPECT_EQ(first + peer.Read(3, 10000), Bytes(4, CAN));
                break;
            }
            received += ReadBlockAfterStx(peer, false);
            if (received.size() == 1024)
                std::filesystem::resize_file(romPath_, shrink.shrunkSize);
            peer.Write(std::string(1, ACK));
        }
        FinishDialogue(peer);
    });

    std::string expected = image.substr(0, 1024);
    if (compressed) {
        expected.clear();
        for (std::size_t at = 0; at < image.size(); at += kChunkRawSize)
            CompressChunk(std::string_view(image).substr(at, kChunkRawSize), expected);
    }
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received, expected.substr(0, received.size()));
    if (!compressed) {
        EXPECT_EQ(received.size(), 1024u);
    }
    const TReport failure = reports_.All().at(reports_.All().size() - 2);
    EXPECT_EQ(failure.kind, 0);
    EXPECT_TRUE(StartsWith(failure.text, "Error Error (Cannot read the ROM file")) << failure.text;
    EXPECT_FALSE(outcome_.Completed());
    EXPECT_EQ(reports_.Last().text, "Device Rebooted");
}

// Both new sizes fall inside the second unit read: 1500 lies in the plain block from 1024 to 2048,
// and 30000 in the chunk from 20480 to 40960. The first unit can still be sent in full.
INSTANTIATE_TEST_SUITE_P(Modes, ShrinkingFileTest,
                         ::testing::Values(TShrinkCase{"Plain", NAK, 4096, 1500},
                                           TShrinkCase{"Compressed", 'Y', 3 * 20480, 30000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
