/*
 * Runs a table of typed device paths through normalising, splitting and joining, with one
 * parameterised test that checks all three on each row. Either slash separates, and the normal
 * form starts with a backslash and ends with one only for the root.
 */
#include "app/DevicePath.h"

#include <gtest/gtest.h>

namespace {

struct TPathCase {
    const char* typed;
    const char* normal;
    const char* directory;
    const char* name;
};

const TPathCase kPaths[] = {
    {"", "\\", "\\", ""},
    {"\\", "\\", "\\", ""},
    {"/", "\\", "\\", ""},
    {"\\\\//", "\\", "\\", ""},
    {"a.txt", "\\a.txt", "\\", "a.txt"},
    {"\\a.txt", "\\a.txt", "\\", "a.txt"},
    {"/DIR1/a.txt", "\\DIR1\\a.txt", "\\DIR1", "a.txt"},
    {"\\\\DIR1\\\\SUB\\", "\\DIR1\\SUB", "\\DIR1", "SUB"},
    {"DIR1//SUB/x y.bin", "\\DIR1\\SUB\\x y.bin", "\\DIR1\\SUB", "x y.bin"},
    {"/\\DIR1\\/", "\\DIR1", "\\", "DIR1"},
    // "." and ".." as in a local path; nothing climbs above the root.
    {".", "\\", "\\", ""},
    {"..", "\\", "\\", ""},
    {"\\..\\a.txt", "\\a.txt", "\\", "a.txt"},
    {"DIR1/./SUB", "\\DIR1\\SUB", "\\DIR1", "SUB"},
    {"DIR1/SUB/../b.bin", "\\DIR1\\b.bin", "\\DIR1", "b.bin"},
    {"DIR1\\..\\..\\..", "\\", "\\", ""},
    {"...", "\\...", "\\", "..."},
    {".hidden", "\\.hidden", "\\", ".hidden"},
};

class DevicePathTest : public ::testing::TestWithParam<TPathCase> { };

} // namespace

TEST_P(DevicePathTest, NormalisesSplitsAndJoins)
{
    const TPathCase& c = GetParam();
    EXPECT_EQ(NormalizeDevicePath(c.typed), c.normal);
    // Splitting is given the text as typed, so it has to normalise too: "DIR1/SUB/../b.bin" gives
    // "\DIR1" and "b.bin".
    const TDevicePath path = SplitDevicePath(c.typed);
    EXPECT_EQ(path.Directory, c.directory);
    EXPECT_EQ(path.Name, c.name);
    // Joining must add no second backslash after the root: "\" and "a.txt" give "\a.txt".
    EXPECT_EQ(JoinDevicePath(path), c.normal);
}

INSTANTIATE_TEST_SUITE_P(Typed, DevicePathTest, ::testing::ValuesIn(kPaths));
