#pragma once
// What a face's session asks for to reach the simulated device on a line.

#include "app/DeviceSession.h"
#include "tests/support/SimulatedDevice.h"

inline TConnectRequest RequestFor(const TSimulatedDevice& device, TTransport line, bool legacy = false)
{
    return line == TTransport::Serial ? TConnectRequest::Serial(device.Pty(), legacy)
                                      : TConnectRequest::Tcp(device.Tcp(), legacy);
}

// Whether nothing reached the device since its last look, told by a sentinel
// on the session's own line (see TSimulatedDevice::SentNothing).
inline ::testing::AssertionResult SentNothing(TSimulatedDevice& device, TDeviceSession& session)
{
    return device.SentNothing(session.Connection());
}
