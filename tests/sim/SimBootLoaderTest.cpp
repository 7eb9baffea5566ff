// The simulated boot loader, seen from the wire: the probe answer that
// marks upgrade mode, the ON-key lines, erasing, the image transfer in each
// of its three modes, and the reboot into the system.

#include "upgrade/ChunkFormat.h"
#include "sim/DeviceSim.h"
#include "tests/sim/RawLine.h"
#include "tests/sim/SimFolder.h"
#include "platform/Clock.h"
#include "platform/Utils.h"
#include "platform/WireBytes.h"

#include <gtest/gtest.h>

namespace {

const std::string kAck = "\x06";
const std::string kCan = "\x18";

// Cuts the image every kChunkRawSize bytes and compresses each piece separately into one stream.
// The last piece may be shorter, and an empty image gives an empty stream.
std::string CompressedStream(const std::string& image)
{
    std::string stream;
    for (std::size_t at = 0; at < image.size(); at += kChunkRawSize)
        CompressChunk(std::string_view(image).substr(at, kChunkRawSize), stream);
    return stream;
}

// The blocks as the program's image sender builds them: one buffer reused,
// so the last block ends with what the block before left in it.
std::vector<std::string> ImageBlocks(const std::string& stream, TImageMode mode)
{
    std::vector<std::string> blocks;
    std::string buffer(1024, '\0');
    for (std::size_t at = 0; at < stream.size(); at += 1024) {
        const std::string piece = stream.substr(at, 1024);
        // Only the first piece.size() bytes are replaced. With 45000 bytes, 43 blocks are full and
        // the last piece has 968 bytes, so 56 bytes of block 43 stay at the end of block 44.
        buffer.replace(0, piece.size(), piece);
        // Numbers start at 1 and wrap in one byte: the 256th block carries 0 and the complement
        // 255.
        const int number = static_cast<int>(blocks.size() + 1) & 0xFF;
        std::string block =
            std::string("\x02") + static_cast<char>(number) + static_cast<char>(255 - number) + buffer;
        // Only Crc mode has a two-byte check, sent high byte first; the Nak and Compressed modes
        // both end a block with the 8-bit sum.
        if (mode == TImageMode::Crc) {
            const std::uint16_t crc = CrcXModem16(buffer);
            block += static_cast<char>(crc >> 8);
            block += static_cast<char>(crc & 0xFF);
        } else {
            block += static_cast<char>(Sum8(buffer));
        }
        blocks.push_back(block);
    }
    return blocks;
}

// A test calls Start before it touches sim_ or line_, which are empty until then.
class SimBootLoader : public ::testing::Test {
protected:
    // The two ON lines and five erase blocks set here are the counts the dialogue test expects.
    // The expected image lies outside the served folder, and ImageMatches tells whether the
    // received one agrees with it.
    void Start(TImageMode mode, const std::string& expected)
    {
        SaveStringToFile(expected, folder_.Outside() / "image.rmg");
        TSimOptions options = folder_.Options();
        options.upgradeMode = true;
        options.imageMode = mode;
        options.onLines = 2;
        options.eraseBlocks = 5;
        options.expectedImage = (folder_.Outside() / "image.rmg").string();
        sim_.emplace(options);
        line_.emplace(TRawLine::Serial(sim_->StartPty()));
    }

    // Lines up to and including the prompt, as the upgrade reads them.
    std::string UntilPrompt()
    {
        // Reading one byte at a time leaves whatever follows the prompt in the line. A read that
        // times out ends the loop, and the partial text then fails the caller's comparison.
        std::string text;
        while (text.empty() || text.back() != '>') {
            const std::string more = line_->Read(1);
            if (more.empty())
                break;
            text += more;
        }
        return text;
    }

    // Members are destroyed in reverse order: the line closes first, then the simulator goes, and
    // the folder it serves goes last.
    TSimFolder folder_;
    std::optional<TDeviceSim> sim_;
    std::optional<TRawLine> line_;
};

// startByte is what the boot loader sends after "D" to invite the image in this mode.
struct TModeCase {
    TImageMode mode;
    char startByte;
};

// GoogleTest finds this by argument lookup and prints the mode's name instead of the raw bytes of
// the struct.
void PrintTo(const TModeCase& c, std::ostream* out)
{
    *out << (c.mode == TImageMode::Nak ? "nak" : c.mode == TImageMode::Crc ? "crc" : "compressed");
}

class SimBootLoaderModes : public SimBootLoader, public ::testing::WithParamInterface<TModeCase> { };

// Walks one whole upgrade in order: probe, reset, ON-key lines, prompt, erase, transfer, reboot.
// Each step reads its full answer, since a byte left over would be taken for the answer to the
// next step.
TEST_P(SimBootLoaderModes, DialogueFromProbeToReboot)
{
    // The size is no multiple of 1024, so in the uncompressed modes the last block ends in
    // leftover bytes, and ImageMatches must still hold.
    const std::string image = Pattern(45000);
    Start(GetParam().mode, image);

    line_->Write("V"); // the version probe: a boot loader's line, not a packet
    EXPECT_EQ(line_->Read(1), "V");
    // Clears whatever follows the "V", so that the check after "R" sees only new output.
    line_->ReadUntilQuiet();

    line_->Write("R");
    EXPECT_EQ(line_->ReadUntilQuiet().find_first_of(">"), std::string::npos);
    // With onLines at 2, the first two "V" each bring an ON line, and the third brings the version
    // and the prompt.
    for (int held = 0; held < 2; ++held) {
        line_->Write("V");
        EXPECT_NE(line_->ReadUntilQuiet().find("ON"), std::string::npos);
    }
    line_->Write("V");
    EXPECT_EQ(UntilPrompt(), "Version Tessel boot 1.0\r\nboot>");

    line_->Write("E");
    EXPECT_EQ(UntilPrompt(), "Erasing block 1\r\nErasing block 2\r\nErasing block 3\r\nErasing block 4\r\n"
                             "Erasing block 5\r\n\r\nboot>");

    line_->Write("D");
    EXPECT_EQ(line_->Read(1), std::string(1, GetParam().startByte));
    // The boot loader gets the compressed stream, but the comparison is with the plain image that
    // Start saved.
    const std::string stream = GetParam().mode == TImageMode::Compressed ? CompressedStream(image) : image;
    for (const std::string& block : ImageBlocks(stream, GetParam().mode)) {
        line_->Write(block);
        // A missing answer would shift all the later reads, so the test stops here at once.
        ASSERT_EQ(line_->Read(1), kAck);
    }
    line_->Write("\x04");
    EXPECT_EQ(line_->Read(1), kAck);
    // The prompt is awaited before the result is asked for, as it marks the end of the transfer.
    EXPECT_EQ(UntilPrompt(), "\r\nboot>");
    EXPECT_TRUE(sim_->ImageMatches());
    EXPECT_EQ(sim_->ImagesReceived(), 1);

    line_->Write("R");
    line_->Write("P");
    // The reboot runs in the simulator's own time, so its outcome is waited for, up to five
    // seconds.
    EXPECT_TRUE(sim_->WaitFor([&] { return !sim_->UpgradeMode(); }, 5000));
    EXPECT_EQ(sim_->Reboots(), 1);
    line_->ReadUntilQuiet();
    line_->Write("V"); // the system runs: a proper version packet
    // The packet has 17 bytes: 2 of length, 14 of text and 1 of sum.
    EXPECT_EQ(line_->Read(17), SerialFrame("Tessel 1.0 sim"));
    line_->Write(kAck);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimBootLoaderModes,
                         ::testing::Values(TModeCase{TImageMode::Nak, '\x15'},
                                           TModeCase{TImageMode::Crc, 'C'},
                                           TModeCase{TImageMode::Compressed, 'Y'}));

// The transfer itself succeeds: the block's check is right, so it is acknowledged and the image is
// counted. Only the comparison fails, and the reboot then ends in upgrade mode again.
TEST_F(SimBootLoader, WrongImageIsNotBootedInto)
{
    Start(TImageMode::Crc, "the expected image");
    line_->Write("D");
    EXPECT_EQ(line_->Read(1), "C");
    // The text has 13 bytes, so the whole image is one block.
    line_->Write(ImageBlocks("another image", TImageMode::Crc)[0]);
    EXPECT_EQ(line_->Read(1), kAck);
    line_->Write("\x04");
    EXPECT_EQ(line_->Read(1), kAck);
    UntilPrompt();
    EXPECT_EQ(sim_->ImagesReceived(), 1);
    EXPECT_FALSE(sim_->ImageMatches());
    line_->Write("RP");
    // Upgrade mode does not change here, so the reboot count is the only sign that the restart has
    // happened.
    EXPECT_TRUE(sim_->WaitFor([&] { return sim_->Reboots() == 1; }, 5000));
    EXPECT_TRUE(sim_->UpgradeMode());
}

// Faults can be set only after Start, which creates the simulator. The bad erase line still leads
// to a prompt, so the transfer can follow on the same connection.
TEST_F(SimBootLoader, FaultsSpoilEraseAndTransfer)
{
    Start(TImageMode::Nak, Pattern(3000));
    sim_->Faults().badEraseLine = 1;
    // 3000 bytes make three blocks, so the cancel at the second comes in mid-transfer and no image
    // is counted.
    sim_->Faults().receiveCancelAt = 2;
    line_->Write("E");
    EXPECT_EQ(UntilPrompt().substr(0, 18), "Erasing block x1\r\n");

    line_->Write("D");
    EXPECT_EQ(line_->Read(1), "\x15");
    const std::vector<std::string> blocks = ImageBlocks(Pattern(3000), TImageMode::Nak);
    line_->Write(blocks[0]);
    EXPECT_EQ(line_->Read(1), kAck);
    line_->Write(blocks[1]);
    EXPECT_EQ(line_->Read(1), kCan);
    EXPECT_EQ(UntilPrompt(), "\r\nboot>");
    EXPECT_EQ(sim_->ImagesReceived(), 0);
}

// On a loaded machine a block may come in pieces with a pause between them:
// it is still one block, and its rest is never read as the next header
// (here the rest begins with EOT).
TEST_F(SimBootLoader, ABlockThatPausesHalfWayIsStillOneBlock)
{
    std::string image = Pattern(2048);
    // Image byte 824 is byte 827 of the block, after the three header bytes. That is where the cut
    // falls, so the second write begins with 0x04.
    image[1024 - 200] = '\x04';
    Start(TImageMode::Nak, image);
    line_->Write("D");
    EXPECT_EQ(line_->Read(1), "\x15");
    const std::vector<std::string> blocks = ImageBlocks(image, TImageMode::Nak);
    const std::size_t cut = 3 + 1024 - 200;
    line_->Write(blocks[0].substr(0, cut));
    Sleep(1500);
    line_->Write(blocks[0].substr(cut));
    EXPECT_EQ(line_->Read(1), kAck);
    line_->Write(blocks[1]);
    EXPECT_EQ(line_->Read(1), kAck);
    line_->Write("\x04");
    EXPECT_EQ(line_->Read(1), kAck);
    EXPECT_EQ(UntilPrompt(), "\r\nboot>");
    EXPECT_TRUE(sim_->ImageMatches());
}

// The boot loader takes "D" but stays silent for the 2.5 seconds the test listens. The cancel
// bytes must still bring back the prompt.
TEST_F(SimBootLoader, SilentBootLoaderSendsNoStartByte)
{
    Start(TImageMode::Crc, "x");
    sim_->Faults().noStart = 1;
    line_->Write("D");
    EXPECT_EQ(line_->ReadUntilQuiet(2500), "");
    line_->Write(kCan + kCan + kCan + kCan); // the program gives up
    EXPECT_EQ(UntilPrompt(), "\r\nboot>");
}

// The device starts in its file server and answers "V" with a version packet. After "R" the same
// byte leads into the boot loader instead, so the test checks the mode before and after.
TEST(SimUserReset, AnUpgradesResetRequestRestartsTheDeviceInItsBootLoader)
{
    TSimFolder folder;
    TSimOptions options = folder.Options();
    options.userResetMs = 200;
    TDeviceSim sim(options);
    TRawLine line = TRawLine::Serial(sim.StartPty());
    line.Write("V"); // a plain probe is answered by the file server
    EXPECT_EQ(line.Read(17), SerialFrame("Tessel 1.0 sim"));
    line.Write("\x06");
    EXPECT_FALSE(sim.UpgradeMode());

    line.Write("R"); // the upgrade's reset, then its "V" once the user was asked
    EXPECT_EQ(line.ReadUntilQuiet(), "") << "the file server does not answer R";
    line.Write("V");
    std::string banner;
    // Stops right after the first ON line. The assertion ends the loop if no byte comes within
    // Read's default five seconds.
    while (banner.find("ON key held\r\n") == std::string::npos) {
        const std::string more = line.Read(1);
        ASSERT_EQ(more.size(), 1u) << banner;
        banner += more;
    }
    EXPECT_TRUE(sim.UpgradeMode());
    line.Write("V");
    EXPECT_NE(line.ReadUntilQuiet().find("boot>"), std::string::npos);
}

} // namespace
