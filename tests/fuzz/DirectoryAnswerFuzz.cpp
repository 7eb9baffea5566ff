// Listing answers in both modes, cut short anywhere. The first byte picks the
// mode (its lowest bit set: Tessel mode); the rest is the answer.

#include "tests/fuzz/FuzzCheck.h"

#include "link/DirectoryAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool tesselMode = data[0] & 1;
    const std::string_view answer = Bytes(data + 1, size - 1);
    const TDirectoryAnswer parsed = ParseDirectoryAnswer(answer, tesselMode);

    std::size_t used = 0;
    for (const TDeviceEntry& record : parsed.Records) {
        Require(record.Name.size() <= 255, "a name has a one-byte length");
        Require(record.Size >= 0 && record.Size <= 0xFFFFFFFF, "a size fits its field");
        Require(record.Kind == TEntryKind::Directory || record.Kind == TEntryKind::File ||
                    (!tesselMode && record.Kind == TEntryKind::Special),
                "a kind the mode knows");
        used += (tesselMode ? 6 : 8) + record.Name.size();
    }
    // Records are read back to back: either they fill the answer, or what is
    // left is too short for one more and is reported as cut short.
    Require(used <= answer.size(), "records stay inside the answer");
    Require(parsed.CutShort == (used < answer.size()), "only a cut-short answer leaves bytes over");
    return 0;
}
