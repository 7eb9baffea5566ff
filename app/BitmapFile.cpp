/*
 * Reads the size a bitmap states in its first 18 bytes and shortens the file on disk to it; a
 * header that fails the checks counts as size 0, which leaves the file alone.
 */
#include "app/BitmapFile.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fstream>
#include <unistd.h>

namespace {

std::uint32_t LE32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Lowest byte first: 36 00 01 00 gives 0x10036, or 65590. The cast keeps bytes from 0x80 up
    // from being sign-extended.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The file header (14 bytes) and the size of the information header after it.
constexpr std::size_t kFileHeader = 14;

bool KnownInfoSize(std::uint32_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

} // namespace

std::int64_t DeclaredBitmapSize(const std::string& bytes)
{
    if (bytes.size() < kFileHeader + 4 || bytes[0] != 'B' || bytes[1] != 'M')
        return 0;
    const std::uint32_t size = LE32(bytes, 2);
    const std::uint32_t pixels = LE32(bytes, 10);
    const std::uint32_t info = LE32(bytes, kFileHeader);
    // The known sizes are tested first, so the sum cannot wrap; with 40 the pixels start at 54 at
    // the earliest.
    if (!KnownInfoSize(info) || pixels < kFileHeader + info || size < pixels)
        return 0;
    return size;
}

void CutToDeclaredBitmapSize(const std::string& path)
{
    std::string head(kFileHeader + 4, '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    file.seekg(0, std::ios::end);
    const std::int64_t actual = file.tellg();
    file.close();
    const std::int64_t declared = DeclaredBitmapSize(head);
    // Truncating to a larger size would lengthen the file with zeros.
    if (declared == 0 || declared >= actual)
        return;
    if (::truncate(path.c_str(), declared) != 0)
        throw TError("Cannot write file " + path + ": " + SystemErrorText(errno));
}
