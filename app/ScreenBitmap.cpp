/*
 * Judges from a bitmap's first bytes and its file's length whether the picture fits the file, and
 * how many bytes are its own. The reader checks each length before it reads the fields behind it,
 * and bounds both sides before multiplying them. CutToScreenBitmap hands it the start of a stored
 * file and truncates that file only when the result is shorter.
 */
#include "app/ScreenBitmap.h"

#include "platform/Error.h"
#include "platform/Utils.h"
#include "platform/WireBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace {

// The little-endian number of size bytes at at; the caller has checked that
// the bytes are there.
std::uint32_t Field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size)
{
    return DecodeLE({reinterpret_cast<const char*>(bytes.data()) + at, size});
}

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kCoreHeader = 12; // the old header with 16-bit sizes
constexpr std::uint32_t kLargestInfoHeader = kScreenBitmapHead - kFileHeader;
// Compressions whose rows have a fixed size: none, bit fields, alpha bit fields.
bool FixedRows(std::uint32_t compression)
{
    return compression == 0 || compression == 3 || compression == 6;
}

} // namespace

TScreenBitmapInfo ReadScreenBitmap(std::span<const std::uint8_t> head, std::int64_t fileSize)
{
    if (fileSize > kLargestScreenFile)
        throw TError("it is far too large for a screen");
    // A head longer than the stated file is cut first, so no field is read from bytes past the
    // file's end.
    head = head.first(std::min<std::size_t>(head.size(), static_cast<std::size_t>(fileSize)));
    // Eighteen bytes hold the file header and the header size that is read next.
    if (head.size() < kFileHeader + 4 || head[0] != 'B' || head[1] != 'M')
        throw TError("it is not a bitmap");
    const std::uint32_t headerSize = Field(head, kFileHeader, 4);
    if (headerSize != kCoreHeader && (headerSize < 40 || headerSize > kLargestInfoHeader))
        throw TError("it is not a bitmap");
    if (head.size() < kFileHeader + headerSize)
        throw TError("it is truncated");

    TScreenBitmapInfo info;
    std::uint32_t compression = 0;
    if (headerSize == kCoreHeader) {
        info.width = Field(head, kFileHeader + 4, 2);
        info.height = Field(head, kFileHeader + 6, 2);
        info.bitsPerPixel = static_cast<int>(Field(head, kFileHeader + 10, 2));
    } else {
        info.width = static_cast<std::int32_t>(Field(head, kFileHeader + 4, 4));
        // A negative height marks rows stored from the top down. llabs works in 64 bits, so even
        // -2147483648 gets a positive value, which the side limit then refuses.
        info.height = std::llabs(static_cast<std::int32_t>(Field(head, kFileHeader + 8, 4)));
        info.bitsPerPixel = static_cast<int>(Field(head, kFileHeader + 14, 2));
        compression = Field(head, kFileHeader + 16, 4);
    }
    if (info.width <= 0 || info.height <= 0 || info.width > kLargestScreenSide ||
        info.height > kLargestScreenSide)
        throw TError("it declares an impossible size of " + std::to_string(info.width) + " x " +
                     std::to_string(info.height) + " pixels");
    switch (info.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        throw TError("it declares " + std::to_string(info.bitsPerPixel) + " bits a pixel");
    }

    const std::int64_t dataOffset = Field(head, 10, 4);
    if (dataOffset < static_cast<std::int64_t>(kFileHeader + headerSize) || dataOffset > fileSize)
        throw TError("it is truncated");
    // Compressed rows end where their data says, at least past its start.
    std::int64_t rowsEnd = dataOffset;
    if (FixedRows(compression)) {
        // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32
        // is 3 words, so 12 bytes.
        const std::int64_t rowBytes = (info.width * info.bitsPerPixel + 31) / 32 * 4;
        rowsEnd = dataOffset + rowBytes * info.height;
        if (rowsEnd > fileSize)
            throw TError("it is truncated");
    }
    const std::int64_t declared = Field(head, 2, 4);
    // The declared size counts only between the end of the rows and the end of the file. With rows
    // ending at 1078 in a file of 1100 bytes, a declared 1090 is taken, while 0 or 5000 gives
    // 1078. For compressed rows the fallback is the whole file.
    if (declared >= rowsEnd && declared <= fileSize)
        info.bitmapSize = declared;
    else
        info.bitmapSize = FixedRows(compression) ? rowsEnd : fileSize;
    return info;
}

TScreenBitmapInfo ReadScreenBitmap(std::span<const std::uint8_t> file)
{
    return ReadScreenBitmap(file, static_cast<std::int64_t>(file.size()));
}

void CutToScreenBitmap(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        throw TError("Cannot read file " + path + ": " + SystemErrorText(errno));
    // The file was opened at its end, so the position is its length.
    const std::int64_t size = file.tellg();
    std::string head(kScreenBitmapHead, '\0');
    file.seekg(0);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Reading a file shorter than the buffer sets the stream's fail state, but gcount still tells
    // how many bytes came.
    head.resize(static_cast<std::size_t>(file.gcount()));
    file.close();
    TScreenBitmapInfo info;
    try {
        info = ReadScreenBitmap({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}, size);
    } catch (const TError&) {
        return; // nothing known to cut by; the window says what is wrong with it
    }
    if (info.bitmapSize < size && ::truncate(path.c_str(), info.bitmapSize) != 0)
        throw TError("Cannot write file " + path + ": " + SystemErrorText(errno));
}
