/*
 * Turns what the link recorded about its connection attempts, and the faults it raises later, into
 * a cause and a hint for the user. AttemptReason and HintFor each classify a single attempt,
 * DescribeAttempt joins the two, and DescribeOpenFailure and DescribeUpgradeModeRefusal choose
 * which of the connection's attempts to describe. DeviceErrorOf serves commands that fail
 * afterwards and borrows the upgrade-mode hint from the same path. Nothing is cached: the port's
 * group and the agent's hold on a line are looked up when the text is made, so they tell the state
 * at that moment, not at the attempt.
 */
#include "app/PortDiagnosis.h"

#include "app/AgentClient.h"
#include "app/AgentFolder.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>

namespace {

// DescribeOpenFailure drops repeated hints by comparing their whole text, so ports that failed in
// the same way must share one constant here.
const std::string kSilentHint = "is the device on, its cable plugged in and its server running?";
const std::string kBusyHint =
    "close the other program that holds it (another Linkbench window or linkbench run)";
const std::string kAgentHint = "run this program without LINKBENCH_AGENT=off to share the device through "
                               "the agent, or end the agent with 'linkbench agent --stop'";
const std::string kUpgradeHint =
    "only a ROM upgrade can be sent to it (Tools, Upgrade remote device; linkbench upgrade FILE)";
const std::string kNoiseHint =
    "check the cable and its plugs; is another device or program sending on this port?";
const std::string kNetworkHint = "is the device's server running and reachable at that address?";

// Fits a sentence from elsewhere after "PORT: ". The cast to unsigned char is needed because
// tolower is undefined for negative values, which a plain char may hold.
std::string LowerFirst(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// SystemError is looked at only together with CannotOpen; for any other result its value is
// ignored here.
bool Refused(const TConnectAttempt& attempt, int error)
{
    return attempt.Result == TAttemptResult::CannotOpen && attempt.SystemError == error;
}

bool PermissionDenied(const TConnectAttempt& attempt)
{
    return Refused(attempt, EACCES) || Refused(attempt, EPERM);
}

// Backslash and quotes leave "$USER" in the text for the user's own shell to expand.
std::string GroupHint(const std::string& path)
{
    return "join the port's group with 'sudo usermod -aG " + PortGroup(path) +
           " \"$USER\"', then log in again (a new login is needed)";
}

// The system errors are tried first because CannotOpen has no case in the switch. A port that
// could not be opened for another reason, such as ENOENT, falls to the default and gets no hint,
// which callers recognise by the empty string.
std::string HintFor(const TConnectAttempt& attempt)
{
    if (PermissionDenied(attempt))
        return GroupHint(attempt.Name);
    // A busy port has two remedies: when the agent holds the line the user can go through it or
    // stop it, otherwise another program has to be closed.
    if (Refused(attempt, EBUSY))
        return AgentHoldingLine(attempt.Name) ? kAgentHint : kBusyHint;
    switch (attempt.Result) {
    case TAttemptResult::NoAnswer:
        return kSilentHint;
    case TAttemptResult::Noise:
        return kNoiseHint;
    case TAttemptResult::UpgradeMode:
        return kUpgradeHint;
    case TAttemptResult::CannotConnect:
        return kNetworkHint;
    default:
        return "";
    }
}

} // namespace

// stat follows links, so a link to a port gives the group of the device it points to. Group 0 also
// yields "dialout", so that GroupHint does not tell the user to join root's group. The name is
// copied into the returned string, as getgrgid may reuse its storage at the next call.
std::string PortGroup(const std::string& path)
{
    struct stat status { };
    const group* owner = ::stat(path.c_str(), &status) == 0 ? ::getgrgid(status.st_gid) : nullptr;
    return owner && status.st_gid != 0 ? owner->gr_name : "dialout";
}

std::string AttemptReason(const TConnectAttempt& attempt)
{
    // CannotOpen alone leaves this switch, since its reason lies in the system error examined by
    // the next one.
    switch (attempt.Result) {
    case TAttemptResult::Connected:
        return "a device answered";
    case TAttemptResult::UpgradeMode:
        return "a device in upgrade mode";
    case TAttemptResult::NoAnswer:
        return "no device answered";
    case TAttemptResult::Noise:
        return "noise on the line instead of an answer";
    case TAttemptResult::CannotConnect:
        return attempt.Reason;
    case TAttemptResult::CannotOpen:
        break;
    }
    switch (attempt.SystemError) {
    case ENOENT:
        return "no such port";
    case EBUSY:
        // A program on its own (LINKBENCH_AGENT=off) beside the user's agent.
        if (const std::optional<long> agent = AgentHoldingLine(attempt.Name))
            return "the port is held by the Linkbench agent" +
                   (*agent > 0 ? " (pid " + std::to_string(*agent) + ")" : std::string());
        return "the port is in use by another program";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOTTY:
        return "this is not a serial port";
    case ECONNRESET:
        // Said of a port by the agent's line source alone: the agent ended
        // while this program waited for its turn.
        return LowerFirst(kAgentEnded);
    // Other errors use the system's own wording, lowered to read on after the port's name.
    default:
        return LowerFirst(SystemErrorText(attempt.SystemError));
    }
}

// CannotConnect uses the attempt's Reason as the whole cause, without adding the name. Connected
// leaves the switch and is described without a hint.
TFailureText DescribeAttempt(const TConnectAttempt& attempt)
{
    switch (attempt.Result) {
    case TAttemptResult::CannotOpen:
        return {"Cannot open " + attempt.Name + ": " + AttemptReason(attempt), HintFor(attempt)};
    case TAttemptResult::NoAnswer:
        return {"No device answered on " + attempt.Name, HintFor(attempt)};
    case TAttemptResult::Noise:
        return {"Noise on " + attempt.Name + " instead of the device's answer", HintFor(attempt)};
    case TAttemptResult::UpgradeMode:
        return {"The device on " + attempt.Name + " is in upgrade mode", HintFor(attempt)};
    case TAttemptResult::CannotConnect:
        return {attempt.Reason, HintFor(attempt)};
    case TAttemptResult::Connected:
        break;
    }
    return {"A device answered on " + attempt.Name, ""};
}

// A named port, or an AUTO search that ended at a device in upgrade mode, is told by its last
// attempt alone; with no attempt recorded the link's last message stands in. Otherwise each port
// is listed. With port A refused and port B silent the cause reads "No device detected (A:
// permission denied; B: no device answered)", and the hints for both follow, joined by "; ".
TFailureText DescribeOpenFailure(const TXModemServer& connection, const std::string& requested)
{
    const std::vector<TConnectAttempt>& attempts = connection.Attempts();
    if (!SameText(requested, "AUTO") ||
        (!attempts.empty() && attempts.back().Result == TAttemptResult::UpgradeMode))
        return attempts.empty() ? TFailureText{connection.LastMessage(), ""}
                                : DescribeAttempt(attempts.back());
    // Every port was passed over: say why for each, and give each kind of
    // hint once.
    TFailureText text{"No device detected", ""};
    if (attempts.empty()) {
        text.Cause += ": no serial port found";
        text.Hint = "is the cable (or its USB adapter) plugged in?";
        return text;
    }
    std::string reasons;
    std::vector<std::string> hints;
    for (const TConnectAttempt& attempt : attempts) {
        reasons += (reasons.empty() ? "" : "; ") + attempt.Name + ": " + AttemptReason(attempt);
        const std::string hint = HintFor(attempt);
        // A linear search keeps the hints in the order in which the ports first needed them. Two
        // ports owned by different groups give different texts, so both group hints remain.
        if (!hint.empty() && std::find(hints.begin(), hints.end(), hint) == hints.end())
            hints.push_back(hint);
    }
    text.Cause += " (" + reasons + ")";
    for (const std::string& hint : hints)
        text.Hint += (text.Hint.empty() ? "" : "; ") + hint;
    return text;
}

// Needs a port name as well as a last attempt that met upgrade mode; the attempt list alone is not
// enough.
std::optional<TFailureText> DescribeUpgradeModeRefusal(const TXModemServer& connection)
{
    const std::vector<TConnectAttempt>& attempts = connection.Attempts();
    if (connection.PortName().empty() || attempts.empty() ||
        attempts.back().Result != TAttemptResult::UpgradeMode)
        return std::nullopt;
    return DescribeAttempt(attempts.back());
}

// The two transports show a refusal differently, so each accepts one fault only: deviceAnswered
// has no effect on a serial line, and TooManyErrors does not count over TCP.
bool MayBeOtherMode(TLinkFault fault, bool tcp, bool deviceAnswered)
{
    if (!tcp)
        return fault == TLinkFault::TooManyErrors;
    return fault == TLinkFault::Closed && !deviceAnswered;
}

// The other-mode test has to come before the switch, which would turn the same faults into
// LineLost. A network connection closed after 0 answers becomes OtherMode; closed after 1 answer
// it becomes LineLost.
TDeviceError DeviceErrorOf(const TLinkError& failure, const TXModemServer& connection)
{
    // Keeps the link's text for each kind; only the upgrade-mode case passes a hint.
    const auto raised = [&](TDeviceErrorKind kind, std::string hint = {}) {
        return TDeviceError(kind, failure.what(), std::move(hint));
    };
    const bool tcp = connection.OpenedOverTcp();
    if (MayBeOtherMode(failure.Fault, tcp, connection.AnswersSinceOpen() > 0))
        return raised(TDeviceErrorKind::OtherMode);
    switch (failure.Fault) {
    case TLinkFault::NotReady:
        // NotReady covers both a connection held by a device in upgrade mode and one without a
        // device, so the attempts decide between them.
        if (const auto upgrade = DescribeUpgradeModeRefusal(connection))
            return raised(TDeviceErrorKind::UpgradeMode, upgrade->Hint);
        return raised(TDeviceErrorKind::NotConnected);
    case TLinkFault::Busy:
        return raised(TDeviceErrorKind::Busy);
    case TLinkFault::CannotOpen:
        return raised(TDeviceErrorKind::CannotOpen);
    case TLinkFault::TooLong:
        // An overlong reply over TCP suggests that something other than a device server is at the
        // address; on a serial line it counts as a lost line.
        return raised(tcp ? TDeviceErrorKind::NotADeviceServer : TDeviceErrorKind::LineLost);
    case TLinkFault::TooManyErrors:
    case TLinkFault::Closed:
    case TLinkFault::Lost:
        return raised(TDeviceErrorKind::LineLost);
    case TLinkFault::Other:
        break;
    }
    return raised(TDeviceErrorKind::Other);
}
