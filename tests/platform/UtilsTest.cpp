/*
 * Checks the string, file name and file helpers with literal inputs and results. No test depends
 * on another, and the last one writes a file in the temporary folder and removes it again.
 */
#include "platform/Error.h"
#include "platform/Utils.h"

#include <cstdio>

#include <gtest/gtest.h>

TEST(ReplaceAll, ScansLeftToRightWithoutRescanning)
{
    // "aaa" becomes "ba" because the match at 0 is used up before the search goes on. "abab" grows
    // only once because inserted text is not searched, and an empty pattern changes nothing.
    struct Case {
        const char *source, *pattern, *replacement, *expected;
    } cases[] = {
        {"aaa", "aa", "b", "ba"}, {"\\\\a\\\\\\b", "\\\\", "\\", "\\a\\\\b"},
        {"abc", "", "x", "abc"},  {"abab", "ab", "abab", "abababab"},
        {"", "a", "b", ""},       {"HOME\\A\\", "\\", " ", "HOME A "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceAll(c.source, c.pattern, c.replacement), c.expected) << c.source;
}

TEST(IsPlainFileName, RefusesAnythingThatIsNotOneName)
{
    for (const char* good : {"a", "FILE.TXT", "..a", "a..", "name with blanks", "-rf"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/etc/passwd", "..\\evil", "dir/"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    // The explicit length keeps the NUL, which a plain literal would end at.
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}

TEST(ExtractFileName, TakesThePartAfterEitherSeparator)
{
    EXPECT_EQ(ExtractFileName("/tmp/x/ROM.rmg"), "ROM.rmg");
    EXPECT_EQ(ExtractFileName("\\DIR\\A.TXT"), "A.TXT");
    EXPECT_EQ(ExtractFileName("plain"), "plain");
    EXPECT_EQ(ExtractFileName("dir/"), "");
}

TEST(SaveAndLoadFile, KeepEveryByte)
{
    const std::string name = TempPath() + "linkbench-utils-test.bin";
    const std::string bytes("\0\xff\r\n\x1a", 5);
    SaveStringToFile(bytes, name);
    EXPECT_EQ(LoadFileToString(name), bytes);
    std::remove(name.c_str());
    EXPECT_THROW(LoadFileToString(name), TError);
}
