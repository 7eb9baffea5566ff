#include "platform/CommitPoint.h"

namespace {

std::mutex mutex;
int replacing = 0;      // files begun and neither committed nor dropped
bool committed = false; // the last of them to end was committed

} // namespace

void BeginReplacingFile()
{
    std::lock_guard lock(mutex);
    ++replacing;
    committed = false;
}

void DropReplacingFile()
{
    std::lock_guard lock(mutex);
    if (replacing > 0)
        --replacing;
    committed = false;
}

void AtCommitPoint(const std::function<void()>& rename)
{
    std::lock_guard lock(mutex);
    // Failed or not, the file is no longer under way.
    if (replacing > 0)
        --replacing;
    committed = false;
    rename();
    committed = true;
}

TCommitHold::TCommitHold() : lock_(mutex)
{
}

bool TCommitHold::FileInPlace() const
{
    return committed && replacing == 0;
}
