// The screen picture's one reader: what it refuses, and the picture's own
// size, to which a serial capture is cut.

#include "app/ScreenBitmap.h"

#include "platform/Error.h"
#include "platform/Utils.h"
#include "platform/WireBytes.h"
#include "sim/ScreenBitmap.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

using sim::kScreenHeight;
using sim::kScreenWidth;
using sim::ScreenBitmap;

// Makes no copy, so the string must outlive the view. A temporary passed within a call lives until
// that call has returned, which is long enough here.
std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Writes over as many bytes as it is given, so the size and all later offsets stay the same. The
// copy taken by value leaves the caller's picture whole.
std::string Patched(std::string bytes, std::size_t at, const std::string& with)
{
    return bytes.replace(at, with.size(), with);
}

} // namespace

TEST(ScreenBitmapTest, ReadsWhatTheHeadersDeclare)
{
    const std::string screen = ScreenBitmap();
    // With no second argument, the size of the file is that of the bytes given.
    const TScreenBitmapInfo info = ReadScreenBitmap(View(screen));
    EXPECT_EQ(info.width, kScreenWidth);
    EXPECT_EQ(info.height, kScreenHeight);
    EXPECT_EQ(info.bitsPerPixel, 4);
    EXPECT_EQ(info.bitmapSize, static_cast<std::int64_t>(screen.size()));

    // Its first bytes and the file's size say the same as the whole file.
    const TScreenBitmapInfo head =
        ReadScreenBitmap(View(screen.substr(0, kScreenBitmapHead)), static_cast<std::int64_t>(screen.size()));
    EXPECT_EQ(head.bitmapSize, info.bitmapSize);
}

TEST(ScreenBitmapTest, ItsOwnSizeLeavesOutWhatFollowsThePicture)
{
    const std::string screen = ScreenBitmap();
    // Stands for a capture that goes on after the picture. The result must be the picture's size
    // and not that of all the bytes.
    const std::string filled = screen + std::string(700, '\x1A');
    EXPECT_EQ(ReadScreenBitmap(View(filled)).bitmapSize, static_cast<std::int64_t>(screen.size()));
    // A header that declares no file size: the picture ends with its rows.
    const std::string undeclared = Patched(filled, 2, std::string(4, '\0'));
    // The four bytes at offset 2 hold the file size in a bitmap's header. With zero there, the
    // size has to come from the start of the pixels and the length of the rows.
    EXPECT_EQ(ReadScreenBitmap(View(undeclared)).bitmapSize, static_cast<std::int64_t>(screen.size()));
    // One that declares more than arrived is not believed.
    const std::string overstated =
        Patched(filled, 2, EncodeLE32(static_cast<std::uint32_t>(filled.size() + 1)));
    EXPECT_EQ(ReadScreenBitmap(View(overstated)).bitmapSize, static_cast<std::int64_t>(screen.size()));
}

TEST(ScreenBitmapTest, RefusesWhatNoScreenCanBe)
{
    const std::string screen = ScreenBitmap();
    const struct {
        const char* what;
        std::string bytes;
        // Given apart from the bytes so that a file over the limit can be tested without building
        // one.
        std::int64_t fileSize; // -1: the bytes' own
        const char* reason;
    } cases[] = {
        {"empty", "", -1, "it is not a bitmap"},
        {"a text", "Error (device busy)", -1, "it is not a bitmap"},
        {"an unknown header", Patched(screen, 14, EncodeLE32(20)), -1, "it is not a bitmap"},
        {"cut in its header", screen.substr(0, 30), -1, "it is truncated"},
        {"cut in its pixels", screen.substr(0, screen.size() - 100), -1, "it is truncated"},
        {"pixels beyond the end", Patched(screen, 10, EncodeLE32(0x100000)), -1, "it is truncated"},
        {"enormous width", Patched(screen, 18, EncodeLE32(0x7FFFFFFF)), -1, "an impossible size"},
        {"negative width", Patched(screen, 18, EncodeLE32(0x80000000)), -1, "an impossible size"},
        {"odd depth", Patched(screen, 28, std::string("\x07\x00", 2)), -1, "it declares 7 bits a pixel"},
        {"far too large a file", screen, kLargestScreenFile + 1, "it is far too large for a screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ReadScreenBitmap(View(c.bytes),
                             c.fileSize < 0 ? static_cast<std::int64_t>(c.bytes.size()) : c.fileSize);
            ADD_FAILURE() << "accepted";
        } catch (const TError& e) {
            // Only part of the message is compared, so the words around the reason may change.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // The picture without changes is accepted, so the refusals above come from what was patched or
    // cut.
    EXPECT_NO_THROW(ReadScreenBitmap(View(screen)));
}

// ReadScreenBitmap throws on a bad picture, but CutToScreenBitmap must leave such a file untouched
// and return, so that what the device sent can still be looked at.
TEST(ScreenBitmapTest, ACutFileEndsWithItsPictureAndARefusedOneStaysAsItCame)
{
    TScratchFolder folder;
    const std::string screen = ScreenBitmap();
    const struct {
        const char* what;
        std::string arrived;
        // The file's whole content after the cut. For the two refused files it equals what
        // arrived, filler included.
        std::string kept;
    } cases[] = {
        {"with filler", screen + std::string(512, '\0'), screen},
        {"exactly the picture", screen, screen},
        {"not a bitmap", "Error (device busy)" + std::string(100, '\0'),
         "Error (device busy)" + std::string(100, '\0')},
        {"truncated", screen.substr(0, 900), screen.substr(0, 900)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "Bitmap.bmp";
        SaveStringToFile(c.arrived, path);
        CutToScreenBitmap(path);
        EXPECT_EQ(LoadFileToString(path), c.kept);
    }
    // A file that is not there is a different matter from a bad picture: it must throw.
    EXPECT_THROW(CutToScreenBitmap(folder / "missing.bmp"), TError);
}
