#pragma once
// Why a port or an address could not be used, in the user's words, for every
// interface: the port is missing, busy (another program holds it), refused
// for want of the port's group, not a serial port, silent (nothing answered),
// or held by a device in upgrade mode; an address that cannot be reached;
// and, once connected, a device that refuses the commands of the other mode
// (Tessel or legacy).

#include "app/DeviceError.h"
#include "app/FailureText.h"
#include "link/LinkError.h"
#include "link/XModemServer.h"

#include <optional>
#include <string>
#include <vector>

// What one attempt of the connection came to, in a few words for a list of
// ports: "no such port", "permission denied", "no device answered", ...
std::string AttemptReason(const TConnectAttempt& attempt);

// One attempt as a failure: "Cannot open PORT: permission denied" and the
// group to join, "No device answered on PORT" and what to check, ...
TFailureText DescribeAttempt(const TConnectAttempt& attempt);

// Why opening requested ("AUTO", a port's path or "TCP/IP") left the
// connection without a usable device: the port named, or for "AUTO" every
// port passed over (or the one in upgrade mode it stopped at).
TFailureText DescribeOpenFailure(const TXModemServer& connection, const std::string& requested);

// A command refused because the connection is open on a device in upgrade
// mode, told as such (its port, and what it can still be sent); nullopt for
// a connection that is not.
std::optional<TFailureText> DescribeUpgradeModeRefusal(const TXModemServer& connection);

// The group that owns the port at path, whose members may open it; "dialout"
// when it cannot be told.
std::string PortGroup(const std::string& path);

// True when fault, how a command failed, reads as the device refusing a
// command of the other mode: a serial packet refused until the link gives up,
// or a network connection the device closed before it answered any command
// (a device that answered in this mode and hangs up later has other reasons).
bool MayBeOtherMode(TLinkFault fault, bool tcp, bool deviceAnswered);

// A failure the link raised as the service raises it: its kind told from the
// fault and from the connection as the failure left it, its text unchanged.
TDeviceError DeviceErrorOf(const TLinkError& failure, const TXModemServer& connection);
