#pragma once
// Fault knobs of the simulated device. Tests and the command line arm them;
// the device consumes each as it fires, so an armed fault happens once (or N
// times) and the device then behaves again. All knobs are thread-safe.
//
// Counters (N) fire on the next N occasions. Block knobs (K) name the block
// of a transfer, counted from 1, at which they fire once. Countdowns (K) fire
// once, on the K-th occasion after they are armed.

#include <atomic>
#include <string>
#include <vector>

struct TSimFaults {
    // Packets (serial line).
    std::atomic<int> answerBadSum{0};    // N answer packets go out with a wrong sum
    std::atomic<int> nakPackets{0};      // N good command packets are refused with NAK
    std::atomic<int> ignoreCommands{0};  // N command bytes are dropped as if never heard
    std::atomic<int> silent{0};          // while non-zero the device ignores everything
    std::atomic<int> dropAnswerBytes{0}; // the next answer loses its last N bytes (TCP: then hangs up)
    std::atomic<int> trickleAnswerAt{0}; // answer K from now trickles (serial: noise without end)
    std::atomic<int> stallCopy{0};       // TCP: N copies stop halfway, both ways, until the program hangs up

    // Files and screens the device sends in blocks.
    std::atomic<int> sendBadSumAt{0};      // block K goes out once with a wrong sum
    std::atomic<int> sendWrongNumberAt{0}; // block K goes out once with the previous block's number
    std::atomic<int> sendCancelAt{0};      // CAN instead of block K, ending the transfer
    std::atomic<int> sendSilentAt{0};      // the device falls silent at block K, abandoning the transfer
    std::atomic<int> sendShortAt{0};       // block K goes out once with half its body

    // Files and images the device receives in blocks.
    std::atomic<int> nakBlocks{0};       // N good blocks are refused with NAK
    std::atomic<int> receiveCancelAt{0}; // block K is answered with CAN, ending the transfer
    std::atomic<int> receiveSilentAt{0}; // block K is not answered, abandoning the transfer
    std::atomic<int> noStart{0};         // N transfers to the device get no start byte
    std::atomic<int> dropPut{0};         // N files sent to the device arrive whole and are not stored
    std::atomic<int> alterPut{0};  // N files sent to the device are stored with their first byte changed
    std::atomic<int> lateAckMs{0}; // while non-zero every block is acknowledged N ms late

    // Commands that change the device's files (put, delete, rename).
    std::atomic<int> hangUp{0}; // N such commands end with the device hanging up before acting

    // Boot loader.
    std::atomic<int> badEraseLine{0}; // N erases print a "block" line whose last word is no number

    // Arms the knob called name (as in --fault NAME=N); false for an unknown name.
    [[nodiscard]] bool Set(const std::string& name, int value);

    // True (and one less left) when a counter knob fires now.
    static bool Take(std::atomic<int>& counter);
    // True (and disarmed) when a block knob names block k.
    static bool TakeAt(std::atomic<int>& knob, int k);
    // One occasion less for a countdown knob; true on the occasion it names.
    static bool CountDown(std::atomic<int>& knob);

    struct TInfo {
        const char* name;
        std::atomic<int> TSimFaults::*knob;
        const char* help;
    };
    // Every knob with its command-line name and a line of help.
    static const std::vector<TInfo>& Table();
};
