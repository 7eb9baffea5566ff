#pragma once
// The sending side of a block transfer on the serial line: the receiver's
// start byte, numbered blocks each sent until it is acknowledged, and the
// EOT that ends them. The file sender (to the device's file server) and the
// image sender (to its boot loader) both send this way; where they differ is
// written down as TBlockRules, not as code of their own.

#include "link/Report.h"
#include "link/SerialChannel.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The check after a block's data.
enum class TBlockCheck {
    Sum8,        // one byte: the sum of the data modulo 256
    CrcArc16,    // two bytes: CRC-16/ARC
    CrcXModem16, // two bytes: CRC-16/XMODEM
};

enum class TByteOrder { LowFirst, HighFirst };

// A start byte the receiver may send, and the check it asks for.
struct TStartByte {
    char Byte;
    TBlockCheck Check;
};

struct TBlockRules {
    // Waiting for the start byte.
    std::span<const TStartByte> StartBytes;
    int StartWaitMs;         // for each read
    bool PurgeBeforeStart;   // what came before the wait is not a start byte
    int WrongStartBytes;     // other bytes (or time-outs) tolerated
    const char* NoStartText; // raised at one more
    // The blocks.
    std::size_t BlockSize;  // data bytes in every block, the last one too
    bool ZeroFiller;        // a short last block ends in zeros, not in what the block before left
    TByteOrder CheckOrder;  // of a two-byte check
    int AnswerWaitMs;       // for each answer
    int PerByteMs;          // added to both waits per byte read
    int Retries;            // time-outs or NAKs tolerated for one block, and EOTs
    int TimeoutPauseMs;     // the pause after an answer that did not come...
    bool PauseAfterNak;     // ...and after a NAK too
    bool DrainOtherAnswers; // any other answer: wait for the line to fall silent first
    // Cancel.
    const char* AbortText;     // raised for a cancel once the start byte has come
    bool CancelEndsBlocks;     // a cancel between blocks, or before a block goes again, ends
                               // the blocks, and EOT then raises it
    bool CancelEndsEotQuietly; // a cancel seen after EOT's answer ends without a failure
};

// What a sender needs of the worker that runs it.
struct TBlockLine {
    TComHandle Port;
    std::function<bool()> Cancelled;
    TReportFn Report;
};

// Copies the next bytes of the source into data (at most its size) and
// returns how many; 0 ends the blocks.
using TFillBlockFn = std::function<std::size_t(char* data, std::size_t size)>;
// The progress report before block number (the first is 1) goes out.
using TBlockProgressFn = std::function<void(std::int64_t number)>;

class TBlockSender {
public:
    TBlockSender(TBlockLine line, const TBlockRules& rules);

    // Waits for one of the rules' start bytes and returns it. Raises the
    // rules' NoStartText, or "Aborted by user" when cancelled. The port keeps
    // the answer's time-out afterwards.
    char AwaitStart();
    // Sends blocks with the check the start byte asked for until fill gives
    // nothing more. Raises "Too many retries", "Device aborted" or the rules'
    // AbortText.
    void SendBlocks(const TFillBlockFn& fill, const TBlockProgressFn& progress);
    // EOT until the receiver acknowledges it.
    void EndTransmission();

    // For each block acknowledged at its first sending, in order: the time
    // from the start of its write to its acknowledgement, in microseconds.
    // The line's own time for it and the receiver's turnaround, which is
    // what limits a stop-and-wait line.
    const std::vector<std::int64_t>& RoundTripsUs() const { return roundTripsUs_; }

    // The block as it goes on the line: STX, number, its complement, data,
    // check.
    static std::string MakeBlock(std::uint8_t number, std::string_view data, TBlockCheck check,
                                 TByteOrder order);

private:
    void SendBlock(const std::string& block);
    char ReadAnswer();

    TBlockLine line_;
    const TBlockRules& rules_;
    TBlockCheck check_ = TBlockCheck::Sum8;
    std::vector<std::int64_t> roundTripsUs_;
};
