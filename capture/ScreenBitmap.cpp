/*
 * Refuses a bitmap file whose headers lie about it, before its pixels are decoded. The check runs
 * front to back: signature, header size, dimensions, colour depth, then where the pixels start and
 * whether enough bytes follow. Each step first proves that the bytes the next one reads are there,
 * so the order matters. The little-endian readers check no bounds themselves.
 */
#include "capture/ScreenBitmap.h"

#include "platform/Error.h"

#include <cstdlib>

namespace {

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The top byte is widened to unsigned before the shift; as an int, a value of 128 or more
    // would run into the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kCoreHeader = 12; // the old header with 16-bit sizes
// Compressions whose rows have a fixed size: none, bit fields, alpha bit fields.
bool FixedRows(std::uint32_t compression)
{
    return compression == 0 || compression == 3 || compression == 6;
}

} // namespace

TScreenBitmapInfo CheckScreenBitmap(std::span<const std::uint8_t> file)
{
    if (file.size() < kFileHeader + 4 || file[0] != 'B' || file[1] != 'M')
        throw TError("it is not a bitmap");
    const std::uint32_t headerSize = Le32(file, kFileHeader);
    if (headerSize != kCoreHeader && (headerSize < 40 || headerSize > 1024))
        throw TError("it is not a bitmap");
    // From here on the fixed header offsets below are within the file.
    if (file.size() < kFileHeader + headerSize)
        throw TError("it is truncated");

    TScreenBitmapInfo info;
    std::uint32_t compression = 0;
    if (headerSize == kCoreHeader) {
        info.width = Le16(file, kFileHeader + 4);
        info.height = Le16(file, kFileHeader + 6);
        info.bitsPerPixel = Le16(file, kFileHeader + 10);
    } else {
        info.width = static_cast<std::int32_t>(Le32(file, kFileHeader + 4));
        // A negative height marks rows stored top down. Taking the absolute value in 64 bits keeps
        // even -2147483648 defined, and the side limit then refuses it.
        info.height = std::llabs(static_cast<std::int32_t>(Le32(file, kFileHeader + 8)));
        info.bitsPerPixel = Le16(file, kFileHeader + 14);
        compression = Le32(file, kFileHeader + 16);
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

    const std::uint32_t dataOffset = Le32(file, 10);
    // This also keeps the unsigned subtraction below from wrapping.
    if (dataOffset < kFileHeader + headerSize || dataOffset > file.size())
        throw TError("it is truncated");
    if (FixedRows(compression)) {
        // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
        // so 12 bytes.
        const std::int64_t rowBytes = (info.width * info.bitsPerPixel + 31) / 32 * 4;
        if (static_cast<std::int64_t>(file.size() - dataOffset) < rowBytes * info.height)
            throw TError("it is truncated");
    }
    return info;
}
