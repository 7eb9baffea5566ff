/*
 * Runs a TXModemServer against a fake device and compares the bytes sent, the listings read, the
 * local files left behind and the errors reported. Over TCP/IP the device is a loopback socket,
 * where a short answer can be written ahead and the sent bytes read afterwards, all on one thread.
 * Over a pseudo-terminal, and for long TCP/IP transfers, the device runs as a script on a second
 * thread, because there the program waits for replies in mid-command. Both fixtures share a base
 * that holds the scratch folder, the recording host, the server and its log. Their SetUp opens the
 * connection, and the test bodies rely on that.
 */
#include "tests/link/DeviceWire.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "platform/Error.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PtyPeer.h"
#include "tests/support/RecordingHost.h"
#include "platform/Utils.h"
#include "link/XModemServer.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const std::string kAck(1, ACK);

// One Tessel listing record: a directory flag, the size in four bytes, lowest first, a one-byte
// name length and the name. TesselRecord(false, 7, "b") gives 00 07 00 00 00 01 'b', six bytes
// plus the name.
std::string TesselRecord(bool directory, std::uint32_t size, const std::string& name)
{
    return std::string(1, directory ? 1 : 0) + EncodeLE32(size) + static_cast<char>(name.size()) + name;
}

// One legacy listing record, eight bytes plus the name: a name length, the name, the low two bytes
// of the prologue, the low three of the size in nibbles, and two closing bytes. For "PRG", 0x2D9D
// and 5 that is 03 'P' 'R' 'G' 9D 2D 05 00 00 AA BB.
std::string LegacyRecord(const std::string& name, int prologue, std::uint32_t nibbles)
{
    return static_cast<char>(name.size()) + name + EncodeLE32(prologue).substr(0, 2) +
           EncodeLE32(nibbles).substr(0, 3) + "\xAA\xBB";
}

// Leaves the server unopened, so a test on this class itself sees it without a connection; the
// derived fixtures connect in SetUp. host_ must stay declared before server_, which is constructed
// from it.
class CommandsTest : public ::testing::Test {
protected:
    CommandsTest()
    {
        server_.OnLog = [this](const std::string& text) { log_.push_back(text); };
    }
    // Matches a whole log line at any position, so other lines and their order do not matter to
    // the callers.
    bool Logged(const std::string& text) const
    {
        return std::find(log_.begin(), log_.end(), text) != log_.end();
    }
    TScratchFolder folder_;
    TRecordingHost host_;
    TXModemServer server_{host_};
    std::vector<std::string> log_;
};

TEST_F(CommandsTest, EveryCommandNeedsAConnection)
{
    // This one file is the source of the put and the target of the get and the capture, so its
    // content at the end shows whether a refused call touched it.
    const std::string file = folder_ / "f";
    SaveStringToFile("x", file);
    std::vector<TDeviceEntry> entries;
    const std::vector<std::function<void()>> commands = {
        [&] { server_.ChangeDir("\\"); },
        [&] { server_.ListDir("\\", entries); },
        [&] { static_cast<void>(server_.GetFile("f", file, 1)); },
        [&] { static_cast<void>(server_.PutFile("f", file)); },
        [&] { server_.DeleteFile("f"); },
        [&] { server_.RenameFile("f", "g"); },
        [&] { server_.SendKey(65, 0); },
        [&] { server_.Kill(); },
        [&] { static_cast<void>(server_.CaptureScreen(file)); },
    };
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(Message(commands[i]), "Error (No device connected or device in upgrade mode)")
            << "command " << i;
    EXPECT_EQ(LoadFileToString(file), "x");
}

// ---- over TCP/IP: the bytes on the wire are easy to see whole ---------------

class TcpCommandsTest : public CommandsTest {
protected:
    void SetUp() override
    {
        // Opening before accepting works on one thread because the kernel completes a connection
        // to a listening socket by itself; Accept then picks it up from the queue.
        server_.Open("TCP/IP", device_.Address());
        ASSERT_TRUE(device_.Accept());
    }
    // Everything the program sent, once it has been quiet for a moment.
    std::string Wire() { return device_.Read(1 << 20, 300); }

    TLoopbackServer device_;
};

// One command and the exact bytes it must send; tessel picks the server's mode before the command
// runs.
struct TWireCase {
    const char* name;
    bool tessel;
    std::function<void(TXModemServer&)> command;
    std::string wire;
};

class CommandWireTest : public TcpCommandsTest, public ::testing::WithParamInterface<TWireCase> { };

TEST_P(CommandWireTest, SendsExactly)
{
    const TWireCase& c = GetParam();
    server_.TesselMode = c.tessel;
    c.command(server_);
    // The whole stream is compared, so a stray byte after the command fails the test just as a
    // missing one does.
    EXPECT_EQ(Wire(), c.wire);
}

// In Tessel mode a path is folded to single backslashes and closed with one. Legacy mode sends a
// command text under 'E' instead: "HOME", two spaces, then the folder names, a space after each.
// The key case shows two 32-bit numbers, lowest byte first: 0x1E0001 goes out as 01 00 1E 00. Kill
// is a bare byte without a packet.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWireTest,
    ::testing::Values(
        TWireCase{"ChangeDirRoot", true, [](auto& s) { s.ChangeDir("\\"); }, "C" + TcpPacket("\\")},
        TWireCase{"ChangeDirFoldsSeparators", true, [](auto& s) { s.ChangeDir("\\\\DIR1\\\\\\SUB"); },
                  "C" + TcpPacket("\\DIR1\\SUB\\")},
        TWireCase{"LegacyChangeDirRoot", false, [](auto& s) { s.ChangeDir("\\"); },
                  "E" + TcpPacket("HOME  ")},
        TWireCase{"LegacyChangeDir", false, [](auto& s) { s.ChangeDir("\\\\DIR1\\SUB"); },
                  "E" + TcpPacket("HOME  DIR1 SUB ")},
        TWireCase{"Delete", true, [](auto& s) { s.DeleteFile("a.txt"); }, "D" + TcpPacket("a.txt")},
        TWireCase{"LegacyDelete", false, [](auto& s) { s.DeleteFile("NAME"); },
                  "E" + TcpPacket("'NAME' PURGE")},
        TWireCase{"Rename", true, [](auto& s) { s.RenameFile("old", "new"); },
                  "r" + TcpPacket("old") + TcpPacket("new")},
        TWireCase{"Key", true, [](auto& s) { s.SendKey(0x41, 0x1E0001); },
                  "K" + TcpPacket(Bytes({0x41, 0, 0, 0, 0x01, 0, 0x1E, 0}))},
        TWireCase{"KillGoesOnTheSocket", true, [](auto& s) { s.Kill(); }, "k"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpCommandsTest, ChangeDirLogsTheNormalPath)
{
    server_.ChangeDir("\\\\A\\\\B");
    EXPECT_TRUE(Logged("Change current dir to \\A\\B\\"));
    server_.Kill();
    EXPECT_TRUE(host_.Messages.empty()) << "the link keeps the fact; app/ tells the user";
}

TEST_F(TcpCommandsTest, ListsTesselRecords)
{
    // The answer is written before the question: it waits in the socket until ListDir reads it, so
    // no second thread is needed. The four size bytes all differ, so a wrong byte order would show
    // in the size.
    device_.Write(TcpPacket(TesselRecord(true, 0, "DIR1") + TesselRecord(false, 0x01020304, "a.txt")));
    std::vector<TDeviceEntry> entries;
    server_.ListDir("\\\\DIR1", entries);
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\DIR1\\") + "L");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "DIR1");
    EXPECT_EQ(entries[0].Kind, TEntryKind::Directory);
    EXPECT_EQ(entries[1].Name, "a.txt");
    EXPECT_EQ(entries[1].Kind, TEntryKind::File);
    EXPECT_EQ(entries[1].Size, 0x01020304);
    EXPECT_TRUE(Logged("Get list of files from device"));
}

// Legacy sizes count nibbles and are halved, rounding up: 5 becomes 3, 4 becomes 2, and 0xFFFFFF
// becomes 0x800000. Prologues 0x2D9D and 0x2DCC share kind 3, while 0x1234 gets the same kind as
// 0x2A2C. The last record also shows that an empty name is kept as an entry.
TEST_F(TcpCommandsTest, ListsLegacyRecordsByPrologue)
{
    server_.TesselMode = false;
    device_.Write(TcpPacket(LegacyRecord("HOME", 0x2A96, 0) + LegacyRecord("PRG", 0x2D9D, 5) +
                            LegacyRecord("LIB", 0x2DCC, 4) + LegacyRecord("TXT", 0x2A2C, 0xFFFFFF) +
                            LegacyRecord("", 0x1234, 1)));
    std::vector<TDeviceEntry> entries;
    server_.ListDir("\\", entries);
    EXPECT_EQ(Wire(), "E" + TcpPacket("HOME  ") + "L");
    struct {
        const char* name;
        int kind;
        std::int64_t size;
    } const expected[] = {
        {"HOME", 0, 0}, {"PRG", 3, 3}, {"LIB", 3, 2}, {"TXT", 1, 0x800000}, {"", 1, 1},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Name, expected[i].name);
        EXPECT_EQ(static_cast<int>(entries[i].Kind), expected[i].kind) << expected[i].name;
        EXPECT_EQ(entries[i].Size, expected[i].size) << expected[i].name;
    }
    EXPECT_FALSE(entries[1].IsDirectory());
}

// A listing that stops inside a record, and the names of the entries that must survive it.
struct TCutListingCase {
    const char* name;
    bool tessel;
    std::string answer;
    std::vector<std::string> kept;
};

class CutListingTest : public TcpCommandsTest, public ::testing::WithParamInterface<TCutListingCase> { };

TEST_P(CutListingTest, KeepsTheWholeRecordsAndSaysSo)
{
    const TCutListingCase& c = GetParam();
    server_.TesselMode = c.tessel;
    // The packet's length matches the shortened answer, so the transfer itself is complete and
    // only the reading of the records meets the cut.
    device_.Write(TcpPacket(c.answer));
    std::vector<TDeviceEntry> entries;
    // A cut listing is no error to the caller: the whole records are returned, and LastMessage
    // alone tells that something is missing.
    EXPECT_NO_THROW(server_.ListDir("\\", entries));
    std::vector<std::string> names;
    for (const TDeviceEntry& entry : entries)
        names.push_back(entry.Name);
    EXPECT_EQ(names, c.kept);
    EXPECT_EQ(server_.LastMessage(), "Directory listing cut short: last entry dropped");
}

// The cuts fall at different depths: three bytes of a six-byte header; a full header with four of
// nine name bytes; a legacy record of nine bytes that lacks its last one; and a name announced as
// 200 bytes with one byte there, which leaves no entry at all.
INSTANTIATE_TEST_SUITE_P(
    Answers, CutListingTest,
    ::testing::Values(
        TCutListingCase{"TesselInTheHeader", true, TesselRecord(false, 1, "a") + Bytes({0, 5, 0}), {"a"}},
        TCutListingCase{"TesselInTheName",
                        true,
                        TesselRecord(false, 1, "a") + TesselRecord(true, 0, "b") +
                            TesselRecord(false, 9, "long name").substr(0, 10),
                        {"a", "b"}},
        TCutListingCase{"LegacyInTheTail",
                        false,
                        LegacyRecord("X", 0x2A2C, 2) + LegacyRecord("Y", 0x2A2C, 2).substr(0, 8),
                        {"X"}},
        TCutListingCase{"LegacyNameLongerThanTheRest", false, Bytes({200, 'Z'}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TRenameCase {
    const char* localName;
    const char* deviceName;
};

class DriverRenameTest : public TcpCommandsTest, public ::testing::WithParamInterface<TRenameCase> { };

TEST_P(DriverRenameTest, PutsUnderTheDeviceName)
{
    const auto [localName, deviceName] = GetParam();
    const std::string local = folder_ / localName;
    SaveStringToFile("driver bytes", local);
    EXPECT_TRUE(server_.PutFile(localName, local));
    // A put sends two packets after 'P': the name, a zero byte and the size in four bytes, then
    // the contents. The zero must be added as a char, since a "\0" literal would append nothing.
    // "driver bytes" is 12 bytes long.
    EXPECT_EQ(Wire(),
              "P" + TcpPacket(std::string(deviceName) + '\0' + EncodeLE32(12)) + TcpPacket("driver bytes"));
    EXPECT_TRUE(Logged(std::string("Copying ") + deviceName));
}

// The mixed-case names show that matching ignores case. kbdengus2.dll differs from a renamed name
// by one digit and must go out unchanged.
INSTANTIATE_TEST_SUITE_P(LocalNames, DriverRenameTest,
                         ::testing::Values(TRenameCase{"shxlcd.dll", "ddi.dll"},
                                           TRenameCase{"KaphTouch.Dll", "touch.dll"},
                                           TRenameCase{"KBDENGUS1.DLL", "keybddr.dll"},
                                           TRenameCase{"kbdengus2.dll", "kbdengus2.dll"}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the dot has to go.
                             std::string name = info.param.localName;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// A local file that cannot be sent is refused before the device hears a thing.
TEST_F(TcpCommandsTest, AnUnsendableFileFailsBeforeThePutCommand)
{
    const std::string missing = folder_ / "missing", huge = folder_ / "huge", pipe = folder_ / "pipe";
    SaveStringToFile("", huge);
    // One byte more than 4 GiB, which the four-byte size field cannot hold.
    std::filesystem::resize_file(huge, 0x100000001); // sparse: takes no room
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "Error (Unable to open file " + missing + ": No such file or directory)"},
        {folder_ / "", "Error (Unable to open file " + folder_ / "" + ": Is a directory)"},
        {huge, "Error (File too large to send (over 4 GiB): " + huge + ")"},
        // Without a writer a pipe would hold the open for ever.
        {pipe, "Error (Unable to open file " + pipe + ": not a regular file)"},
        {"/dev/zero", "Error (Unable to open file /dev/zero: not a regular file)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message([&] { static_cast<void>(server_.PutFile("f", c.path)); }), c.error);
        // Checked inside the loop, so that a byte sent for one file is not blamed on a later one.
        EXPECT_EQ(Wire(), "") << c.path;
    }
    EXPECT_TRUE(server_.IsConnected());
}

// A file examined before is sent as it was announced, whatever it has grown
// to since; one announced over 4 GiB is refused before the device hears it.
TEST_F(TcpCommandsTest, AnExaminedFileGoesAsAnnounced)
{
    const std::string local = folder_ / "log.txt";
    SaveStringToFile("0123456789", local);
    // The file holds ten bytes but was announced with four, so both the size field and the data
    // packet must stop at four.
    EXPECT_TRUE(server_.PutFile("log.txt", TLocalFile{local, "log.txt", 4}));
    EXPECT_EQ(Wire(), "P" + TcpPacket(std::string("log.txt") + '\0' + EncodeLE32(4)) + TcpPacket("0123"));

    // 0x100000000 is the first size that no longer fits: its low four bytes are all zero, so it
    // would be announced as an empty file.
    EXPECT_EQ(Message([&] {
                  (void)server_.PutFile("log.txt", TLocalFile{local, "log.txt", 0x100000000});
              }),
              "Error (File too large to send (over 4 GiB): " + local + ")");
    EXPECT_EQ(Wire(), "");
    EXPECT_TRUE(server_.IsConnected());
}

TEST_F(TcpCommandsTest, StreamsAFileBothWays)
{
    // The odd five bytes make the last buffer a partial one. At over 3 MiB the file cannot be
    // counted on to fit the socket's buffers, so the device has to read and write on its own
    // thread while the copies run.
    const std::string content = Pattern(3 * 1024 * 1024 + 5);
    const std::string local = folder_ / "big.bin", back = folder_ / "back.bin";
    SaveStringToFile(content, local);
    const std::string putCommand =
        "P" + TcpPacket(std::string("big.bin") + '\0' + EncodeLE32(content.size()));
    auto device = std::async(std::launch::async, [&] {
        EXPECT_EQ(device_.Read(putCommand.size(), 5000), putCommand);
        // Drops the four length bytes. The same contents are sent back below, so the file that
        // returns has made the trip in both directions.
        const std::string stored = device_.Read(4 + content.size(), 20000).substr(4);
        EXPECT_EQ(stored.size(), content.size());
        EXPECT_EQ(device_.Read(1 + 4 + 7, 5000), "G" + TcpPacket("big.bin"));
        device_.Write(TcpPacket(stored));
    });
    EXPECT_TRUE(server_.PutFile("big.bin", local));
    EXPECT_TRUE(server_.GetFile("big.bin", back, static_cast<std::int64_t>(content.size())));
    device.get();
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(LoadFileToString(back) == content);
    // Just the two files: no partial or temporary file is left beside them.
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"back.bin", "big.bin"}));

    // However few reports come between, each copy's bar starts at 0 and
    // ends at the start of its last buffer.
    std::vector<std::vector<std::int64_t>> positions(1);
    // Kind 2 carries a position and kind 3 ends a copy, which starts a new list. Two finished
    // copies therefore leave three lists, the last one opened by the second finish.
    for (const TReport& r : host_.Reports.All()) {
        if (r.kind == 2)
            positions.back().push_back(r.position);
        else if (r.kind == 3)
            positions.emplace_back();
    }
    ASSERT_EQ(positions.size(), 3u) << "a put, a get and nothing after";
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_FALSE(positions[copy].empty()) << "copy " << copy;
        EXPECT_EQ(positions[copy].front(), 0) << "copy " << copy;
        EXPECT_GE(positions[copy].back(), static_cast<std::int64_t>(content.size()) - 64 * 1024)
            << "copy " << copy;
    }
}

TEST_F(TcpCommandsTest, ADeviceThatHangsUpMidFileLeavesNoFile)
{
    const std::string target = folder_ / "got.bin";
    SaveStringToFile("older contents", target);
    auto device = std::async(std::launch::async, [&] {
        EXPECT_EQ(device_.Read(1 + 4 + 7, 5000), "G" + TcpPacket("got.bin"));
        // Announces 10000 bytes but sends 4000 before hanging up, so the copy has begun when the
        // line breaks.
        device_.Write(EncodeLE32(10000) + Pattern(4000));
        device_.Hangup();
    });
    // A copy fails over TCP/IP as on a serial line: false, and the reason.
    EXPECT_FALSE(server_.GetFile("got.bin", target, 10000));
    EXPECT_EQ(server_.TransferFailure(), "Error (Device closed the connection)");
    device.get();
    EXPECT_EQ(LoadFileToString(target), "older contents");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"got.bin"});
    // The empty port name shows that the server has given up the connection, not just the copy.
    EXPECT_EQ(server_.PortName(), "");
}

TEST_F(TcpCommandsTest, ALocalFileThatCannotBeWrittenStillTakesTheWholeAnswer)
{
    const std::string nowhere = folder_ / "no-such-folder/x", target = folder_ / "x";
    const std::string first = Pattern(300000, 1), second = Pattern(5000, 2);
    auto device = std::async(std::launch::async, [&] {
        EXPECT_EQ(device_.Read(1 + 4 + 1, 5000), "G" + TcpPacket("x"));
        // All 300000 bytes must be taken off the socket although they cannot be stored. Any left
        // over would be read as the length and data of the next answer, and the second get would
        // fail.
        device_.Write(TcpPacket(first));
        EXPECT_EQ(device_.Read(1 + 4 + 1, 5000), "G" + TcpPacket("x"));
        device_.Write(TcpPacket(second));
    });
    EXPECT_FALSE(server_.GetFile("x", nowhere, 300000));
    const std::string error = server_.TransferFailure();
    // Only the start is compared, since more text may follow the path.
    EXPECT_EQ(error.rfind("Error (Unable to open file " + nowhere, 0), 0u) << error;
    EXPECT_TRUE(server_.GetFile("x", target, 5000));
    device.get();
    EXPECT_TRUE(LoadFileToString(target) == second);
}

TEST_F(TcpCommandsTest, CapturesTheScreenIntoAFile)
{
    const std::string target = folder_ / "Bitmap.bmp";
    // The packet's data becomes the file byte for byte; this text is no real bitmap, and the
    // capture accepts it all the same.
    device_.Write(TcpPacket("BM screen"));
    EXPECT_TRUE(server_.CaptureScreen(target));
    EXPECT_EQ(Wire(), "S");
    EXPECT_EQ(LoadFileToString(target), "BM screen");
    EXPECT_TRUE(Logged("Capturing screen"));
}

// ---- over a serial line, with the device on a pseudo-terminal ----------------

// Reads the command byte and the framed packet that follows it, acknowledging it.
std::string ReadCommand(TPtyPeer& peer)
{
    std::string command = peer.Read(3, 5000);
    // On a timeout the short text is returned without an acknowledgement, and the caller's
    // comparison shows what did arrive.
    if (command.size() < 3)
        return command;
    // Serial lengths are two bytes, high byte first, unlike the four-byte ones over TCP/IP. The
    // casts keep bytes above 0x7F from turning negative where char is signed.
    const std::size_t size =
        static_cast<std::uint8_t>(command[1]) * 256u + static_cast<std::uint8_t>(command[2]);
    // The extra byte is the checksum after the data. For 'P' 00 06 this reads seven more bytes:
    // six of data and the sum.
    command += peer.Read(size + 1, 5000);
    peer.Write(kAck);
    return command;
}

class SerialCommandsTest : public CommandsTest {
protected:
    void SetUp() override
    {
        // Open sends 'V' and waits for a framed answer, so the device must already be running on
        // another thread.
        auto device = std::async(std::launch::async, [this] {
            EXPECT_EQ(peer_.Read(1, 5000), "V");
            peer_.Write(Frame("Tessel"));
            EXPECT_EQ(peer_.Read(1, 5000), kAck);
        });
        server_.Open(peer_.SlavePath());
        // Waits until the script has read the acknowledgement of the version answer; left on the
        // line, it would be taken for the first byte of the next command.
        device.get();
        ASSERT_TRUE(server_.IsConnected());
    }
    // Runs script as the device while the test runs a command.
    template <typename Command>
    auto WithDevice(const std::function<void()>& script, Command command)
    {
        auto device = std::async(std::launch::async, script);
        // Joins the script when the function is left, after command has produced its result. The
        // caller's checks thus run once the device is done, and the same code serves commands that
        // return nothing.
        struct TJoin {
            std::future<void>& f;
            ~TJoin() { f.get(); }
        } join{device};
        return command();
    }

    TPtyPeer peer_;
};

TEST_F(SerialCommandsTest, ListsWithFramedPackets)
{
    std::vector<TDeviceEntry> entries;
    WithDevice(
        [this] {
            // ReadCommand acknowledges the path packet, which the program waits for before it
            // sends 'L'. 'L' carries no packet, so it is read as a single byte.
            EXPECT_EQ(ReadCommand(peer_), "C" + Frame("\\"));
            EXPECT_EQ(peer_.Read(1, 5000), "L");
            peer_.Write(Frame(TesselRecord(true, 0, "DIR1") + TesselRecord(false, 7, "b")));
            EXPECT_EQ(peer_.Read(1, 5000), kAck);
        },
        [&] { server_.ListDir("\\", entries); });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].Name, "b");
    EXPECT_EQ(entries[1].Size, 7);
}

TEST_F(SerialCommandsTest, PutsAnEmptyFile)
{
    const std::string local = folder_ / "A";
    SaveStringToFile("", local);
    EXPECT_TRUE(WithDevice(
        [this] {
            // The length 6 covers 'A', its closing zero and four size bytes. The checksum is the
            // sum of the data, here just 0x41.
            EXPECT_EQ(ReadCommand(peer_), "P" + Bytes({0x00, 0x06, 'A', 0x00, 0x00, 0x00, 0x00, 0x00, 0x41}));
            // The receiver's 'C' asks for the first block; with nothing to send, the program must
            // answer with EOT at once.
            peer_.Write("C");
            EXPECT_EQ(peer_.Read(1, 5000), std::string(1, EOT)) << "no block for an empty file";
            peer_.Write(kAck);
        },
        [&] { return server_.PutFile("A", local); }));
    EXPECT_TRUE(Logged("Sending PUT command"));
    EXPECT_EQ(host_.Captions, std::vector<std::string>{"Copying A"});
}

TEST_F(SerialCommandsTest, CancelledGetKeepsTheOlderFile)
{
    const std::string target = folder_ / "big.bin";
    SaveStringToFile("older contents", target);
    // Cancel once the first block is in and the device has gone quiet.
    host_.Reports.OnReport = [this](const TReport& report) {
        // This text is reported when the device falls silent, which ties the cancel to a point
        // after the first block and not to a delay.
        if (report.text == "Error (Unknown response #0)")
            host_.RequestCancel();
    };
    EXPECT_FALSE(WithDevice(
        [this] {
            EXPECT_EQ(ReadCommand(peer_), "G" + Frame("big.bin"));
            EXPECT_EQ(peer_.Read(1, 5000), std::string(1, NAK));
            // Only 1024 of the 5000 bytes requested arrive, so the copy is unfinished when the
            // cancel lands.
            peer_.Write(DeviceBlock(1, Pattern(1024)));
            EXPECT_EQ(peer_.Read(1, 5000), kAck);
            // One or two more NAKs, depending on when the cancel lands, then the cancel.
            std::string tail;
            // Reads byte by byte, because the number of NAKs varies. The longest valid tail is six
            // bytes, two NAKs and four CANs; the limit of eight stops a line that keeps sending,
            // and an empty read ends the wait after 5 s.
            while (tail.find(std::string(4, CAN)) == std::string::npos && tail.size() < 8) {
                const std::string more = peer_.Read(1, 5000);
                if (more.empty())
                    break;
                tail += more;
            }
            EXPECT_TRUE(tail == std::string(1, NAK) + std::string(4, CAN) ||
                        tail == std::string(2, NAK) + std::string(4, CAN))
                << tail.size() << " bytes";
        },
        [&] { return server_.GetFile("big.bin", target, 5000); }));
    EXPECT_TRUE(host_.Reports.Has("Error (Aborted by user)", 0));
    EXPECT_EQ(host_.Captions, std::vector<std::string>{"Copying big.bin"});
    EXPECT_EQ(LoadFileToString(target), "older contents");
    // The block already received must not remain as a partial file either.
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"big.bin"});
}

TEST_F(SerialCommandsTest, CapturesTheScreenByBlocks)
{
    const std::string target = folder_ / "Bitmap.bmp";
    // Exactly two full blocks, so no padding comes into the comparison with the file.
    const std::string screen = Pattern(2048);
    EXPECT_TRUE(WithDevice(
        [&] {
            EXPECT_EQ(peer_.Read(1, 5000), "S");
            EXPECT_EQ(peer_.Read(1, 5000), std::string(1, NAK));
            for (int block = 0; block < 2; ++block) {
                // Block numbers start at 1 while the offset into the picture starts at 0. The next
                // block goes out only after the acknowledgement of this one.
                peer_.Write(DeviceBlock(block + 1, screen.substr(block * 1024, 1024)));
                EXPECT_EQ(peer_.Read(1, 5000), kAck);
            }
            peer_.Write(std::string(1, EOT));
            EXPECT_EQ(peer_.Read(1, 5000), kAck);
        },
        [&] { return server_.CaptureScreen(target); }));
    EXPECT_TRUE(LoadFileToString(target) == screen);
    EXPECT_TRUE(Logged("Screen received"));
    EXPECT_EQ(host_.Captions, std::vector<std::string>{"Receiving Screen"});
}

} // namespace

// While a worker holds the line, every other call on the connection is
// refused before it reaches the line: a timer's listing, a command, a
// disconnect from the progress dialog's own event loop, another transfer.
TEST_F(TcpCommandsTest, CallsWhileAWorkerHoldsTheLineAreRefused)
{
    const std::string target = folder_ / "got.bin";
    std::vector<std::string> refused;
    host_.Reports.OnReport = [&](const TReport& r) {
        // The calls are tried once, at the first position report. By then the transfer is under
        // way, and the filled list keeps later reports from repeating them.
        if (r.kind != 2 || !refused.empty())
            return;
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] {
                     std::vector<TDeviceEntry> entries;
                     server_.ListDir("\\", entries);
                 },
                 [&] { server_.DeleteFile("x"); }, [&] { server_.Open(""); },
                 [&] { server_.SendCommand('L'); }, [&] { (void)server_.GetFile("y", folder_ / "y", 1); }})
            refused.push_back(Message(call));
    };
    auto device = std::async(std::launch::async, [&] {
        EXPECT_EQ(device_.Read(1 + 4 + 7, 5000), "G" + TcpPacket("got.bin"));
        device_.Write(TcpPacket(Pattern(300000)));
    });
    EXPECT_TRUE(server_.GetFile("got.bin", target, 300000));
    device.get();
    // One busy error for each of the five calls; a call that got through would leave a different
    // text in its place.
    EXPECT_EQ(refused, std::vector<std::string>(5, std::string("Error (") + TXModemServer::kBusy + ")"));
    EXPECT_TRUE(LoadFileToString(target) == Pattern(300000));
    // Open("") was among the refused calls, so the connection must have outlived it.
    EXPECT_TRUE(server_.IsConnected());
    // Nothing reached the device meanwhile.
    EXPECT_EQ(device_.Read(1, 300), "");
}
