#pragma once
// A failure of the device as the service and the session raise it: what kind
// of thing went wrong, so that a face decides by the kind (an errno, a hint,
// nothing shown for a cancel) and never by the text; the text the user reads;
// and a hint at what to do, where one helps.

#include "platform/Error.h"

#include <cstddef>
#include <exception>
#include <string>

enum class TDeviceErrorKind {
    Other,
    NotConnected,     // no connection is open
    NotFound,         // the device has no file or folder of that name
    IsFolder,         // a file was asked for and a folder is there
    NotFolder,        // a folder was asked for and a file is there
    Exists,           // the name is taken
    BadName,          // a name the device (or a local file) cannot hold
    Busy,             // a transfer holds the line
    Cancelled,        // the user stopped it
    LineLost,         // the connection ended under the call
    UpgradeMode,      // the device's boot loader answers: only an upgrade goes
    OtherMode,        // the device refuses the commands of this mode (Tessel or legacy)
    CannotOpen,       // no usable device on the port or address asked for
    NotADeviceServer, // what answers at the address is not the device's server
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

// The text a transfer cancelled by the user ends with.
inline constexpr char kAbortedByUser[] = "Error (Aborted by user)";

// A transfer the user cancelled: an interface shows nothing for it, the user
// knows.
class TCancelled : public TDeviceError {
public:
    explicit TCancelled(const std::string& text = kAbortedByUser)
        : TDeviceError(TDeviceErrorKind::Cancelled, text)
    {
    }
};

// A cancel partway through a call over several files: the file in flight is
// left as a cancelled transfer leaves it, the rest were not started. Summary
// says how many were done, for the interface to show.
class TBatchCancelled : public TCancelled {
public:
    TBatchCancelled(const std::string& cause, std::size_t done, std::size_t total, std::string action);
    std::size_t Done = 0; // files done before the cancel
    std::size_t Total = 0;
    std::string Action; // "copied", "sent"
    [[nodiscard]] std::string Summary() const;
};

// A call over several files that stopped at one of them, with the kind of
// what stopped it. Its message is the cause alone, as a one-line interface
// prints it; Summary adds the file and how many were done before it, for a
// message box.
class TBatchError : public TDeviceError {
public:
    TBatchError(const std::string& cause, std::string file, std::size_t done, std::size_t total,
                std::string action, TDeviceErrorKind kind = TDeviceErrorKind::Other);
    std::string File;     // as the device names it, or the local path
    std::size_t Done = 0; // files done before it
    std::size_t Total = 0;
    std::string Action; // "copied", "sent", "deleted"
    [[nodiscard]] std::string Summary() const;
};

// The kind of any failure: its own for a TDeviceError, Other for the rest.
TDeviceErrorKind KindOf(const std::exception& failure);

// The cause of a failure without the connection's "Error (" ... ")" frame.
[[nodiscard]] std::string PlainCause(const std::string& text);
