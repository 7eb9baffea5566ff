// Serial answers and blocks as a device may send them, whatever it sends.

#include "tests/fuzz/FuzzCheck.h"

#include "link/SerialFrames.h"

#include <algorithm>
#include <string>

namespace {

// The input read as one answer: two header bytes, the data, the sum.
void ReadAsAnswer(std::string_view in)
{
    if (in.size() < 2)
        return;
    const TAnswerHeader header = ParseAnswerHeader(in[0], in[1]);
    if (header.UpgradeMode) {
        Require(header.DataLength == 0, "an upgrade-mode answer has no data");
        return;
    }
    Require(header.DataLength <= kMaxSerialAnswer, "an answer is read into at most 10000 bytes");
    const std::string_view rest = in.substr(2);
    if (rest.size() <= header.DataLength)
        return; // cut short: the receiver refuses it
    const std::string_view data = rest.substr(0, header.DataLength);
    const std::size_t announced =
        static_cast<unsigned char>(in[0]) * 256u + static_cast<unsigned char>(in[1]);
    if (AnswerIntact(data, rest[header.DataLength]) && announced == data.size())
        Require(SerialPacketFrame(data) == in.substr(0, data.size() + 3),
                "an intact answer is the frame of its data");
}

// The input framed as a packet and read back.
void FrameAndReadBack(std::string_view in)
{
    if (in.size() > 0xFFFF)
        return;
    const std::string frame = SerialPacketFrame(in);
    Require(frame.size() == in.size() + 3, "a frame adds three bytes");
    const TAnswerHeader header = ParseAnswerHeader(frame[0], frame[1]);
    if (header.UpgradeMode)
        return; // lengths whose high byte is 'V' cannot be answers
    Require(header.DataLength == std::min(in.size(), kMaxSerialAnswer), "the length reads back");
    if (in.size() <= kMaxSerialAnswer)
        Require(AnswerIntact(frame.substr(2, in.size()), frame.back()), "the sum reads back");
}

// The input read as a block body against the number it names and the next.
void ReadAsBlock(std::string_view in)
{
    const auto number = static_cast<std::uint8_t>(in.empty() ? 0 : in[0]);
    for (const std::uint8_t expected : {number, static_cast<std::uint8_t>(number + 1)}) {
        const TBlockCheck check = CheckBlockBody(in, expected);
        if (check == TBlockCheck::Accepted)
            Require(in.size() >= 3 && static_cast<std::uint8_t>(in[0]) == expected &&
                        static_cast<std::uint8_t>(in[1]) == 255 - expected,
                    "an accepted block carries the number expected and its complement");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in = Bytes(data, size);
    ReadAsAnswer(in);
    FrameAndReadBack(in);
    ReadAsBlock(in);
    return 0;
}
