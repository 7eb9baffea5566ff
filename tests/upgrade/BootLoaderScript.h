#pragma once
// A boot loader played byte by byte on a pseudo-terminal while the upgrade
// thread runs against it, and the pieces of the dialogue the tests share.

#include "tests/support/ReportLog.h"
#include "upgrade/ChunkFormat.h"
#include "platform/Clock.h"
#include "tests/support/PtyPeer.h"
#include "upgrade/SendUpgradeImage.h"
#include "link/SerialChannel.h"
#include "upgrade/UpdateThread.h"
#include "platform/Utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

// Deterministic image bytes: runs of text among noise, so that it compresses
// somewhat but not to nothing.
inline std::string TestImage(std::size_t size)
{
    std::string bytes;
    std::uint32_t x = 20240611;
    while (bytes.size() < size) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 16 == 0)
            bytes += "Tessel ROM image ";
        else
            bytes += static_cast<char>(x >> 24);
    }
    bytes.resize(size);
    return bytes;
}

inline void Expect(TPtyPeer& peer, const std::string& bytes, int timeoutMs = 10000)
{
    EXPECT_EQ(peer.Read(bytes.size(), timeoutMs), bytes);
}

// Plays the boot loader from the reset to the "D" command, prompting at once.
inline void PlayToDownload(TPtyPeer& peer)
{
    Expect(peer, "RV");
    peer.Write("Boot loader>\r\n");
    Expect(peer, "E");
    peer.Write("block 127\r\n>\r\n");
    Expect(peer, "D");
}

// The prompt after the transfer, and the reboot it brings.
inline void FinishDialogue(TPtyPeer& peer)
{
    peer.Write(">\r\n");
    Expect(peer, "RP");
}

// The rest of a block whose STX has been read; checks its number complement
// and its check, and returns its 1024 data bytes (empty when it came short).
inline std::string ReadBlockAfterStx(TPtyPeer& peer, bool crc, std::uint8_t* number = nullptr)
{
    const std::string rest = peer.Read(crc ? 1028 : 1027, 10000);
    if (rest.size() != (crc ? 1028u : 1027u)) {
        ADD_FAILURE() << "block cut short after " << rest.size() << " bytes";
        return {};
    }
    const auto b = static_cast<std::uint8_t>(rest[0]);
    EXPECT_EQ(b + static_cast<std::uint8_t>(rest[1]), 255);
    const std::string data = rest.substr(2, 1024);
    if (crc) {
        const std::uint16_t check = CrcXModem16(data);
        EXPECT_EQ(rest.substr(1026),
                  std::string({static_cast<char>(check >> 8), static_cast<char>(check & 0xFF)}));
    } else {
        EXPECT_EQ(static_cast<std::uint8_t>(rest[1026]), Sum8(data));
    }
    if (number)
        *number = b;
    return data;
}

// One whole block, STX first.
inline std::string ReadBlock(TPtyPeer& peer, bool crc)
{
    const std::string stx = peer.Read(1, 10000);
    EXPECT_EQ(stx, std::string(1, STX));
    return stx == std::string(1, STX) ? ReadBlockAfterStx(peer, crc) : std::string();
}

// What the boot loader received of the image.
struct TReceivedImage {
    std::vector<std::string> blocks; // the 1024 data bytes of each, in order
    std::vector<std::uint8_t> numbers;
    bool ended = false; // an EOT came (and was acknowledged)

    std::string Data() const
    {
        std::string data;
        for (const std::string& block : blocks)
            data += block;
        return data;
    }
};

// Acknowledges every block and the EOT. beforeAck runs after each block is
// read and before it is acknowledged.
inline TReceivedImage ReceiveImage(TPtyPeer& peer, bool crc,
                                   const std::function<void(std::size_t)>& beforeAck = nullptr)
{
    TReceivedImage image;
    for (;;) {
        const std::string first = peer.Read(1, 10000);
        if (first == std::string(1, EOT)) {
            image.ended = true;
            peer.Write(std::string(1, ACK));
            return image;
        }
        if (first != std::string(1, STX)) {
            ADD_FAILURE() << "expected a block or EOT, got "
                          << (first.empty() ? "nothing"
                                            : std::to_string(static_cast<std::uint8_t>(first[0])));
            return image;
        }
        std::uint8_t number = 0;
        image.blocks.push_back(ReadBlockAfterStx(peer, crc, &number));
        image.numbers.push_back(number);
        if (beforeAck)
            beforeAck(image.blocks.size());
        peer.Write(std::string(1, ACK));
    }
}

// The whole chunks at the front of received that encode up to rawSize file
// bytes: the compressed stream without the filler of its last block.
inline std::string CompressedStream(const std::string& received, std::size_t rawSize)
{
    const auto le32 = [&](std::size_t at) { return DecodeLE32(std::string_view(received).substr(at)); };
    std::size_t at = 0;
    std::size_t raw = 0;
    while (raw < rawSize && at + 8 <= received.size()) {
        const std::uint32_t length = le32(at);
        if (length < 8 || length > received.size() - at)
            break;
        raw += le32(at + 4);
        at += length;
    }
    return received.substr(0, at);
}

// Runs TUpdateThread on a pseudo-terminal whose far end a script plays as the
// boot loader; the test thread serves the reports as the user interface would.
class BootLoaderTest : public ::testing::Test {
protected:
    BootLoaderTest()
        : port_(OpenCom(peer_.SlavePath())),
          romPath_(TempPath() + "linkbench-upgrade-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++romFiles_) + ".rmg")
    {
    }
    ~BootLoaderTest() override { ::unlink(romPath_.c_str()); }

    void WriteRom(const std::string& image) { SaveStringToFile(image, romPath_); }

    // Returns when the thread and the script have both ended.
    void Run(const std::function<void(TPtyPeer&)>& script)
    {
        TStarted<TUpdateThread> thread(
            sync_, port_.get(),
            [this](const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                   TProgressUnit unit) {
                reports_.Add({text, static_cast<int>(kind), position, max, unit});
            },
            romPath_, [this](const std::string& line) { logLines_.push_back(line); });
        thread_ = &thread;
        auto device = std::async(std::launch::async, [&] { script(peer_); });
        // A script that gave up must not leave the thread polling forever.
        std::int64_t scriptEnded = -1;
        while (!thread.Finished()) {
            sync_.ServeFor(50);
            if (scriptEnded < 0 && device.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                scriptEnded = GetTickCount();
            if (scriptEnded >= 0 && GetTickCount() - scriptEnded > 30000 && !thread.Terminated()) {
                ADD_FAILURE() << "the upgrade thread did not end";
                thread.Terminate();
            }
        }
        thread.WaitFor();
        endTick_ = GetTickCount();
        device.get();
        outcome_ = thread->Outcome();
        thread_ = nullptr;
    }

    // Script side: the sender purges the line after its first report, so the
    // start byte follows it with a margin.
    void SendStartBytes(const std::string& bytes)
    {
        reports_.Await("Waiting for synconization");
        Sleep(500);
        peer_.Write(bytes);
    }

    // Script side: presses Cancel.
    void Cancel()
    {
        cancelTick_ = GetTickCount();
        thread_.load()->Terminate();
    }

    TPtyPeer peer_;
    std::unique_ptr<TSerialPort> port_;
    std::string romPath_;
    TReportLog reports_;
    std::vector<std::string> logLines_;
    TUpgradeOutcome outcome_;
    std::int64_t cancelTick_ = 0;
    std::int64_t endTick_ = 0;

private:
    TSyncQueue sync_;
    std::atomic<TStarted<TUpdateThread>*> thread_{nullptr};
    static inline int romFiles_ = 0;
};
