/*
 * Checks a list's summary text: count and size, with the selection added only when it isn't empty.
 */
#include "app/ListSummary.h"

#include <gtest/gtest.h>

namespace {

TEST(ListSummaryTest, SaysTheItemsAndTheSelectionWithTheirSizes)
{
    struct TCase {
        TListCounts counts;
        const char* text;
    };
    // 1031 and 1030 bytes both round to 1.0 KiB; 845824 / 1024 is exactly 826.
    const TCase cases[] = {
        {{0, 0, 0, 0}, "0 items (0 B)"},
        {{1, 5, 0, 0}, "1 item (5 B)"},
        {{6, 1031, 2, 1030}, "6 items (1.0 KiB), 2 selected (1.0 KiB)"},
        {{300, 845824, 300, 845824}, "300 items (826.0 KiB), 300 selected (826.0 KiB)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ListSummaryText(c.counts), c.text) << c.text;
}

} // namespace
