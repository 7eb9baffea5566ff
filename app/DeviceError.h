#pragma once
// A failure of the device as the service and the session raise it: what kind
// of thing went wrong, so that a face decides by the kind (an errno, a hint,
// nothing shown for a cancel) and never by the text; the text the user reads;
// and a hint at what to do, where one helps.

#include "platform/Error.h"

#include <string>

enum class TDeviceErrorKind {
    Other,
    NotFound,    // the device has no file or folder of that name
    IsFolder,    // a file was asked for and a folder is there
    NotFolder,   // a folder was asked for and a file is there
    Exists,      // the name is taken
    BadName,     // a name the device (or a local file) cannot hold
    Busy,        // a transfer holds the line
    Cancelled,   // the user stopped it
    LineLost,    // the connection ended under the call
    UpgradeMode, // the device's boot loader answers: only an upgrade goes
    OtherMode,   // the device refuses the commands of this mode (Tessel or legacy)
    CannotOpen,  // no usable device on the port or address asked for
};

class TDeviceError : public TError {
public:
    TDeviceError(TDeviceErrorKind kind, const std::string& text, std::string hint = {})
        : TError(text), Kind(kind), Hint(std::move(hint))
    {
    }
    TDeviceErrorKind Kind;
    std::string Hint; // empty: none
};
