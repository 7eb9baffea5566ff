/*
 * Checks how the environment shapes the port list: LINKBENCH_PORTS adds names separated by colons,
 * and LINKBENCH_PORTS_ONLY leaves out the machine's own. Both variables outlive a test unless it
 * unsets them.
 */
#include "platform/SerialPortList.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(SerialPortList, AddsTheNamedPortsOnceEach)
{
    ::setenv("LINKBENCH_PORTS", "/dev/pts/9::/tmp/tessel:/dev/pts/9", 1);
    ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
    // Of four fields, the empty one and the repeated /dev/pts/9 are dropped.
    EXPECT_EQ(SerialPortList(), (std::vector<std::string>{"/dev/pts/9", "/tmp/tessel"}));

    ::unsetenv("LINKBENCH_PORTS_ONLY");
    const auto all = SerialPortList();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "/dev/pts/9") << "the machine's own ports come first";
    for (const auto& port : all)
        EXPECT_EQ(port.rfind("/dev/tty", 0) == 0 || port == "/dev/pts/9" || port == "/tmp/tessel", true)
            << port;
    ::unsetenv("LINKBENCH_PORTS");
}

TEST(SerialPortList, OneProbeOrderIgnoresCaseAndKeepsEqualNamesAsListed)
{
    ::setenv("LINKBENCH_PORTS", "/tmp/b:/dev/pts/10:/tmp/B:/dev/pts/9:/tmp/a", 1);
    ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
    // Names compare as text, so 10 precedes 9.
    EXPECT_EQ(SerialPortsInProbeOrder(),
              (std::vector<std::string>{"/dev/pts/10", "/dev/pts/9", "/tmp/a", "/tmp/b", "/tmp/B"}));
    ::unsetenv("LINKBENCH_PORTS_ONLY");
    ::unsetenv("LINKBENCH_PORTS");
}
