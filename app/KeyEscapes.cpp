/*
 * Expands backslash escapes in one pass over the text. Ordinary bytes are copied as they are, so
 * UTF-8 input stays intact, and \xNN codes go through AppendCode to become UTF-8 as well.
 */
#include "app/KeyEscapes.h"

#include "platform/Error.h"
#include "platform/Utils.h"

namespace {

// A code from 0 to 255 as UTF-8.
void AppendCode(std::string& out, int code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        // The top two bits go into the lead byte and the low six into the next: 0xE9 gives 0xC3
        // 0xA9.
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string ExpandKeyEscapes(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const auto bad = [&] {
            return TError("Unknown escape at character " + std::to_string(i + 1) +
                          " (known: \\r \\n \\t \\e \\b \\\\ \\xNN)");
        };
        if (++i == text.size())
            throw bad();
        switch (text[i]) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'e':
            out += '\x1B';
            break;
        case 'b':
            out += '\b';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                // Steps back from the letter to the backslash, because bad reads i when it is
                // called: "ab\xZ" is reported at character 3.
                --i;
                throw bad();
            }
            AppendCode(out, high * 16 + low);
            // Leaves i on the second digit; the loop's own step moves past it.
            i += 2;
            break;
        }
        default:
            --i;
            throw bad();
        }
    }
    return out;
}
