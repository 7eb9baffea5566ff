// Which device names the mount can show as Linux names.

#include "mount/DeviceFs.h"

#include <gtest/gtest.h>

TEST(ShownNameTest, OnlyNamesLinuxCanHoldAreShown)
{
    const struct {
        std::string name;
        bool shown;
    } cases[] = {
        {"a.txt", true},
        {".hidden", true},
        {"...", true},
        {"with blank", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {std::string("a\0b", 3), false},
        {"a\\b", false}, // the device's separator: the service would take it for one
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsShownName(c.name), c.shown) << c.name;
}
