#pragma once
// How a failed run reads on the terminal: "linkbench: " and the cause on one
// line, then a hint where one helps.

#include "app/DeviceError.h"
#include "app/FailureText.h"
#include "platform/Error.h"

#include <string>

struct TConnectRequest;
struct TRequest;
class TDeviceSession;
class TSession;

// A failure with a hint for the user.
class THintedError : public TError {
public:
    THintedError(const std::string& cause, std::string hint) : TError(cause), Hint(std::move(hint)) { }
    std::string Hint;
};

// A failure whose details were shown as they happened; it only sets the
// exit status.
class TAlreadyShown : public TError {
public:
    TAlreadyShown() : TError("") { }
};

// The cause of what, without the link's "Error (...)" wrapping, and a hint
// that fits the request when there is one.
// device: the run's session, as the failure left it.
TFailureText DescribeFailure(const std::exception& what, const TRequest& request,
                             const TDeviceSession& device);

// A connection that could not be opened, with the command line's own way
// on when "auto" found nothing: the probe of every port, or -p.
TDeviceError WithProbeHint(const TDeviceError& failure, const TConnectRequest& request);

// Prints a failure as its two lines ("linkbench: " cause, "hint: " hint) on
// a stream, for a run that has no session (the mount, before it detaches).
void PrintFailure(std::ostream& out, const std::exception& what);

// Shows the failure of a command (where: "" or "line N: " of a batch) and
// returns the exit status it calls for: 130 after Ctrl+C, otherwise 1.
int ShowFailure(const std::exception& e, const TRequest& request, TSession& session,
                const std::string& where = "");
