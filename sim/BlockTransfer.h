#pragma once
// Block transfers on the serial line, device side: numbered 1024-byte blocks,
// each answered, ended by EOT.

#include <functional>
#include <string>
#include <string_view>

namespace sim {

class TDeviceState;
class TLine;

enum class TBlockCheck {
    Sum8,      // one byte
    CrcArc16,  // two bytes, low byte first (files)
    CrcXmodem, // two bytes, high byte first (boot loader images)
};

using TSinkFn = std::function<void(std::string_view bytes)>;

inline constexpr std::size_t kBlockSize = 1024;

// Sends data as blocks with 8-bit sums once the program has asked with NAK;
// the last block is padded. True when the program acknowledged the end.
[[nodiscard]] bool SendBlocks(TLine& line, TDeviceState& device, std::string_view data);

// Asks for blocks with startByte, again every few seconds until one comes,
// and hands the data of each new block to sink. True when the program ended
// the transfer with EOT.
[[nodiscard]] bool ReceiveBlocks(TLine& line, TDeviceState& device, char startByte, TBlockCheck check,
                                 const TSinkFn& sink);

} // namespace sim
