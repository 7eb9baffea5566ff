// linkbench: the command line over the device link.

#include "CommandLine.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Session.h"

#include <iostream>

int main(int argc, char** argv)
{
    try {
        TRequest request;
        if (!ParseCommandLine(argc, argv, request))
            return 0;
        TSession session(request);
        TInterruptCatcher interrupts(session.Host());
        FindCommand(request.Command)(request, session);
        return 0;
    } catch (const TUsageError& e) {
        std::cerr << e.Usage << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
