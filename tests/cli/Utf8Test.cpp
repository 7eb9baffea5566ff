/*
 * Checks DecodeUtf8 against a table of byte strings: well-formed text must give exactly its code
 * points, malformed text must throw TError.
 */
#include "platform/Error.h"
#include "cli/Utf8.h"

#include <gtest/gtest.h>

namespace {

struct TUtf8Case {
    std::string text;
    std::vector<std::uint32_t> codes; // empty with valid false: refused
    // Not derivable from codes, since the empty text is valid and has no code points either.
    bool valid;
};

// Valid rows cover sequences of one to four bytes: E2 82 AC carries 2, 2 and 0x2C, so 0x2000 +
// 0x80 + 0x2C = 0x20AC.
const TUtf8Case kTexts[] = {
    {"", {}, true},
    {"Ab 1", {'A', 'b', ' ', '1'}, true},
    {"\xC3\xA9", {0xE9}, true},
    {"\xE2\x82\xAC", {0x20AC}, true},
    {"\xF0\x9F\x98\x80", {0x1F600}, true},
    {"x\xC3", {}, false},            // cut off
    {"\xC0\xAF", {}, false},         // overlong "/"
    {"\xED\xA0\x80", {}, false},     // surrogate
    {"\xF4\x90\x80\x80", {}, false}, // above U+10FFFF
    {"\x80", {}, false},             // continuation without lead
    {"\xC3\x28", {}, false},         // lead without continuation
};

class Utf8Test : public ::testing::TestWithParam<TUtf8Case> { };

} // namespace

TEST_P(Utf8Test, DecodesCodePointsOrRefuses)
{
    const TUtf8Case& c = GetParam();
    if (c.valid)
        EXPECT_EQ(DecodeUtf8(c.text), c.codes);
    else
        EXPECT_THROW(DecodeUtf8(c.text), TError);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Test, ::testing::ValuesIn(kTexts));
