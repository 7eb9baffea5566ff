#include "cli/Batch.h"

#include "app/BatchScript.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>

int RunBatch(const TRequest& request, TSession& session)
{
    std::ifstream file;
    if (request.LocalPath != "-") {
        file.open(request.LocalPath);
        if (!file)
            throw TError("Cannot read " + request.LocalPath + ": " + SystemErrorText(errno));
    }
    TBatchReader reader(request.LocalPath == "-" ? std::cin : file);
    int status = 0;
    for (;;) {
        TBatchLine line;
        TRequest command = request;
        std::string where;
        try {
            if (!reader.Next(line))
                break;
            where = "line " + std::to_string(line.Number) + ": ";
            session.Where = where;
            ParseBatchCommand(line.Words, command);
            // The service forgets what a command may change (a key typed on
            // the device, an upgrade, a kill).
            FindCommand(command.Command)(command, session);
            continue;
        } catch (const std::exception& e) {
            session.ForgetListings();
            status = ShowFailure(e, command, session, where);
        }
        if (InterruptSignal() != 0 || !request.KeepGoing)
            break;
    }
    return status;
}
