#pragma once
// The connection's ROM upgrade: runs the boot loader dialogue on the
// connection's serial port behind the progress dialog "Upgrade system".

#include "upgrade/UpdateThread.h"

#include <string>

class TXModemServer;

// Makes no connection check, so it serves a device that answers only in
// upgrade mode; raises when there is no serial port to talk on. A dialogue
// that fails reports nothing and leaves the dialog to the user; the outcome
// tells a caller that cannot watch it.
TUpgradeOutcome UpgradeSystem(TXModemServer& connection, const std::string& romFileName);
