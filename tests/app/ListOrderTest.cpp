// How the window's list orders, hints and edits names, without widgets: the
// natural name order, the readable size and the stem a rename selects.

#include "app/NameStem.h"
#include "app/NaturalOrder.h"
#include "app/ReadableFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(NaturalOrderTest, ListsNamesAsAFileManagerDoes)
{
    // Digit runs are compared one after another: x2y9 and x2y10 tie on 2, so 9 against 10 decides,
    // while x10y1 comes after both because 2 against 10 settles it before the y is reached. Plain
    // byte order would put Zeta.txt ahead of alpha.txt and photo10.bmp ahead of photo9.bmp.
    std::vector<std::string> names = {"photo10.bmp",
                                      "Zeta.txt",
                                      "photo9.bmp",
                                      "alpha.txt",
                                      "Photo2.bmp",
                                      "photo010.bmp",
                                      "a",
                                      "A",
                                      "ab",
                                      "a.txt",
                                      "x2y10",
                                      "x2y9",
                                      "x10y1",
                                      "007",
                                      "7",
                                      "",
                                      "\xc3\xa9t\xc3\xa9",
                                      "e.txt"};
    // std::sort does not keep equal elements in their input order, so the expected list is only
    // fixed if NaturalLess separates every pair here, "a" and "A" included.
    std::sort(names.begin(), names.end(), NaturalLess);
    // Numbers by value, case ignored; of names equal so, fewer leading zeros
    // first ("7", "photo10"), then the smaller bytes ("A"); beyond ASCII by
    // code point ("été" after "Zeta.txt").
    const std::vector<std::string> expected = {"",
                                               "7",
                                               "007",
                                               "A",
                                               "a",
                                               "a.txt",
                                               "ab",
                                               "alpha.txt",
                                               "e.txt",
                                               "Photo2.bmp",
                                               "photo9.bmp",
                                               "photo10.bmp",
                                               "photo010.bmp",
                                               "x2y9",
                                               "x2y10",
                                               "x10y1",
                                               "Zeta.txt",
                                               "\xc3\xa9t\xc3\xa9"};
    EXPECT_EQ(names, expected);
}

// std::sort and ordered containers have undefined behaviour when the comparison is not a strict
// order, so a change to the tie-breaks in NaturalLess must keep all three properties checked here.
TEST(NaturalOrderTest, IsAStrictOrderEvenForNamesEqualButForCaseOrZeros)
{
    const std::vector<std::string> names = {"a1",  "A1", "a01", "A01", "a001b", "a1b",
                                            "a1B", "b",  "",    "0",   "00"};
    for (const std::string& left : names) {
        EXPECT_FALSE(NaturalLess(left, left)) << left;
        for (const std::string& right : names) {
            if (left == right)
                continue;
            // Fails on a tie as well as on a contradiction: of two different names, exactly one
            // must come first.
            EXPECT_NE(NaturalLess(left, right), NaturalLess(right, left)) << left << " / " << right;
            // Tie-breaks are where transitivity is easily lost, for instance if case decided one
            // pair and leading zeros the next, so every triple is tried.
            for (const std::string& third : names)
                if (NaturalLess(left, right) && NaturalLess(right, third))
                    EXPECT_TRUE(NaturalLess(left, third)) << left << " < " << right << " < " << third;
        }
    }
}

TEST(NaturalOrderTest, NumbersLongerThanAnyIntegerStillCompareByValue)
{
    // Both numbers are too large for 64 bits, so converting them would overflow. Comparing digit
    // by digit from the left would fail too, since 9 is above 1 although the first number is
    // shorter.
    EXPECT_TRUE(NaturalLess("file99999999999999999999999", "file100000000000000000000000"));
    EXPECT_FALSE(NaturalLess("file100000000000000000000000", "file99999999999999999999999"));
}

TEST(ReadableSizeTest, GivesTheSizeInTheLargestUnitBelowIt)
{
    // Bytes are shown whole, larger units with one rounded decimal: 1234567 / 1048576 is about
    // 1.18, giving 1.2 MiB. INT64_MAX is just under 8 EiB and leaves no room to add a rounding
    // amount in 64 bits.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1.0 MiB"}, // rounds up into the next unit, never "1024.0 KiB"
        {5 * 1024 * 1024, "5.0 MiB"},
        {5 * 1048576 + 1048576 / 2, "5.5 MiB"},
        {5243201, "5.0 MiB"},
        {1234567, "1.2 MiB"},
        {std::int64_t{3} << 30, "3.0 GiB"},
        {INT64_MAX, "8.0 EiB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadableSize(c.bytes), c.text) << c.bytes;
}

TEST(ReadableSizeTest, GivesADurationInMinutesAndSeconds)
{
    // Seconds take two digits, and minutes are not carried into hours: 106 is 1 * 60 + 46, and
    // 3600 stays 60:00.
    EXPECT_EQ(ReadableDuration(0), "0:00");
    EXPECT_EQ(ReadableDuration(106), "1:46");
    EXPECT_EQ(ReadableDuration(3600), "60:00");
}

TEST(NameStemTest, IsTheNameWithoutItsExtension)
{
    // Lengths count bytes, not characters: each é takes two in UTF-8, so the last stem is 2 + 1 +
    // 2 = 5. The last dot ends the stem, except that a dot opening the name does not count, which
    // leaves .profile whole.
    const struct {
        const char* name;
        std::size_t stem;
    } cases[] = {
        {"photo.bmp", 5},   {"archive.tar.gz", 11}, {"README", 6}, {".profile", 8},
        {".config.bak", 7}, {"name.", 4},           {"", 0},       {"\xc3\xa9t\xc3\xa9.txt", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameStemLength(c.name), c.stem) << c.name;
}
