/*
 * Parses a dotted version strictly and formats it, giving the dashed placeholder for malformed
 * text.
 */
#include "about/VersionText.h"

#include "platform/Version.h"

#include <array>
#include <charconv>

std::string VersionText(std::string_view versionText)
{
    const std::string unknown = "-.-.-.-";
    // Each number is a 16-bit field of the version, as executables carry it.
    std::array<unsigned, 4> numbers{};
    std::size_t count = 0;
    const char* position = versionText.data();
    const char* const end = versionText.data() + versionText.size();
    while (true) {
        // Stops a fifth number before it could be written past the array.
        if (count == numbers.size())
            return unknown;
        // Empty text, a doubled dot and a trailing dot all fail here, because no digit is found;
        // an unsigned target also rejects a minus sign.
        const auto [next, error] = std::from_chars(position, end, numbers[count]);
        if (error != std::errc() || numbers[count] > 0xFFFF)
            return unknown;
        ++count;
        if (next == end)
            break;
        if (*next != '.')
            return unknown;
        position = next + 1;
    }
    return "Version " + std::to_string(numbers[0]) + " SubVer. " + std::to_string(numbers[1]) + " Build " +
           std::to_string(numbers[3]);
}

std::string VersionText()
{
    return VersionText(LinkbenchVersion::kText);
}
