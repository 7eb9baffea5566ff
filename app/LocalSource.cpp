/*
 * Checks a local file before it is sent, from its kind to a trial opening, and reports the size
 * that stat gave.
 */
#include "app/LocalSource.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

std::int64_t CheckReadableFile(const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        throw TError("Cannot read " + path + ": " + SystemErrorText(errno));
    // Comes before the trial opening, which would wait for a writer if path were a FIFO.
    if (!S_ISREG(status.st_mode))
        throw TError("Not a file: " + path);
    if (!std::ifstream(path, std::ios::binary))
        throw TError("Cannot read " + path + ": " + SystemErrorText(errno));
    return status.st_size;
}
