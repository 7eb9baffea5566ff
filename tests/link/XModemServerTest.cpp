#include "platform/Clock.h"
#include "platform/Error.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PtyPeer.h"
#include "tests/support/RecordingHost.h"
#include "link/TcpTransfer.h"
#include "link/XModemServer.h"

#include <cstdlib>
#include <filesystem>
#include <future>
#include <cerrno>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

// Builds a serial packet: 16-bit length with the high byte first, data, then Sum8 of the data.
// Four bytes of data make a packet of 7.
std::string Frame(const std::string& data)
{
    std::string frame;
    frame += static_cast<char>(data.size() >> 8);
    frame += static_cast<char>(data.size() & 0xFF);
    return frame + data + static_cast<char>(Sum8(data));
}

// The device end of a serial line, answering on its own thread.
class TScriptedDevice {
public:
    explicit TScriptedDevice(std::function<void(TPtyPeer&)> script)
        : done_(std::async(std::launch::async, [this, script] { script(peer_); }))
    {
    }
    ~TScriptedDevice()
    {
        // Finish leaves the future invalid, and waiting on it then is not allowed. Using wait
        // instead of get keeps an exception in the script from leaving the destructor.
        if (done_.valid())
            done_.wait();
    }
    const std::string& Path() const { return peer_.SlavePath(); }
    TPtyPeer& Peer() { return peer_; }
    // Waits for the script to end and rethrows what it threw. It can be called only once, since
    // get empties the future.
    void Finish() { done_.get(); }

private:
    // Must be declared before done_: the thread started by that member's initializer uses the peer
    // at once.
    TPtyPeer peer_;
    std::future<void> done_;
};

// Answers the version probe with version.
void AnswerProbe(TPtyPeer& peer, const std::string& version)
{
    // Generous: probing a silent port first takes some 3 s, more under load.
    ASSERT_EQ(peer.Read(1, 30000), "V");
    peer.Write(Frame(version));
    ASSERT_EQ(peer.Read(1, 30000), std::string(1, ACK));
}

class ConnectionTest : public ::testing::Test {
protected:
    ConnectionTest()
    {
        server_.OnLog = [this](const std::string& text) { log_.push_back(text); };
    }
    // Counts entries equal to the whole text, not ones that merely contain it.
    int Logged(const std::string& text) const
    {
        return static_cast<int>(std::count(log_.begin(), log_.end(), text));
    }

    TRecordingHost host_;
    TXModemServer server_{host_};
    std::vector<std::string> log_;
};

// A folder of this process's own for port links: another test run on the
// same machine must never find its links replaced under it.
std::string LinkFolder()
{
    const std::string folder = ::testing::TempDir() + "linkbench-ports-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST_F(ConnectionTest, OpenProbesTheVersionAndKeepsTheSameNameOpen)
{
    TScriptedDevice device([](TPtyPeer& peer) { AnswerProbe(peer, "Tessel 2.1"); });
    const std::string link = LinkFolder() + "COM1";
    // A link left by an earlier run would make create_symlink fail.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device.Path(), link);

    server_.Open(link);
    device.Finish();
    EXPECT_EQ(server_.Version(), "Tessel 2.1");
    EXPECT_TRUE(server_.IsConnected());
    EXPECT_EQ(Logged("Opening Comm " + link), 1);
    EXPECT_EQ(server_.LastMessage(), "Device connected on " + link);

    // Another letter case names the same connection: nothing is sent again.
    server_.Open(LinkFolder() + "com1");
    // No link was made under the lower-case name, so the silence on the line and the connection
    // that stays open show that the name was matched, not opened.
    EXPECT_EQ(device.Peer().ReadUntilQuiet(300), "");
    EXPECT_TRUE(server_.IsConnected());

    server_.Open("DisConnect");
    EXPECT_EQ(server_.PortName(), "");
    EXPECT_FALSE(server_.IsConnected());
    std::filesystem::remove(link);
}

TEST_F(ConnectionTest, AnAnswerStartingWithVMeansUpgradeMode)
{
    TScriptedDevice device([](TPtyPeer& peer) {
        ASSERT_EQ(peer.Read(1, 5000), "V");
        peer.Write("V1.0 boot\r\n>");
    });
    server_.Open(device.Path());
    device.Finish();
    EXPECT_EQ(device.Peer().ReadUntilQuiet(300), "") << "the boot loader's answer is not acknowledged";
    EXPECT_TRUE(server_.UpgradeMode());
    EXPECT_EQ(server_.Version(), "");
    EXPECT_FALSE(server_.IsConnected());
    EXPECT_TRUE(host_.Messages.empty()) << "the link keeps the fact; app/ tells the user";
    EXPECT_EQ(Message([&] { server_.CheckReady(); }),
              "Error (No device connected or device in upgrade mode)");
}

TEST_F(ConnectionTest, NoAnswerToTheProbeLeavesTheConnectionClosed)
{
    TPtyPeer silent;
    // The probe goes out once. Each failed attempt to read the answer is met with a NAK, not with
    // another 'V'.
    EXPECT_EQ(Message([&] { server_.Open(silent.SlavePath()); }),
              "Error (The Linkbench is unable to open the communication com :" + silent.SlavePath() + ")");
    EXPECT_EQ(server_.PortName(), "");
    // Four attempts, each refused with NAK.
    EXPECT_EQ(silent.ReadUntilQuiet(300), "V" + std::string(4, NAK));
}

TEST_F(ConnectionTest, AnAnswerThatFallsSilentShortOfItsLengthIsRefusedWithoutWaitingForIt)
{
    // 9000 announced bytes would be waited for 500 + 30 x 9000 ms; a device
    // that has stopped sending is not going to finish, so each attempt ends
    // once the line has been silent for the answer's time-out.
    TPtyPeer device;
    // Open blocks during its attempts, so it runs on another thread while this one plays the
    // device.
    auto open =
        std::async(std::launch::async, [&] { return Message([&] { server_.Open(device.SlavePath()); }); });
    ASSERT_EQ(device.Read(1, 20000), "V");
    // 0x2328 is 9000, yet only 11 bytes follow. Nothing more is sent after that, so the later
    // attempts end on a silent line.
    device.Write(std::string("\x23\x28") + "a few bytes");
    for (int attempt = 1; attempt <= 4; ++attempt)
        ASSERT_EQ(device.Read(1, 20000), std::string(1, NAK)) << "attempt " << attempt;
    EXPECT_EQ(open.get(),
              "Error (The Linkbench is unable to open the communication com :" + device.SlavePath() + ")");
}

// A connection opened on a scripted line; the test plays the device from then on.
class OpenLineTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        // The probe has to be answered while Open is waiting for it, hence the helper thread.
        auto probe = std::async(std::launch::async, [this] { AnswerProbe(peer_, "T"); });
        server_.Open(peer_.SlavePath());
        // Only after this is the peer free for the test. The log is then cleared so that tests
        // count just their own entries.
        probe.get();
        log_.clear();
    }
    TPtyPeer peer_;
};

TEST_F(OpenLineTest, CommandPacketsAreFramedAndAcknowledged)
{
    auto device = std::async(std::launch::async, [this] {
        // A command is one bare byte, with no length or sum, and the device sends no ACK for it.
        EXPECT_EQ(peer_.Read(1), "C");
        // Two zero length bytes and the sum of no data, which is 0 as well.
        EXPECT_EQ(peer_.Read(3), std::string(3, '\0')); // the empty packet
        peer_.Write(std::string(1, ACK));
        EXPECT_EQ(peer_.Read(7), Frame("\\DIR"));
        peer_.Write(std::string(1, ACK));
    });
    server_.SendCommand('C');
    server_.SendPacket("");
    server_.SendPacket("\\DIR");
    device.get();
    EXPECT_EQ(Logged("Error or timeout"), 0);
}

TEST_F(OpenLineTest, ARefusedCommandPacketIsSentAtMostFiveTimes)
{
    auto device = std::async(std::launch::async, [this] {
        for (int i = 0; i < 5; ++i) {
            // One byte of data makes a packet of four: two for the length, the data and the sum.
            EXPECT_EQ(peer_.Read(4, 5000), Frame("A")) << "send " << i + 1;
            peer_.Write(std::string(1, NAK));
        }
    });
    EXPECT_EQ(Message([&] { server_.SendPacket("A"); }), "Error (Too many errors)");
    device.get();
    // Five sends but four entries: the fifth refusal raises the error instead of being logged this
    // way.
    EXPECT_EQ(Logged("Error or timeout"), 4);
    EXPECT_EQ(server_.LastMessage(), "Too many errors");
    EXPECT_EQ(peer_.ReadUntilQuiet(300), "");
}

TEST_F(OpenLineTest, AWrongSumIsRefusedAndReadAgain)
{
    auto device = std::async(std::launch::async, [this] {
        std::string bad = Frame("list");
        // Flips one bit of the last byte, so length and data stay right and only the sum is wrong.
        bad.back() ^= 1;
        peer_.Write(bad);
        EXPECT_EQ(peer_.Read(1, 5000), std::string(1, NAK));
        peer_.Write(Frame("list"));
        EXPECT_EQ(peer_.Read(1, 5000), std::string(1, ACK));
    });
    EXPECT_EQ(server_.ReceivePacket(2000), "list");
    device.get();
}

TEST_F(OpenLineTest, TheFourthBadAnswerRaisesAfterItsNak)
{
    auto device = std::async(std::launch::async, [this] {
        std::string bad = Frame("xyz");
        bad.back() ^= 0x55;
        // The error is raised only after the fourth NAK has gone out, so the device sees a reply
        // to each bad answer.
        for (int i = 0; i < 4; ++i) {
            peer_.Write(bad);
            EXPECT_EQ(peer_.Read(1, 5000), std::string(1, NAK)) << "answer " << i + 1;
        }
    });
    EXPECT_EQ(Message([&] { (void)server_.ReceivePacket(300); }), "Error (Too many errors)");
    device.get();
    EXPECT_EQ(peer_.ReadUntilQuiet(300), "");
}

TEST_F(OpenLineTest, AnAnswerLongerThanTheBufferAlwaysFails)
{
    // 10001 bytes are announced; only 10000 are taken, so the sum never matches.
    auto device = std::async(std::launch::async, [this] {
        // The 16-bit length can still express this size (0x2711), so the limit that fails it is
        // the server's own.
        const std::string data(10001, 'a');
        for (int i = 0; i < 4; ++i) {
            peer_.Write(Frame(data));
            EXPECT_EQ(peer_.Read(1, 8000), std::string(1, NAK));
        }
    });
    EXPECT_EQ(Message([&] { (void)server_.ReceivePacket(300); }), "Error (Too many errors)");
    device.get();
}

class AutoProbeTest : public ConnectionTest {
protected:
    // Confines the search to the ports a test lists in LINKBENCH_PORTS. The environment belongs to
    // the whole process, so TearDown removes both variables, even after a failed assertion.
    void SetUp() override { ::setenv("LINKBENCH_PORTS_ONLY", "1", 1); }
    void TearDown() override
    {
        ::unsetenv("LINKBENCH_PORTS");
        ::unsetenv("LINKBENCH_PORTS_ONLY");
    }
};

TEST_F(AutoProbeTest, NoDeviceEndsClosedWithAHint)
{
    TPtyPeer silent;
    ::setenv("LINKBENCH_PORTS", ("/dev/linkbench-missing:" + silent.SlavePath()).c_str(), 1);
    // A search that finds nothing leaves a message and does not throw, whereas opening a silent
    // port by its name does.
    EXPECT_NO_THROW(server_.Open("auto"));
    EXPECT_EQ(server_.PortName(), "");
    EXPECT_EQ(server_.LastMessage(),
              "No device detected. Check: the cable connection. If the device is turned ON");
    EXPECT_EQ(Logged("Opening Comm /dev/linkbench-missing"), 1);
    EXPECT_EQ(Logged("Opening Comm " + silent.SlavePath()), 1);
    // What each port came to is kept for the user's interface to explain.
    const std::vector<TConnectAttempt>& attempts = server_.Attempts();
    // Asserted, because the checks below index both entries. The port that is missing keeps the
    // system's error; the silent one opened but gave no answer.
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].Name, "/dev/linkbench-missing");
    EXPECT_EQ(attempts[0].Result, TAttemptResult::CannotOpen);
    EXPECT_EQ(attempts[0].SystemError, ENOENT);
    EXPECT_EQ(attempts[1].Name, silent.SlavePath());
    EXPECT_EQ(attempts[1].Result, TAttemptResult::NoAnswer);
}

TEST_F(AutoProbeTest, FindsTheDeviceAmongTheListedPortsInTextOrder)
{
    TPtyPeer silent;
    TScriptedDevice device([](TPtyPeer& peer) { AnswerProbe(peer, "Tessel"); });
    // Link names fix the order: the silent line sorts first.
    const std::string first = LinkFolder() + "a-silent";
    // The capital matters: in plain byte order 'B' comes before 'a', so the silent line is tried
    // first only if case is ignored. The list is also passed in the opposite order, and the log
    // entry for the silent link proves that it was tried.
    const std::string second = LinkFolder() + "B-device";
    for (const auto& [link, target] : {std::pair{first, silent.SlavePath()}, {second, device.Path()}}) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    }
    ::setenv("LINKBENCH_PORTS", (second + ":" + first).c_str(), 1);

    server_.Open("AUTO");
    device.Finish();
    EXPECT_EQ(server_.PortName(), second);
    EXPECT_EQ(server_.Version(), "Tessel");
    EXPECT_EQ(Logged("Opening Comm " + first), 1);
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

// A serial device that is gone (an adapter unplugged, the far end of the
// pseudo-terminal closed) closes the connection where a command would look,
// so the same port name can be opened again once it is back.
TEST_F(ConnectionTest, ASerialPortWhoseDeviceIsGoneClosesTheConnection)
{
    auto device = std::make_unique<TScriptedDevice>([](TPtyPeer& peer) { AnswerProbe(peer, "Tessel"); });
    server_.Open(device->Path());
    device->Finish();
    EXPECT_TRUE(server_.IsConnected());
    device.reset();
    EXPECT_FALSE(server_.IsConnected());
    EXPECT_EQ(server_.PortName(), "");
}

class TcpConnectionTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        server_.Open("tcp/ip", device_.Address());
        ASSERT_TRUE(device_.Accept());
    }
    TLoopbackServer device_;
};

TEST_F(TcpConnectionTest, PacketsAreLengthPrefixedAndReadAcrossPieces)
{
    // The name is reported in its fixed spelling, although it was opened in lower case.
    EXPECT_EQ(server_.PortName(), "TCP/IP");
    EXPECT_TRUE(server_.IsTcp());
    EXPECT_EQ(server_.LastMessage(), "Device connected on TCP/IP");

    server_.SendCommand('C');
    server_.SendPacket("\\A\\");
    // One command byte, four length bytes with the lowest first and three of data make 8. No ACK
    // is expected between them.
    EXPECT_EQ(device_.Read(8), std::string("C\x03\0\0\0\\A\\", 8));

    auto answer = std::async(std::launch::async, [this] { return server_.ReceivePacket(2000); });
    device_.Write(std::string("\x05\0\0\0he", 6));
    // Keeps the two pieces apart, so that the server has to go on reading after a partial answer
    // of 2 of 5 bytes.
    Sleep(100);
    device_.Write("llo");
    EXPECT_EQ(answer.get(), "hello");
}

TEST_F(TcpConnectionTest, AnAbsurdAnnouncedLengthFailsAtOnceAndCloses)
{
    // With the lowest byte first this announces 0xFFFFFFF0 = 4294967280 bytes. The server must
    // refuse on the length alone instead of waiting for data.
    device_.Write(std::string("\xF0\xFF\xFF\xFF", 4) + "abc");
    EXPECT_EQ(Message([&] { (void)server_.ReceivePacket(2000); }),
              "Error (Answer too long (4294967280 bytes announced))");
    EXPECT_EQ(server_.PortName(), "");
}

// An answer begins within the caller's time-out and, once its length is in,
// comes at the floor speed; a device that misses either is taken as lost
// (whatever it sends later would be read as the next answer).
TEST_F(TcpConnectionTest, AnAnswerThatIsLateOrTricklesFailsWithinItsBoundAndCloses)
{
    const std::int64_t start = GetTickCount();
    EXPECT_EQ(Message([&] { (void)server_.ReceivePacket(300); }), "Error (Device not responding)");
    EXPECT_LT(GetTickCount() - start, 2000);
    EXPECT_EQ(server_.PortName(), "");

    server_.Open("tcp/ip", device_.Address());
    ASSERT_TRUE(device_.Accept());
    auto answer =
        std::async(std::launch::async, [this] { return Message([&] { (void)server_.ReceivePacket(300); }); });
    device_.Write(std::string("\x64\0\0\0", 4)); // 100 bytes
    // A byte every 0.5 s: no silence that the bound on silence would catch.
    const std::int64_t lengthIn = GetTickCount();
    for (int k = 0; answer.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready && k < 40;
         ++k)
        device_.Write("x");
    const std::int64_t tookMs = GetTickCount() - lengthIn;
    EXPECT_EQ(answer.get().rfind("Error (The device sends too slowly: ", 0), 0u);
    EXPECT_GE(tookMs, TcpPacketRestMs(100) - 100);
    EXPECT_LT(tookMs, TcpPacketRestMs(100) + 2000);
    EXPECT_EQ(server_.PortName(), "");
}

TEST_F(TcpConnectionTest, TheDeviceHangingUpClosesTheConnection)
{
    device_.Hangup();
    // Lets the hang-up reach the server's socket before IsConnected is asked.
    Sleep(100);
    EXPECT_FALSE(server_.IsConnected());
    EXPECT_EQ(server_.PortName(), "");
}

TEST_F(TcpConnectionTest, AnAnswerCutShortIsAnErrorNotPadding)
{
    // Ten bytes are announced and three sent. A short serial read is filled with zeros, but here
    // the missing bytes must raise an error.
    device_.Write(std::string("\x0a\0\0\0abc", 7));
    device_.Hangup();
    EXPECT_EQ(Message([&] { (void)server_.ReceivePacket(2000); }), "Error (Device closed the connection)");
    EXPECT_EQ(server_.PortName(), "");
}

TEST_F(ConnectionTest, CancelledOrFailedAddressLeavesTheConnectionClosed)
{
    EXPECT_EQ(Message([&] { server_.Open("TCP/IP", ""); }),
              "Error (The Linkbench is unable to open the communication com :)");
    EXPECT_EQ(server_.PortName(), "");

    int closedPort;
    {
        TLoopbackServer gone;
        closedPort = gone.Port();
    }
    EXPECT_EQ(Message([&] { server_.Open("tcp/ip", "127.0.0.1:" + std::to_string(closedPort)); }),
              "Error (The Linkbench is unable to open the communication com :tcp/ip)");
    EXPECT_EQ(server_.PortName(), "");
}
