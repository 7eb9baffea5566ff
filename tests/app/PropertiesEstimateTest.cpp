/*
 * Checks the size and time texts shown for a selection of files. The table tests the two text
 * functions on a total alone, and the last test sends a list of files through EstimateProperties,
 * which adds up the sizes and gives the same texts.
 */
#include "app/PropertiesEstimate.h"

#include <gtest/gtest.h>

namespace {

struct TEstimateCase {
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

TEST(PropertiesEstimateTest, SizeAndTimeTexts)
{
    // Both texts drop fractions: 1000000 / 1024 gives 976KB, and 1000000 / 11500 gives 86 seconds,
    // or 1mn : 26s. Up to 1024 the size stays in bytes, and no time is shorter than one minute.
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

} // namespace
