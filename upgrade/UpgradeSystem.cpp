#include "upgrade/UpgradeSystem.h"

#include "link/Host.h"
#include "link/XModemServer.h"

TUpgradeOutcome UpgradeSystem(TXModemServer& connection, const std::string& romFileName)
{
    // Refused before the worker exists: once started it would use the line.
    if (connection.Busy())
        connection.Fail(TLinkFault::Busy, TXModemServer::kBusy);
    // The boot loader speaks only on the serial line.
    if (connection.IsTcp() || !connection.Port())
        connection.Fail("Upgrade needs a serial connection");
    THost& host = connection.Host();
    TStarted<TUpdateThread> thread(host.SyncQueue(), connection.Port(), connection.ProgressFn(), romFileName,
                                   [&host](const std::string& line) { host.AppendLog(line); });
    (void)connection.RunWorker(thread, "Upgrade system"); // a failed dialogue leaves the dialog to the user
    return thread->Outcome();
}
