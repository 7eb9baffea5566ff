// The boot loader's output, whatever it prints: lines as the upgrade reads
// them, byte by byte, and the erase lines' block numbers.

#include "tests/fuzz/FuzzCheck.h"

#include "platform/Error.h"
#include "upgrade/UpdateThread.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string line;
    for (const char c : Bytes(data, size)) {
        if (!TUpdateThread::TakeLineByte(line, c))
            continue;
        for (std::size_t i = 0; i < line.size(); ++i) {
            Require(static_cast<unsigned char>(line[i]) >= 0x20, "a line holds no control byte");
            Require(line[i] != '>' || i + 1 == line.size(), "the prompt ends a line");
        }
        const std::string word = TUpdateThread::LastWord(line);
        Require(line.find(word) != std::string::npos, "the last word is part of the line");
        try {
            static_cast<void>(TUpdateThread::ErasedBlock(line));
        } catch (const TError&) {
            // a "block" line whose last word is no number ends the upgrade
        }
        line.clear();
    }
    return 0;
}
