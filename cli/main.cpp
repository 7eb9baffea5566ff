// linkbench: the command line over the device link.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"

#include <csignal>
#include <iostream>

namespace {

// Runs the command; a failure's message ends up as the last line on stderr.
int Run(const TRequest& request)
{
    TSession session(request);
    TInterruptCatcher interrupts(session.Host());
    try {
        FindCommand(request.Command)(request, session);
        return 0;
    } catch (const TUsageError&) {
        throw;
    } catch (const std::exception& e) {
        session.Host().ShowError(e.what());
        return 1;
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
        std::cerr << e.Usage << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
