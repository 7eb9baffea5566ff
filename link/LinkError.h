#pragma once
// What kind of failure the link raised, beside its text, so that the layers
// above decide by the kind and never by the words.

#include "platform/Error.h"

#include <string>

enum class TLinkFault {
    Other,
    NotReady,      // no connection, or the device is in upgrade mode
    Busy,          // a transfer holds the line
    CannotOpen,    // the port or the address could not be opened
    TooManyErrors, // a serial packet refused until the link gave up
    Closed,        // the device closed the connection
    TooLong,       // an answer too long to read to its end
    Lost,          // the line failed under the exchange
};

class TLinkError : public TError {
public:
    TLinkError(TLinkFault fault, const std::string& text) : TError(text), Fault(fault) { }
    TLinkFault Fault;
};
