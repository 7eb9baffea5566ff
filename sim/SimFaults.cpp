/*
 * Arms the simulator's faults by name and lets the serving code use them up without a lock. Set
 * finds the name in the table and stores a number in the knob that entry points to. Take, TakeAt
 * and CountDown read that number as a count of uses, a position to hit, or a distance to a single
 * use. They change it by compare-and-exchange, so a knob set by another thread in between is not
 * overwritten with a stale count.
 */
#include "sim/SimFaults.h"

// The value replaces what was left in the knob and is not checked. Zero disarms; a negative number
// never fires in the three helpers, yet a plain non-zero test, like the one on silent, still sees
// it. An unknown name changes nothing.
bool TSimFaults::Set(const std::string& name, int value)
{
    for (const TInfo& info : Table()) {
        if (name == info.name) {
            (this->*info.knob) = value;
            return true;
        }
    }
    return false;
}

// Armed with 2, two calls return true and the third finds 0 and returns false.
bool TSimFaults::Take(std::atomic<int>& counter)
{
    int left = counter.load();
    while (left > 0) {
        // A failed exchange reloads left, so the loop tests the current count again; the weak form
        // may also fail for no reason, which the loop absorbs.
        if (counter.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

// A knob of 3 ignores k = 1 and 2, fires at 3 and drops to 0, so a repeat of 3 passes.
bool TSimFaults::TakeAt(std::atomic<int>& knob, int k)
{
    int expected = k;
    // Without the k > 0 test, k = 0 would match a disarmed knob. The strong exchange matters
    // because nothing retries here.
    return k > 0 && knob.compare_exchange_strong(expected, 0);
}

// Armed with 3, the calls return false, false, true, then false until the knob is set again.
bool TSimFaults::CountDown(std::atomic<int>& knob)
{
    int left = knob.load();
    while (left > 0) {
        // On success left still holds the count before the decrement, so 1 marks the call that
        // reached zero.
        if (knob.compare_exchange_weak(left, left - 1))
            return left == 1;
    }
    return false;
}

// Entries hold pointers to members, so one table, built on the first call, serves any TSimFaults
// object. How a number is spent is decided where the knob is used: dropAnswerBytes is swapped to 0
// at once, silent is only tested.
const std::vector<TSimFaults::TInfo>& TSimFaults::Table()
{
    static const std::vector<TInfo> table = {
        {"answer-bad-sum", &TSimFaults::answerBadSum, "N answer packets go out with a wrong sum"},
        {"nak-packets", &TSimFaults::nakPackets, "N good command packets are refused with NAK"},
        {"ignore-commands", &TSimFaults::ignoreCommands, "N command bytes are dropped unheard"},
        {"silent", &TSimFaults::silent, "non-zero: the device ignores everything it receives"},
        {"drop-answer-bytes", &TSimFaults::dropAnswerBytes,
         "the next answer packet loses its last N bytes (TCP: then the device hangs up)"},
        {"trickle-answer-at", &TSimFaults::trickleAnswerAt,
         "answer K from now trickles: on a serial line noise, a byte every 0.1 s until the simulator stops; "
         "over "
         "TCP/IP it announces 1000 bytes and sends one every 2 s"},
        {"stall-copy", &TSimFaults::stallCopy,
         "N file or screen copies over TCP/IP stop halfway, either way: the device sends or takes half, then "
         "waits silently until the program hangs up"},
        {"send-bad-sum-at", &TSimFaults::sendBadSumAt, "block K sent by the device has a wrong sum, once"},
        {"send-wrong-number-at", &TSimFaults::sendWrongNumberAt,
         "block K sent by the device carries the previous block's number, once"},
        {"send-cancel-at", &TSimFaults::sendCancelAt, "the device sends CAN instead of block K"},
        {"send-silent-at", &TSimFaults::sendSilentAt, "the device falls silent at block K of a send"},
        {"send-short-at", &TSimFaults::sendShortAt, "block K sent by the device is cut short, once"},
        {"nak-blocks", &TSimFaults::nakBlocks, "N good blocks received by the device are refused with NAK"},
        {"receive-cancel-at", &TSimFaults::receiveCancelAt,
         "block K received by the device is answered with CAN"},
        {"receive-silent-at", &TSimFaults::receiveSilentAt,
         "block K received by the device is not answered; the device abandons the transfer"},
        {"no-start", &TSimFaults::noStart, "N transfers to the device get no start byte (NAK, C or Y)"},
        {"drop-put", &TSimFaults::dropPut,
         "N files sent to the device arrive whole and are then not stored, without a word"},
        {"alter-put", &TSimFaults::alterPut,
         "N files sent to the device are stored with their first byte changed, without a word"},
        {"late-ack-ms", &TSimFaults::lateAckMs,
         "every block the device receives is acknowledged N ms late, as through a USB adapter's latency "
         "timer (stays armed)"},
        {"hang-up", &TSimFaults::hangUp,
         "N put, delete or rename commands end with the device closing the connection before it acts"},
        {"bad-erase-line", &TSimFaults::badEraseLine,
         "N boot loader erases print a \"block\" line whose last word is not a number"},
    };
    return table;
}
