// The device commands end to end against the simulated device, over its
// pseudo-terminal and over TCP on 127.0.0.1.

#include "tests/support/SimulatedDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "platform/Error.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/RecordingHost.h"
#include "platform/Utils.h"
#include "link/XModemServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

class SimulatedDeviceTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override { Connect(false); }

    void Connect(bool legacy)
    {
        TSimOptions options;
        options.legacy = legacy;
        server_.Open("");
        sim_ = std::make_unique<TSimulatedDevice>(device_ / "", options);
        sim_->Connect(server_, GetParam());
        server_.TesselMode = !legacy;
        ASSERT_TRUE(server_.IsConnected());
    }
    // Over TCP/IP a put is not acknowledged: the device may still be storing.
    bool DeviceHolds(const std::string& name, const std::string& content)
    {
        return sim_->WaitFor(
            [&] {
                std::error_code error;
                return std::filesystem::file_size(device_ / name, error) == content.size() &&
                       LoadFileToString(device_ / name) == content;
            },
            10000);
    }
    std::int64_t ListedSize(const std::string& name)
    {
        std::vector<TDeviceEntry> entries;
        server_.ListDir("\\", entries);
        for (const TDeviceEntry& entry : entries)
            if (entry.Name == name)
                return entry.Size;
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }

    TScratchFolder device_, local_;
    TRecordingHost host_;
    std::unique_ptr<TSimulatedDevice> sim_;
    TXModemServer server_{host_};
};

TEST_P(SimulatedDeviceTest, CopiesFilesBothWays)
{
    // An empty file, one that is no multiple of 128 or 1024 bytes, and one longer than 16 bits can
    // count: 70001 is 68 x 1024 + 369.
    for (std::size_t size : {0, 1500, 70001}) {
        const std::string name = "f" + std::to_string(size) + ".bin";
        const std::string content = Pattern(size, static_cast<int>(size));
        SaveStringToFile(content, local_ / name);
        ASSERT_TRUE(server_.PutFile(name, local_ / name)) << name;
        EXPECT_TRUE(DeviceHolds(name, content)) << name;

        // The get receives the size from the device's listing instead of the known one, so listing
        // and copying are tested as one chain.
        const std::int64_t listed = ListedSize(name);
        EXPECT_EQ(listed, static_cast<std::int64_t>(size));
        ASSERT_TRUE(server_.GetFile(name, local_ / ("back-" + name), listed)) << name;
        EXPECT_TRUE(LoadFileToString(local_ / ("back-" + name)) == content) << name;
    }
}

TEST_P(SimulatedDeviceTest, RenamesDeletesAndPutsDriversUnderTheirDeviceNames)
{
    SaveStringToFile("driver", local_ / "ShxLcd.Dll");
    ASSERT_TRUE(server_.PutFile("ShxLcd.Dll", local_ / "ShxLcd.Dll"));
    EXPECT_TRUE(DeviceHolds("ddi.dll", "driver"));
    // The driver must be stored under its device name alone, with no second copy under the name
    // given to PutFile.
    EXPECT_EQ(device_.Names(), std::vector<std::string>{"ddi.dll"});

    server_.ChangeDir("\\");
    server_.RenameFile("ddi.dll", "old.dll");
    EXPECT_EQ(device_.Names(), std::vector<std::string>{"old.dll"});
    server_.DeleteFile("old.dll");
    EXPECT_TRUE(device_.Names().empty());
}

TEST_P(SimulatedDeviceTest, KeysAndKillReachTheDevice)
{
    server_.SendKey(65, 0x1E0001);
    server_.Kill();
    EXPECT_TRUE(sim_->WaitFor([&] { return sim_->Killed(); }, 5000));
    EXPECT_EQ(sim_->Keys(), (std::vector<TSimKey>{{65, 0x1E0001}}));
    EXPECT_TRUE(host_.Messages.empty()) << "the link keeps the fact; app/ tells the user";
}

TEST_P(SimulatedDeviceTest, CapturesTheScreen)
{
    const std::string target = local_ / "Bitmap.bmp";
    ASSERT_TRUE(server_.CaptureScreen(target));
    const std::string bitmap = LoadFileToString(target);
    // BMP files begin with the two characters "BM".
    EXPECT_EQ(bitmap.substr(0, 2), "BM");
    EXPECT_LE(bitmap.size(), 38912u);
}

TEST_P(SimulatedDeviceTest, ListsInLegacyMode)
{
    std::filesystem::create_directory(device_ / "HOME");
    SaveStringToFile("12345", device_ / "NOTES");
    SaveStringToFile("x", device_ / "GAME.PRG");
    Connect(true);
    std::vector<TDeviceEntry> entries;
    server_.ListDir("\\", entries);
    std::map<std::string, std::pair<TEntryKind, std::int64_t>> seen;
    for (const TDeviceEntry& entry : entries)
        seen[entry.Name] = {entry.Kind, entry.Size};
    EXPECT_EQ(seen["HOME"].first, TEntryKind::Directory);
    EXPECT_EQ(seen["NOTES"], std::make_pair(TEntryKind::File, std::int64_t{5}));
    EXPECT_EQ(seen["GAME.PRG"].first, TEntryKind::Special);
    EXPECT_EQ(sim_->LegacyCommands().back(), "HOME  ");
}

INSTANTIATE_ON_BOTH_LINES(SimulatedDeviceTest);

// Faults of the serial block transfers: the link recovers from the ones it
// can, and a failed copy changes nothing on either side.
struct TFaultCase {
    // Name of the simulator fault to switch on, as Faults().Set takes it.
    const char* knob;
    // True for a put to the device, false for a get from it.
    bool toDevice;
    // Whether the copy is expected to succeed in spite of the fault; it is compared with the
    // result of PutFile or GetFile.
    bool recovers;
};

class SerialFaultTest : public ::testing::TestWithParam<TFaultCase> {
protected:
    void SetUp() override
    {
        sim_.Connect(server_, TTransport::Serial);
        ASSERT_TRUE(server_.IsConnected());
    }

    TScratchFolder device_, local_;
    TRecordingHost host_;
    TSimulatedDevice sim_{device_ / ""};
    TXModemServer server_{host_};
};

TEST_P(SerialFaultTest, RecoversOrChangesNothing)
{
    const TFaultCase& c = GetParam();
    const std::string content = Pattern(5000, 3);
    ASSERT_TRUE(sim_.Faults().Set(c.knob, 2));
    if (c.toDevice) {
        SaveStringToFile(content, local_ / "up.bin");
        EXPECT_EQ(server_.PutFile("up.bin", local_ / "up.bin"), c.recovers);
        if (c.recovers)
            EXPECT_TRUE(LoadFileToString(device_ / "up.bin") == content);
        else
            EXPECT_TRUE(device_.Names().empty());
    } else {
        SaveStringToFile(content, device_ / "down.bin");
        SaveStringToFile("older contents", local_ / "down.bin");
        EXPECT_EQ(server_.GetFile("down.bin", local_ / "down.bin", 5000), c.recovers);
        EXPECT_TRUE(LoadFileToString(local_ / "down.bin") == (c.recovers ? content : "older contents"));
        EXPECT_EQ(local_.Names(), std::vector<std::string>{"down.bin"});
    }
    EXPECT_TRUE(server_.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Knobs, SerialFaultTest,
                         ::testing::Values(TFaultCase{"send-bad-sum-at", false, true},
                                           TFaultCase{"send-wrong-number-at", false, true},
                                           TFaultCase{"send-short-at", false, true},
                                           TFaultCase{"send-cancel-at", false, false},
                                           TFaultCase{"nak-blocks", true, true},
                                           TFaultCase{"receive-cancel-at", true, false}),
                         [](const auto& info) {
                             std::string name = info.param.knob;
                             // Test names may not contain dashes, so "send-bad-sum-at" becomes
                             // "sendbadsumat".
                             std::erase(name, '-');
                             return name;
                         });

TEST(SimulatedTcpDeviceTest, AnAnswerCutByAHangUpLeavesNoFile)
{
    TScratchFolder device, local;
    TSimulatedDevice sim(device / "");
    TRecordingHost host;
    TXModemServer server(host);
    sim.Connect(server, TTransport::Tcp);
    SaveStringToFile(Pattern(200000), device / "big.bin");
    SaveStringToFile("older contents", local / "big.bin");

    sim.Faults().dropAnswerBytes = 1000;
    EXPECT_FALSE(server.GetFile("big.bin", local / "big.bin", 200000));
    EXPECT_EQ(server.TransferFailure(), "Error (Device closed the connection)");
    EXPECT_EQ(LoadFileToString(local / "big.bin"), "older contents");
    EXPECT_EQ(local.Names(), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(server.PortName(), "");
}

// The window's paints while the connection waits, and on which thread.
class TPaintCountingHost : public TRecordingHost {
public:
    void KeepPainting() override
    {
        ++Paints;
        if (std::this_thread::get_id() != owner_)
            ++PaintsElsewhere;
    }
    int Paints = 0;
    int PaintsElsewhere = 0;

private:
    std::thread::id owner_ = std::this_thread::get_id();
};

TEST(SimulatedSerialDeviceTest, EveryWaitOnTheDeviceKeepsTheWindowPaintingOnItsOwnThreadOnly)
{
    TScratchFolder device, local;
    TSimulatedDevice sim(device / "");
    TPaintCountingHost host;
    TXModemServer server(host);
    sim.Connect(server, TTransport::Serial);
    SaveStringToFile("abc", device / "a.txt");
    SaveStringToFile(Pattern(5000), local / "up.bin");
    std::vector<TDeviceEntry> entries;
    // Before, a change of folder or a listing froze the window for its pauses.
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"change of folder", [&] { server.ChangeDir("\\"); }},
        {"listing", [&] { server.ListDir("\\", entries); }},
        {"rename", [&] { server.RenameFile("a.txt", "b.txt"); }},
        {"delete", [&] { server.DeleteFile("b.txt"); }},
        {"put", [&] { ASSERT_TRUE(server.PutFile("up.bin", local / "up.bin")); }},
        {"get", [&] { ASSERT_TRUE(server.GetFile("up.bin", local / "down.bin", 5000)); }},
    };
    for (const auto& [name, command] : commands) {
        host.Paints = 0;
        command();
        EXPECT_GT(host.Paints, 0) << name;
    }
    // A worker holding the port never paints: the window is the user
    // interface thread's alone.
    EXPECT_EQ(host.PaintsElsewhere, 0);
    EXPECT_EQ(LoadFileToString(local / "down.bin"), Pattern(5000));
}

} // namespace
