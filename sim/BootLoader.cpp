#include "sim/BootLoader.h"

#include "sim/BlockTransfer.h"
#include "sim/DeviceState.h"
#include "platform/Error.h"
#include "sim/Line.h"
#include "sim/ProtocolBytes.h"
#include "sim/UpgradeImage.h"

namespace sim {

namespace {

const std::string kPrompt = "\r\nboot>";
const std::string kBanner = "\r\nTessel boot loader\r\n";
const std::string kVersion = "Version Tessel boot 1.0";

} // namespace

TBootLoader::TBootLoader(TDeviceState& device, TLine& line)
    : device_(device), line_(line), onLinesLeft_(device.Options().onLines)
{
}

void TBootLoader::Handle(char command)
{
    switch (command) {
    case 'R':
        Reset();
        break;
    case 'V':
        Version();
        break;
    case 'E':
        Erase();
        break;
    case 'D':
        Download();
        break;
    case 'P':
        Boot();
        break;
    default:
        break; // the boot loader ignores what it does not know
    }
    // Set after the command has run, so Boot still sees whether the letter before it was R. Any
    // other letter, even an ignored one, clears it.
    justReset_ = command == 'R';
}

void TBootLoader::Reset()
{
    device_.Log("boot R");
    onLinesLeft_ = device_.Options().onLines;
    line_.Write(kBanner);
}

void TBootLoader::Version()
{
    device_.Log("boot V");
    // With onLines at 2, the first two V after a reset get the key line without a prompt and the
    // third gets the version with it.
    if (onLinesLeft_ > 0) {
        --onLinesLeft_;
        line_.Write(kVersion + " - ON key held\r\n");
    } else {
        line_.Write(kVersion + kPrompt);
    }
}

void TBootLoader::Erase()
{
    device_.Log("boot E");
    // From here until a download succeeds, a reboot comes back to the boot loader.
    installed_ = false;
    if (TSimFaults::Take(device_.Faults().badEraseLine))
        line_.Write("Erasing block x1\r\n");
    const int blocks = device_.Options().eraseBlocks;
    for (int n = 1; n <= blocks; ++n)
        line_.Write("Erasing block " + std::to_string(n) + "\r\n");
    line_.Write(kPrompt);
}

void TBootLoader::Download()
{
    device_.Log("boot D");
    // The start byte and the check go together: they ask for blocks in one form and judge them by
    // the same form. These defaults serve the Crc mode.
    char start = 'C';
    TBlockCheck check = TBlockCheck::CrcXmodem;
    switch (device_.Options().imageMode) {
    case TImageMode::Nak:
        start = kNAK;
        check = TBlockCheck::Sum8;
        break;
    case TImageMode::Crc:
        break;
    case TImageMode::Compressed:
        start = 'Y';
        check = TBlockCheck::Sum8;
        break;
    }
    std::string blocks;
    // A broken transfer leaves installed_ as it was; the prompt follows either way.
    if (ReceiveBlocks(line_, device_, start, check, [&](std::string_view data) { blocks.append(data); }))
        installed_ = Install(blocks);
    line_.Write(kPrompt);
}

bool TBootLoader::Install(const std::string& blocks)
{
    std::string image = blocks;
    if (device_.Options().imageMode == TImageMode::Compressed) {
        try {
            image = DecodeCompressedImage(blocks);
        } catch (const TError& error) {
            device_.Log("boot image refused: " + std::string(error.what()));
            // There is no decoded image to record here, so the blocks are recorded as they came.
            device_.RecordImage(blocks, false);
            return false;
        }
    }
    const auto& expected = device_.ExpectedImage();
    // A decoded image must equal the expected one exactly, while a plain one is left to
    // PlainImageMatches.
    const bool matches = expected && (device_.Options().imageMode == TImageMode::Compressed
                                          ? image == *expected
                                          : PlainImageMatches(image, *expected));
    device_.RecordImage(image, matches);
    device_.Log("boot image of " + std::to_string(image.size()) + " bytes" +
                (expected ? (matches ? ", as expected" : ", NOT as expected") : ""));
    // With no expected image to compare with, whatever got this far counts as installed, though it
    // was recorded as not matching.
    return matches || !expected;
}

void TBootLoader::Boot()
{
    if (!justReset_)
        return;
    device_.Log("boot P");
    if (installed_) {
        device_.SetUpgradeMode(false);
        device_.Log("rebooted into the system");
    } else {
        device_.Log("rebooted into the boot loader: no system installed");
        onLinesLeft_ = device_.Options().onLines;
    }
    // Counted once it is over: a test that sees the count may set the mode
    // again without the reboot setting it back after.
    device_.RecordReboot();
}

} // namespace sim
