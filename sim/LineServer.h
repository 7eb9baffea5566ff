#pragma once
// Serves one line to the program: reads command bytes and has the file
// server, or the boot loader in upgrade mode, carry them out, one command
// at a time across all lines. Returns only by an exception: TLineClosed when
// the connection is over, TStopped when the simulator stops.

namespace sim {

class TDeviceState;
class TLine;

void ServeSerialLine(TDeviceState& device, TLine& line);
void ServeTcpLine(TDeviceState& device, TLine& line);

} // namespace sim
