// linkbench: the command line over the device link.

#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"

#include <csignal>
#include <iostream>

namespace {

void ShowUsageError(const TUsageError& e)
{
    std::cerr << "linkbench: " << e.what() << '\n';
    if (!e.Usage.empty())
        std::cerr << e.Usage << '\n';
    std::cerr.flush();
}

// Runs the command; a failure is told in one line (and a hint).
int Run(const TRequest& request)
{
    if (request.Command == "mount")
        return RunMountCommand(request);
    if (request.Command == "agent")
        return RunAgentCommand(request);
    TSession session(request);
    TInterruptCatcher interrupts(session.Host());
    try {
        if (request.Command == "batch")
            return RunBatch(request, session);
        FindCommand(request.Command)(request, session);
        return 0;
    } catch (const TUsageError&) {
        throw;
    } catch (const std::exception& e) {
        return ShowFailure(e, request, session);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A reader of stderr that goes away (a pipe into a pager that is quit)
    // must not end the run before a half-received file is removed: writes
    // merely fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        TRequest request;
        if (!ParseCommandLine(argc, argv, request))
            return 0;
        return Run(request);
    } catch (const TUsageError& e) {
        ShowUsageError(e);
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "linkbench: " << e.what() << std::endl;
        return 1;
    }
}
