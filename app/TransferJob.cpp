#include "app/TransferJob.h"

#include "app/DeviceError.h"

TTransferJob::TTransferJob(THost& host, const TJobInfo& job) : host_(host), outer_(!host.InJob())
{
    if (outer_)
        host_.BeginJob(job);
}

TTransferJob::~TTransferJob()
{
    if (outer_)
        host_.EndJob();
}

void TTransferJob::Next(std::int64_t expectedBytes)
{
    if (host_.JobCancelled())
        throw TCancelled();
    host_.NextJobFile(expectedBytes);
}
