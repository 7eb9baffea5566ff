#pragma once
// The serial ports of this machine, in the place of the registry's list.

#include <string>
#include <vector>

// Device paths of the real serial ports (UARTs that exist, USB and ACM
// adapters) followed by the names in LINKBENCH_PORTS (colon-separated) that
// are not listed yet. With LINKBENCH_PORTS_ONLY=1 only those names are
// listed. Unsorted; the caller decides the probe order.
std::vector<std::string> SerialPortList();
