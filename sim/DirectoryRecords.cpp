/*
 * Turns a listing into the bytes of a directory answer: DirectoryAnswer picks the entries and
 * joins their records, and one of two encoders lays out each record. The encoders put the name
 * length in a single byte and rely on DirectoryAnswer to have dropped names over 255.
 */
#include "sim/DirectoryRecords.h"

#include "platform/Utils.h"
#include "platform/WireBytes.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::size_t kLongestName = 255;
constexpr std::uint64_t kLargestSize = 0xFFFFFFFF;
constexpr std::uint64_t kMostNibbles = 0xFFFFFF;

bool EndsWith(const std::string& name, const std::string& tail)
{
    // tail must be upper case. The strict comparison leaves a file named just ".PRG" a plain file.
    return name.size() > tail.size() && UpperCase(name.substr(name.size() - tail.size())) == tail;
}

unsigned Prologue(const TDeviceFiles::TEntry& entry)
{
    if (entry.directory)
        return kPrologueDirectory;
    if (EndsWith(entry.name, ".PRG"))
        return kPrologueProgram;
    if (EndsWith(entry.name, ".COD"))
        return kPrologueCode;
    return kPrologueFile;
}

} // namespace

std::string TesselRecord(const TDeviceFiles::TEntry& entry)
{
    std::string record;
    record += entry.directory ? '\1' : '\0';
    record += EncodeLE32(static_cast<std::uint32_t>(std::min(entry.size, kLargestSize)));
    record += static_cast<char>(entry.name.size());
    record += entry.name;
    return record;
}

std::string LegacyRecord(const TDeviceFiles::TEntry& entry)
{
    const unsigned prologue = Prologue(entry);
    // Two nibbles per byte: a file of 300 bytes gives 600, sent as 58 02 00. From 8388608 bytes
    // on, the count stays at 0xFFFFFF, the most three bytes hold.
    const std::uint64_t nibbles = std::min(entry.size * 2, kMostNibbles);
    std::string record;
    record += static_cast<char>(entry.name.size());
    record += entry.name;
    record += EncodeLE16(static_cast<std::uint16_t>(prologue));
    record += EncodeLE32(static_cast<std::uint32_t>(nibbles)).substr(0, 3);
    record.append(2, '\0');
    return record;
}

std::string DirectoryAnswer(const std::vector<TDeviceFiles::TEntry>& entries, bool legacy, std::size_t limit)
{
    std::string answer;
    for (const TDeviceFiles::TEntry& entry : entries) {
        if (entry.name.size() > kLongestName)
            continue;
        const std::string record = legacy ? LegacyRecord(entry) : TesselRecord(entry);
        // Stops at the first record that does not fit, even if a later, shorter one would, so the
        // answer ends with a whole record.
        if (answer.size() + record.size() > limit)
            break;
        answer += record;
    }
    return answer;
}

} // namespace sim
