/*
 * Checks the size and time texts made from byte totals. There are two sets: one in B and KB with
 * minutes and seconds, and one in B, KiB and MiB whose time also counts a pause for each file.
 * EstimateProperties adds up the chosen files and fills in both.
 */
#include "app/PropertiesEstimate.h"

#include <gtest/gtest.h>

namespace {

struct TEstimateCase {
    // 5000000000 would not fit in 32 bits.
    std::int64_t total;
    const char* size;
    const char* time;
};

// At the default 115000 baud a download moves 11500 bytes a second.
const TEstimateCase kEstimates[] = {
    {0, "0B", "1mn : 0s"},
    {1024, "1024B", "1mn : 0s"},
    {1025, "1KB", "1mn : 0s"},
    {690000, "673KB", "1mn : 0s"},
    {1000000, "976KB", "1mn : 26s"},
    {2000000, "1953KB", "2mn : 53s"},
    {5000000000, "4882812KB", "7246mn : 22s"},
};

// Both texts cut off fractions: 1000000 / 1024 = 976.6 gives 976KB, and 1000000 / 11500 = 86.9 s
// gives 1mn : 26s. Less than a minute is shown as a full one, and KB starts only above 1024 bytes.
TEST(PropertiesEstimateTest, SizeAndTimeTexts)
{
    for (const TEstimateCase& c : kEstimates) {
        EXPECT_EQ(PropertiesSizeText(c.total), c.size) << c.total;
        EXPECT_EQ(PropertiesTimeText(c.total), c.time) << c.total;
    }
}

TEST(PropertiesEstimateTest, AddsTheSelectedFilesInListOrder)
{
    const TPropertiesEstimate estimate =
        EstimateProperties({{"b.txt", 600000}, {"a.txt", 0}, {"c.bin", 400000}});
    EXPECT_EQ(estimate.Names, (std::vector<std::string>{"b.txt", "a.txt", "c.bin"}));
    EXPECT_EQ(estimate.TotalSize, 1000000);
    EXPECT_EQ(estimate.SizeText, "976KB");
    EXPECT_EQ(estimate.TimeText, "1mn : 26s");
    // A slower line takes longer: 9600 baud moves 960 bytes a second.
    EXPECT_EQ(EstimateProperties({{"a", 96000}}, 9600).TimeText, "1mn : 40s");
}

TEST(PropertiesEstimateTest, CountsTheFilesAndThePauseEachOneAdds)
{
    struct TCase {
        std::size_t count;
        std::int64_t total;
        const char* countText;
        const char* copyTime;
    };
    // Each file adds 0.6 s: three files make 1.8 s, shown as 0:02, and 2097152 / 11500 + 0.6 = 183
    // s, shown as 3:03.
    const TCase cases[] = {
        {1, 0, "1 file, 0 B", "about 0:01"},
        {3, 42, "3 files, 42 B", "about 0:02"},
        {300, 845824, "300 files, 826.0 KiB", "about 4:14"}, // 73.6 s of bytes, 180 s of pauses
        {1, 2097152, "1 file, 2.0 MiB", "about 3:03"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PropertiesCountText(c.count, c.total), c.countText) << c.count;
        EXPECT_EQ(PropertiesCopyTimeText(c.count, c.total), c.copyTime) << c.count;
    }
    const TPropertiesEstimate estimate = EstimateProperties({{"a", 40}, {"b", 1}, {"c", 1}});
    EXPECT_EQ(estimate.FileCount, 3u);
    EXPECT_EQ(estimate.CountText, "3 files, 42 B");
    EXPECT_EQ(estimate.CopyTimeText, "about 0:02");
    EXPECT_EQ(estimate.TimeText, "1mn : 0s"); // the old line stays as it was
}

} // namespace
