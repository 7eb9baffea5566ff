// The -H address, as a user may type it.

#include "tests/fuzz/FuzzCheck.h"

#include "platform/Error.h"
#include "platform/TcpClient.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string address(Bytes(data, size));
    std::string host;
    int port = 46601;
    try {
        // Only a TError counts as a refusal: any other exception passes the catch below and ends
        // the run. A normal return means acceptance, so both checks then apply.
        SplitHostPort(address, host, port);
    } catch (const TError&) {
        return 0;
    }
    Require(port >= 1 && port <= 65535, "an accepted port is a TCP port");
    Require(address.find(host) != std::string::npos, "the host is part of the address");
    return 0;
}
