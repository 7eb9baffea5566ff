#include "link/DirectoryAnswer.h"

#include "platform/WireBytes.h"

#include <optional>

namespace {

struct TRecordAt {
    TDeviceEntry record;
    std::size_t length;
};

// The record at the start of rest; nothing when rest ends inside it.
std::optional<TRecordAt> TesselRecord(std::string_view rest)
{
    if (rest.size() < 6)
        return std::nullopt;
    const std::size_t n = static_cast<std::uint8_t>(rest[5]);
    if (rest.size() < 6 + n)
        return std::nullopt;
    const TEntryKind kind = rest[0] ? TEntryKind::Directory : TEntryKind::File;
    return TRecordAt{{std::string(rest.substr(6, n)), DecodeLE(rest.substr(1, 4)), kind}, 6 + n};
}

std::optional<TRecordAt> LegacyRecord(std::string_view rest)
{
    if (rest.empty())
        return std::nullopt;
    const std::size_t n = static_cast<std::uint8_t>(rest[0]);
    if (rest.size() < 8 + n)
        return std::nullopt;
    const std::uint32_t prologue = DecodeLE(rest.substr(1 + n, 2));
    const std::uint32_t nibbles = DecodeLE(rest.substr(3 + n, 3));
    const TEntryKind kind = prologue == 0x2A96                         ? TEntryKind::Directory
                            : prologue == 0x2D9D || prologue == 0x2DCC ? TEntryKind::Special
                                                                       : TEntryKind::File;
    return TRecordAt{{std::string(rest.substr(1, n)), (std::int64_t{nibbles} + 1) / 2, kind}, 8 + n};
}

} // namespace

TDirectoryAnswer ParseDirectoryAnswer(std::string_view data, bool tesselMode)
{
    TDirectoryAnswer answer;
    for (std::string_view rest = data; !rest.empty();) {
        auto at = tesselMode ? TesselRecord(rest) : LegacyRecord(rest);
        if (!at) {
            answer.CutShort = true;
            break;
        }
        answer.Records.push_back(std::move(at->record));
        // Even an empty name takes 6 or 8 bytes, so the loop ends.
        rest.remove_prefix(at->length);
    }
    return answer;
}
