// The simulated device's commands, seen from the wire: listings in both
// modes, files both ways in blocks and in TCP packets, and the small
// commands (rename, delete, key, kill, legacy command texts, screen).

#include "sim/DeviceSim.h"
#include "tests/sim/RawLine.h"
#include "tests/sim/SimFolder.h"
#include "platform/WireBytes.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Strings, not chars, so they compare directly with what Read returns and can be joined, as in the
// three cancels of a broken-off put.
const std::string kAck = "\x06";
const std::string kNak = "\x15";
const std::string kEot = "\x04";
const std::string kCan = "\x18";

// Takes std::string because records hold zero bytes: the caller gives each length, or the text
// would end at the first zero.
std::string Records(std::initializer_list<std::string> records)
{
    std::string all;
    for (const std::string& record : records)
        all += record;
    return all;
}

// A test fills folder_ first and then calls Start, which is why the device and the line are
// optional. Members are destroyed in reverse order, line, device, folder, so the folder object
// outlives the device that serves it. Keep the declarations in this order.
class SimCommands : public ::testing::Test {
protected:
    void Start(bool legacy = false, bool putChecksum = false)
    {
        TSimOptions options = folder_.Options();
        options.legacy = legacy;
        options.putChecksum = putChecksum;
        sim_.emplace(options);
        line_.emplace(TRawLine::Serial(sim_->StartPty()));
    }

    // The ASSERT leaves only this function, not the test: a missing ACK is recorded as a failure
    // and the test goes on.
    void Send(char command, const std::string& packet)
    {
        line_->Write(std::string(1, command) + SerialFrame(packet));
        ASSERT_EQ(line_->Read(1), kAck);
    }

    // One answer packet, acknowledged.
    std::string Answer()
    {
        const std::string size = line_->Read(2);
        // High byte first: 0x01 0x04 gives 260. The casts keep a byte of 0x80 or more from turning
        // negative where char is signed.
        const std::size_t count =
            static_cast<unsigned char>(size[0]) << 8 | static_cast<unsigned char>(size[1]);
        const std::string data = line_->Read(count);
        EXPECT_EQ(static_cast<unsigned char>(line_->Read(1)[0]), Sum8(data));
        line_->Write(kAck);
        return data;
    }

    // Receives a block transfer as the program does: NAK, then blocks with
    // 8-bit sums until EOT. Refuses a block whose number is not the next.
    std::string ReceiveBlocks()
    {
        std::string data;
        int expected = 1;
        line_->Write(kNak);
        for (;;) {
            const std::string header = line_->Read(1);
            if (header == kEot) {
                line_->Write(kAck);
                return data;
            }
            // A time-out gives an empty header, reported as -1, and ends the transfer here.
            if (header != "\x02") {
                ADD_FAILURE() << "unexpected header " << int(header.empty() ? -1 : header[0]);
                return data;
            }
            const std::string body = line_->Read(1027);
            // After the STX come the number, its complement, 1024 data bytes and the sum. Block 2
            // must carry 2 and 253; block 256 carries 0 and 255, because the number wraps at one
            // byte.
            const bool good = body.size() == 1027 &&
                              static_cast<unsigned char>(body[0]) == (expected & 0xFF) &&
                              static_cast<unsigned char>(body[1]) == 255 - (expected & 0xFF) &&
                              static_cast<unsigned char>(body[1026]) == Sum8(body.substr(2, 1024));
            // expected moves on only with a good block, so the repeat after a NAK fills the same
            // place and nothing is stored twice.
            if (good) {
                data += body.substr(2, 1024);
                ++expected;
            }
            line_->Write(good ? kAck : kNak);
        }
    }

    TSimFolder folder_;
    std::optional<TDeviceSim> sim_;
    std::optional<TRawLine> line_;
};

TEST_F(SimCommands, TesselListingHoldsOneRecordPerEntry)
{
    folder_.Put("DIR1/inner.txt", "x");
    folder_.Put("a.txt", "hello\n");
    Start();
    Send('C', "\\");
    line_->Write("L");
    // A record is a directory flag, a 4-byte size with the low byte first, the name's length and
    // the name: 1 + 4 + 1 + 5 = 11 bytes for a.txt. The literals are split before the names
    // because D and a would be read as further hex digits of the escape.
    EXPECT_EQ(Answer(), Records({std::string("\x01\0\0\0\0\x04"
                                             "DIR1",
                                             10),
                                 std::string("\0\x06\0\0\0\x05"
                                             "a.txt",
                                             11)}));
}

TEST_F(SimCommands, LegacyListingNamesObjectsByPrologue)
{
    folder_.Put("DIR1/inner.txt", "x");
    folder_.Put("X.PRG", "abc");
    folder_.Put("y.cod", "");
    folder_.Put("z.txt", "12345");
    Start(true);
    line_->Write("L");
    // Here the name comes first, then two bytes that differ by kind (directory, .PRG, .cod, .txt),
    // then a count that is twice the file's size: 3 bytes give 6, and 5 give 0x0A.
    EXPECT_EQ(Answer(), Records({
                            std::string("\x04"
                                        "DIR1"
                                        "\x96\x2A"
                                        "\0\0\0"
                                        "\0\0",
                                        12),
                            std::string("\x05"
                                        "X.PRG"
                                        "\x9D\x2D"
                                        "\x06\0\0"
                                        "\0\0",
                                        13),
                            std::string("\x05"
                                        "y.cod"
                                        "\xCC\x2D"
                                        "\0\0\0"
                                        "\0\0",
                                        13),
                            std::string("\x05"
                                        "z.txt"
                                        "\x2C\x2A"
                                        "\x0A\0\0"
                                        "\0\0",
                                        13),
                        }));
}

TEST_F(SimCommands, FileComesInPaddedBlocksAndABadBlockIsSentAgain)
{
    const std::string content = Pattern(1500);
    folder_.Put("DIR1/big.bin", content);
    Start();
    // The fault makes ReceiveBlocks refuse block 2; had it kept the bad copy as well, the data
    // would be 3072 bytes long, not 2048.
    sim_->Faults().sendWrongNumberAt = 2;
    Send('C', "\\DIR1\\");
    Send('G', "big.bin");
    const std::string data = ReceiveBlocks();
    ASSERT_EQ(data.size(), 2048u);
    EXPECT_EQ(data.substr(0, 1500), content);
    EXPECT_EQ(data.substr(1500), std::string(548, '\x1A'));
}

TEST_F(SimCommands, DeviceCancelsASendOnFault)
{
    folder_.Put("a.bin", Pattern(3000));
    Start();
    sim_->Faults().sendCancelAt = 2;
    Send('G', "a.bin");
    line_->Write(kNak);
    EXPECT_EQ(line_->Read(1), "\x02");
    // The rest of block 1 must be taken off the line, or the next read would see its data instead
    // of the cancel.
    line_->Read(1027);
    line_->Write(kAck);
    EXPECT_EQ(line_->Read(1), kCan);
}

// startByte is what the device sends first to ask for a kind of check: C for the CRC, NAK for the
// 8-bit sum.
struct TPutCase {
    bool checksum;
    char startByte;
};

// GoogleTest finds this by argument lookup and prints the word instead of the struct's raw bytes.
void PrintTo(const TPutCase& c, std::ostream* out)
{
    *out << (c.checksum ? "checksum" : "crc");
}

class SimPut : public SimCommands, public ::testing::WithParamInterface<TPutCase> { };

TEST_P(SimPut, FileArrivesInBlocksAndIsCutToItsSize)
{
    Start(false, GetParam().checksum);
    sim_->Faults().nakBlocks = 1;
    const std::string content = Pattern(1500);
    // The packet is the name, a zero byte and the size; 8 counts the seven characters of new.bin
    // and the zero. The size is needed because the second block holds 476 real bytes and 548 of
    // padding.
    Send('P', std::string("new.bin\0", 8) + LE32(1500));
    EXPECT_EQ(line_->Read(1), std::string(1, GetParam().startByte));
    const bool crc = !GetParam().checksum;
    const std::string first = ProgramBlock(1, content.substr(0, 1024), crc);
    line_->Write(first);
    EXPECT_EQ(line_->Read(1), kNak); // the fault
    line_->Write(first);
    EXPECT_EQ(line_->Read(1), kAck);
    line_->Write(ProgramBlock(2, content.substr(1024), crc));
    EXPECT_EQ(line_->Read(1), kAck);
    EXPECT_FALSE(fs::exists(folder_.Root() / "new.bin")); // not before the end
    line_->Write(kEot);
    EXPECT_EQ(line_->Read(1), kAck);
    // The wait keeps the test from relying on the file being in place the moment the ACK arrives.
    EXPECT_TRUE(sim_->WaitFor([&] { return fs::exists(folder_.Root() / "new.bin"); }, 5000));
    EXPECT_EQ(folder_.Get("new.bin"), content);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimPut, ::testing::Values(TPutCase{false, 'C'}, TPutCase{true, '\x15'}));

TEST_F(SimCommands, CancelledPutLeavesNoFile)
{
    folder_.Put("keep.bin", "old");
    Start();
    // 2000 bytes need two blocks, so a cancel after the first finds the put unfinished, and the
    // older file of that name must survive it.
    Send('P', std::string("keep.bin\0", 9) + LE32(2000));
    EXPECT_EQ(line_->Read(1), "C");
    line_->Write(ProgramBlock(1, Pattern(1024), true));
    EXPECT_EQ(line_->Read(1), kAck);
    line_->Write(kCan + kCan + kCan);
    // The device drops its unfinished copy once it has given up.
    const auto entries = [&] { return std::distance(fs::directory_iterator(folder_.Root()), {}); };
    EXPECT_TRUE(sim_->WaitFor([&] { return entries() == 1; }, 5000));
    EXPECT_EQ(TSimFolder::Snapshot(folder_.Root()), "keep.bin = old\n");
}

// A simulator killed during a put leaves its unfinished copy; the next one
// on the folder removes it, wherever it is, and keeps those of a simulator
// that still runs (this process stands for one).
TEST_F(SimCommands, TheUnfinishedCopiesOfAKilledSimulatorAreRemovedAtStart)
{
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    // Reaping matters: until then the ended child is a zombie and its pid still exists.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string left = ".tessel-sim-" + std::to_string(ended) + "-0";
    const std::string running = ".tessel-sim-" + std::to_string(::getpid()) + "-7";
    folder_.Put("keep.bin", "old");
    folder_.Put(left, "half");
    folder_.Put("DIR1/" + left, "half");
    folder_.Put(running, "being written");
    Start();
    EXPECT_EQ(TSimFolder::Snapshot(folder_.Root()),
              running + " = being written\n" + "DIR1/\n" + "keep.bin = old\n");
}

TEST_F(SimCommands, RenameAndDeleteWorkInTheCurrentDirectory)
{
    folder_.Put("DIR1/a.txt", "a");
    Start();
    Send('C', "\\DIR1\\");
    Send('r', "a.txt");
    // The new name is a second packet without a command byte, acknowledged on its own, so Send
    // does not fit here.
    line_->Write(SerialFrame("b.txt"));
    EXPECT_EQ(line_->Read(1), kAck);
    EXPECT_EQ(folder_.Get("DIR1/b.txt"), "a");
    Send('D', "b.txt");
    EXPECT_EQ(TSimFolder::Snapshot(folder_.Root()), "DIR1/\n");
}

TEST_F(SimCommands, KeyIsRecordedAndKillStopsTheServer)
{
    Start();
    Send('K', LE32(65) + LE32(0x1E0001));
    EXPECT_EQ(sim_->Keys(), (std::vector<TSimKey>{{65, 0x1E0001}}));
    // No reply tells when the kill has been carried out, so the test waits on Killed before it
    // tries a further command.
    line_->Write("k");
    EXPECT_TRUE(sim_->WaitFor([&] { return sim_->Killed(); }, 5000));
    line_->Write("V");
    EXPECT_EQ(line_->ReadUntilQuiet(), "");
}

TEST_F(SimCommands, LegacyCommandTextsChangeDirAndPurge)
{
    folder_.Put("DIR1/SUB/x.txt", "x");
    Start(true);
    Send('E', "HOME  DIR1 SUB ");
    EXPECT_EQ(sim_->CurrentDir(), "\\DIR1\\SUB\\");
    Send('E', "'x.txt' PURGE");
    EXPECT_FALSE(fs::exists(folder_.Root() / "DIR1/SUB/x.txt"));
    Send('E', "HOME  ");
    EXPECT_EQ(sim_->CurrentDir(), "\\");
    EXPECT_EQ(sim_->LegacyCommands(),
              (std::vector<std::string>{"HOME  DIR1 SUB ", "'x.txt' PURGE", "HOME  "}));
}

TEST_F(SimCommands, ScreenIsABitmapThatFitsTheCapture)
{
    Start();
    line_->Write("S");
    const std::string data = ReceiveBlocks();
    // The two bitmap headers take 54 bytes and hold the fields read below, so the test stops here
    // if they did not arrive.
    ASSERT_GE(data.size(), 54u);
    const std::uint32_t size = DecodeLE32(data.substr(2));
    EXPECT_EQ(data.substr(0, 2), "BM");
    EXPECT_LE(size, 38912u);
    // Less than one block of padding may follow the bitmap. If the header claimed more bytes than
    // arrived, the unsigned subtraction would wrap to a huge value and fail this check too.
    EXPECT_LT(data.size() - size, 1024u);
    EXPECT_EQ(DecodeLE32(data.substr(18)), 240u);
    EXPECT_EQ(DecodeLE32(data.substr(22)), 160u);
    EXPECT_EQ(data[28], 4); // bits per pixel
}

TEST(SimTcpCommands, FilesTravelAsOnePacketEachWay)
{
    TSimFolder folder;
    folder.Put("DIR1/old.txt", "old");
    TDeviceSim sim(folder.Options());
    TRawLine line = TRawLine::Tcp(sim.StartTcp());
    const std::string content = Pattern(70000);
    line.Write("C" + TcpFrame("\\DIR1\\"));
    // Nothing is acknowledged over TCP, so commands follow each other at once and the answer to G
    // is the first thing read. 70000 bytes is also more than the serial packet's 2-byte length
    // could state.
    line.Write("P" + TcpFrame(std::string("new.bin\0", 8) + LE32(70000)) + TcpFrame(content));
    line.Write("G" + TcpFrame("new.bin"));
    EXPECT_EQ(line.Read(4 + 70000), TcpFrame(content));
    line.Write("L");
    // 70000 is 0x11170, which goes low byte first as 70 11 01 00. Each record takes 1 + 4 + 1 + 7
    // = 13 bytes.
    EXPECT_EQ(line.Read(4 + 2 * 13), TcpFrame(std::string("\0\x70\x11\x01\0\x07"
                                                          "new.bin",
                                                          13) +
                                              std::string("\0\x03\0\0\0\x07"
                                                          "old.txt",
                                                          13)));
}

TEST(SimTcpCommands, FaultsDropAStoredFileOrHangUpBeforeActing)
{
    TSimFolder folder;
    folder.Put("old.txt", "old");
    TDeviceSim sim(folder.Options());
    const int port = sim.StartTcp();
    sim.Faults().dropPut = 1;
    {
        TRawLine line = TRawLine::Tcp(port);
        line.Write("P" + TcpFrame(std::string("new.bin\0", 8) + LE32(3)) + TcpFrame("abc"));
        line.Write("L"); // the connection stays; the file is not there
        EXPECT_EQ(line.Read(4 + 13), TcpFrame(std::string("\0\x03\0\0\0\x07"
                                                          "old.txt",
                                                          13)));
    }
    // Two hang-ups for the two commands below, each on a connection of its own, since the device
    // ends the one it was sent on.
    sim.Faults().hangUp = 2;
    for (const std::string& command :
         {"D" + TcpFrame("old.txt"), "r" + TcpFrame("old.txt") + TcpFrame("x.txt")}) {
        TRawLine line = TRawLine::Tcp(port);
        line.Write(command);
        EXPECT_EQ(line.Read(1, 2000), "") << "the device hung up";
    }
    EXPECT_EQ(TSimFolder::Snapshot(folder.Root()), "old.txt = old\n");
}

} // namespace
