// The agent's frames, as a client or the agent may receive them: any bytes,
// cut anywhere.

#include "tests/fuzz/FuzzCheck.h"

#include "app/AgentProtocol.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string buffer(Bytes(data, size));
    try {
        while (const std::optional<TAgentMessage> message = TakeFrame(buffer)) {
            // What was accepted is within the limits and says the same again.
            const std::string frame = EncodeFrame(*message);
            Require(frame.size() <= 4 + std::size_t(kMaxFrame), "a frame within the limit");
            std::string again = frame;
            const std::optional<TAgentMessage> back = TakeFrame(again);
            Require(back && again.empty() && EncodeFrame(*back) == frame,
                    "a frame decodes to what it encodes");
        }
    } catch (const TAgentProtocolError&) {
    }
    return 0;
}
