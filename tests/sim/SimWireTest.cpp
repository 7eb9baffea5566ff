// The simulator's wire clock and its refusal to listen beyond this
// machine.

#include "sim/DeviceSim.h"
#include "platform/Error.h"
#include "sim/Listener.h"
#include "tests/sim/SimFolder.h"
#include "sim/WireClock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(SimWire, PacedWireCarriesItsRateAndQueuesBytes)
{
    // The clock is handed its times, so the test works with made-up instants and never sleeps.
    const sim::TTimePoint t0{};
    // The division drops fractions of a nanosecond, so a second's worth of bytes may end slightly
    // before one second; hence the range below rather than equality.
    const auto oneByte = 1'000'000'000ns / sim::kSerialBytesPerSecond;
    sim::TWireClock wire(sim::kSerialBytesPerSecond);
    const auto second = wire.Pass(sim::kSerialBytesPerSecond, t0) - t0;
    EXPECT_LE(second, 1s);
    EXPECT_GT(second, 999ms);
    // Asked at t0 again, the byte waits for the whole earlier block and ends one byte time after
    // it.
    EXPECT_EQ(wire.Pass(1, t0), t0 + oneByte * (sim::kSerialBytesPerSecond + 1)); // queued behind
    EXPECT_EQ(wire.Pass(2, t0 + 5s), t0 + 5s + 2 * oneByte);                      // an idle wire starts now

    // A rate of 0 means no pacing: even 100000 bytes pass at the moment they are given.
    sim::TWireClock ideal(0);
    EXPECT_EQ(ideal.Pass(100000, t0 + 1s), t0 + 1s);
}

TEST(SimWire, OnlyLoopbackAddressesAreServed)
{
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "localhost"})
        EXPECT_TRUE(sim::IsLoopbackAddress(address)) << address;
    for (const char* address :
         {"0.0.0.0", "::", "192.168.1.1", "10.0.0.1", "8.8.8.8", "::ffff:10.0.0.1", "example.com", ""})
        EXPECT_FALSE(sim::IsLoopbackAddress(address)) << address;

    TSimFolder folder;
    TDeviceSim sim(folder.Options());
    EXPECT_THROW(sim.StartTcp("0.0.0.0"), TError);
    // The refusal leaves the simulator usable: the same object can then listen on a loopback name
    // and returns its port.
    EXPECT_GT(sim.StartTcp("localhost"), 0);
}

} // namespace
