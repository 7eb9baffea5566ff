/*
 * Decodes UTF-8 strictly, one character at a time: the lead byte gives the length, the following
 * bytes add six bits each, and the result is checked before it is kept.
 */
#include "cli/Utf8.h"

#include "platform/Error.h"

namespace {

// Counts from 1 and names the sequence's lead byte, not the byte that broke it.
[[noreturn]] void Malformed(std::size_t at)
{
    throw TError("Not valid UTF-8 at byte " + std::to_string(at + 1));
}

} // namespace

std::vector<std::uint32_t> DecodeUtf8(const std::string& text)
{
    std::vector<std::uint32_t> codes;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0; // the smallest value the length may carry
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            Malformed(i);
        }
        // Checked first so that the loop below stays inside text.
        if (i + length > text.size())
            Malformed(i);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                Malformed(i);
            // For E2 82 AC, code goes from 0x2 to 0x82 to 0x20AC.
            code = code << 6 | (next & 0x3F);
        }
        // C0 80 gives 0, below the 0x80 a two-byte form must reach, so it is refused.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            Malformed(i);
        codes.push_back(code);
        i += length;
    }
    return codes;
}
