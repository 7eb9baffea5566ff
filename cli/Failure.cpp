/*
 * Turns an exception into the cause and hint a user reads, and into an exit status.
 * DescribeFailure strips the wrapping, takes the hint the exception carries and then adjusts both
 * by the kind of failure; ShowFailure prints the result through the session's host. PrintFailure
 * writes to a plain stream instead and uses the exception's text as it is, so any added hint must
 * already be in the exception.
 */
#include "cli/Failure.h"

#include "app/DeviceSession.h"
#include "app/PortDiagnosis.h"
#include "cli/CommandLine.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"
#include "platform/Utils.h"

#include <ostream>

namespace {

std::string Unwrapped(std::string text)
{
    // The link raises "Error (" + text + ")"; the worker reports may nest it.
    while (text.rfind("Error (", 0) == 0 && !text.empty() && text.back() == ')')
        text = text.substr(7, text.size() - 8);
    return text;
}

} // namespace

TFailureText DescribeFailure(const std::exception& what, const TRequest& request,
                             const TDeviceSession& device)
{
    TFailureText text{Unwrapped(what.what()), ""};
    if (const auto* hinted = dynamic_cast<const THintedError*>(&what))
        text.Hint = hinted->Hint;
    else if (const auto* failure = dynamic_cast<const TDeviceError*>(&what))
        text.Hint = failure->Hint;
    switch (KindOf(what)) {
    case TDeviceErrorKind::Cancelled:
        text = {"interrupted", ""};
        break;
    case TDeviceErrorKind::NotADeviceServer:
        text.Cause = "not a device server at " + request.Host + " (" + text.Cause + ")";
        break;
    case TDeviceErrorKind::UpgradeMode:
        // Without a description the cause and hint found so far stand.
        if (const auto upgrade = DescribeUpgradeModeRefusal(device.Connection()))
            text = *upgrade;
        break;
    case TDeviceErrorKind::OtherMode:
        // A hint that came with the exception wins over this guess from the request.
        if (text.Hint.empty())
            text.Hint = request.Legacy ? "if the device is a Tessel, try again without --legacy"
                                       : "if the device is the older calculator, try again with --legacy";
        break;
    default:
        break;
    }
    return text;
}

TDeviceError WithProbeHint(const TDeviceError& failure, const TConnectRequest& request)
{
    // Only an automatic search that opened nothing gains the hint; a port or host the user named
    // is reported unchanged.
    if (failure.Kind != TDeviceErrorKind::CannotOpen || request.Via != TConnectRequest::TVia::Auto)
        return failure;
    return TDeviceError(failure.Kind, failure.what(),
                        failure.Hint + (failure.Hint.empty() ? "" : "; ") +
                            "'linkbench ports --probe' shows what answers on each port; -p names one");
}

void PrintFailure(std::ostream& out, const std::exception& what)
{
    out << "linkbench: " << SafeLine(what.what()) << '\n';
    if (const auto* failure = dynamic_cast<const TDeviceError*>(&what); failure && !failure->Hint.empty())
        out << "hint: " << SafeLine(failure->Hint) << '\n';
    out.flush();
}

int ShowFailure(const std::exception& e, const TRequest& request, TSession& session, const std::string& where)
{
    // Read once, so that the text, the hint and the exit status agree even if a signal arrives
    // meanwhile. An interrupt also overrides the silent return below and is still announced.
    const int signal = InterruptSignal();
    if (dynamic_cast<const TAlreadyShown*>(&e) && !signal)
        return 1;
    const TFailureText text = DescribeFailure(e, request, session.Connection());
    session.Host().ShowError("linkbench: " + where + (signal ? "interrupted" : text.Cause));
    if (!text.Hint.empty() && !signal)
        session.Host().ShowError("hint: " + text.Hint);
    return signal ? InterruptStatus(signal) : 1;
}
