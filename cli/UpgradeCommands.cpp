// upgrade and compress: the ROM image.

#include "Commands.h"

#include "Error.h"

void RunUpgrade(const TRequest&, TSession&)
{
    throw TError("upgrade is not available yet");
}

void RunCompress(const TRequest&, TSession&)
{
    throw TError("compress is not available yet");
}
