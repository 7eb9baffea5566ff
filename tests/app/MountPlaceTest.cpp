// Where the desktop program mounts the device, and how it asks linkbench to.

#include "app/MountPlace.h"

#include "tests/support/ErrorMessage.h"

#include <gtest/gtest.h>

TEST(MountPlaceTest, NamedAfterThePortOrTheAddressAndNothingElse)
{
    // A serial port gives its last path part, while "TCP/IP" gives the address. Slashes, colons,
    // brackets and a leading dot become "_": "../../etc" turns into "_._.._etc", one name that
    // cannot climb out of the folder. When nothing is left, the name is "device".
    const struct {
        std::string port, address, expected;
    } cases[] = {
        {"/dev/ttyUSB0", "", "/run/user/1000/linkbench/ttyUSB0"},
        {"TCP/IP", "192.168.1.20", "/run/user/1000/linkbench/192.168.1.20"},
        {"TCP/IP", "[::1]:46601", "/run/user/1000/linkbench/___1__46601"},
        {"TCP/IP", "../../etc", "/run/user/1000/linkbench/_._.._etc"},
        {"TCP/IP", ".hidden", "/run/user/1000/linkbench/_hidden"},
        {"TCP/IP", "", "/run/user/1000/linkbench/device"},
        {"/dev/", "", "/run/user/1000/linkbench/device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountPointFor("/run/user/1000/", c.port, c.address), c.expected)
            << c.port << " " << c.address;
    // Without a runtime folder the call must throw and not fall back to another place.
    EXPECT_EQ(Message([] { (void)MountPointFor("", "/dev/ttyS0", ""); }),
              "No runtime folder of yours (XDG_RUNTIME_DIR) to mount the device in");
}

TEST(MountPlaceTest, TheMountGoesOverTheSameConnection)
{
    using TArgs = std::vector<std::string>;
    // By convention "--" ends the options, so a mount point that began with a dash would still be
    // read as a path.
    EXPECT_EQ(MountArguments("/dev/ttyUSB0", "", false, "/m"),
              (TArgs{"-p", "/dev/ttyUSB0", "mount", "--", "/m"}));
    EXPECT_EQ(MountArguments("TCP/IP", "10.0.0.2:5000", true, "/m"),
              (TArgs{"-H", "10.0.0.2:5000", "--legacy", "mount", "--", "/m"}));
}
