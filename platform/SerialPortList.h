#pragma once
// The serial ports of this machine, in the place of the registry's list.

#include <string>
#include <vector>

// Device paths of the real serial ports (UARTs that exist, USB and ACM
// adapters) followed by the names in LINKBENCH_PORTS (colon-separated) that
// are not listed yet. With LINKBENCH_PORTS_ONLY=1 only those names are
// listed. Unsorted.
std::vector<std::string> SerialPortList();

// The same ports in the one order used wherever they are shown or probed
// ("Auto" tries them in it): case-insensitive text order, so ttyS10 comes
// before ttyS2, and names equal but for case keep their listed order.
std::vector<std::string> SerialPortsInProbeOrder();
