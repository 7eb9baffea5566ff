// Reads of the mount served as the copy comes in, made directly on TDeviceFs:
// the start of a file is there before the rest has come, and the last close
// of a file whose copy still runs cancels it on the device, keeping the part
// read as the file's head.

#include "mount/DeviceFs.h"

#include "platform/Utils.h"
#include "tests/support/Pattern.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SimulatedDevice.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using TNames = std::vector<std::string>;

constexpr std::size_t kSize = 64 * 1024;

class ReadAsItArrives {
public:
    ReadAsItArrives(TTransport line, bool paced) : line_(line), sim_(device_ / "", Options(paced))
    {
        SaveStringToFile(content_, device_ / "song.bin");
    }

    static TSimOptions Options(bool paced)
    {
        TSimOptions options;
        options.paceSerial = paced;
        return options;
    }

    TMountConfig Config() const
    {
        TMountConfig config;
        config.Request = RequestFor(sim_, line_);
        config.ListingSeconds = 60;
        config.CacheFolder = cache_ / "";
        return config;
    }

    std::string Read(std::uint64_t handle, std::size_t size, off_t offset)
    {
        std::string bytes(size, '\0');
        bytes.resize(fs_.Read(handle, bytes.data(), size, offset));
        return bytes;
    }

    long Logs(const std::string& start) const
    {
        const TNames log = sim_.CommandLog();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    }

    // The device tells what it saw of a cancel once it has read it.
    bool AwaitLog(const std::string& start) const
    {
        for (int i = 0; i < 500; ++i) {
            if (Logs(start) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TTransport line_;
    const std::string content_ = Pattern(kSize, 3);
    TScratchFolder device_, cache_;
    TSimulatedDevice sim_;
    TDeviceFs fs_{Config(), [](const std::string&) {}};
};

} // namespace

// At the line's pace a whole 64 KiB copy takes seconds: the first bytes are
// served while the device still sends, and closing the file cancels the rest.
TEST(ReadAsItArrivesTest, TheStartOfAFileIsReadBeforeTheRestHasComeOverSerial)
{
    ReadAsItArrives mount(TTransport::Serial, true);
    const std::uint64_t handle = mount.fs_.Open("/song.bin", O_RDONLY);
    EXPECT_EQ(mount.Read(handle, 100, 0), mount.content_.substr(0, 100));
    EXPECT_EQ(mount.Logs("G sent"), 0) << "the device is still sending";
    mount.fs_.Release(handle);
    EXPECT_TRUE(mount.AwaitLog("transfer failed: the program cancelled"))
        << testing::PrintToString(mount.sim_.CommandLog());

    // The head is kept: its bytes are read again without a copy.
    const std::uint64_t again = mount.fs_.Open("/song.bin", O_RDONLY);
    EXPECT_EQ(mount.Read(again, 50, 20), mount.content_.substr(20, 50));
    mount.fs_.Release(again);
    EXPECT_EQ(mount.Logs("G "), 1);
}

// The device stops halfway and waits: only a cancel ends the copy, and only a
// new copy brings what lies beyond the head.
TEST(ReadAsItArrivesTest, TheLastCloseCancelsTheCopyAndAReadBeyondTheHeadFetchesTheFileWhole)
{
    ReadAsItArrives mount(TTransport::Tcp, false);
    mount.sim_.Faults().stallCopy = 1;
    const std::uint64_t first = mount.fs_.Open("/song.bin", O_RDONLY);
    EXPECT_EQ(mount.Read(first, 4096, 0), mount.content_.substr(0, 4096));
    // Told while the copy runs, without waiting for it (a close may come
    // after the next open).
    EXPECT_EQ(mount.fs_.Attributes("/song.bin").st_size, static_cast<off_t>(kSize));
    const std::uint64_t second = mount.fs_.Open("/song.bin", O_RDONLY);
    EXPECT_EQ(mount.Read(second, 100, 8000), mount.content_.substr(8000, 100)) << "one copy serves both";
    mount.fs_.Release(first);
    EXPECT_EQ(mount.Logs("tcp connection over"), 0) << "another handle still reads it";
    mount.fs_.Release(second);
    EXPECT_TRUE(mount.AwaitLog("tcp connection over")) << testing::PrintToString(mount.sim_.CommandLog());
    EXPECT_EQ(mount.Logs("G sent"), 0);

    const std::uint64_t handle = mount.fs_.Open("/song.bin", O_RDONLY);
    EXPECT_EQ(mount.Read(handle, 1000, 1000), mount.content_.substr(1000, 1000));
    EXPECT_EQ(mount.Logs("G "), 1) << "served from the head";
    EXPECT_EQ(mount.Read(handle, 4096, kSize - 4096), mount.content_.substr(kSize - 4096));
    EXPECT_EQ(mount.Read(handle, 4096, kSize), "");
    mount.fs_.Release(handle);
    EXPECT_EQ(mount.Logs("G sent " + std::to_string(kSize)), 1);

    // Read whole, it is kept: nothing is fetched again.
    const std::uint64_t kept = mount.fs_.Open("/song.bin", O_RDONLY);
    EXPECT_EQ(mount.Read(kept, 4096, 30000), mount.content_.substr(30000, 4096));
    mount.fs_.Release(kept);
    EXPECT_EQ(mount.Logs("G "), 3);
}
