#pragma once
// The commit point of a file being received or written: the rename that puts
// it in its target's place. Whatever ends the run on an interrupt takes a
// TCommitHold first, so an interrupt from just before a rename waits until the
// rename is done; and the hold tells it whether the run's file is now in
// place, in which case the run's work is done and it ends as a success rather
// than report a failure behind a file it has already replaced.

#include <functional>
#include <mutex>

// A file has been started that is to replace its target; until its commit
// point, or until it is dropped, the run's file is not in place.
void BeginReplacingFile();
// A file begun so was dropped instead of committed.
void DropReplacingFile();
// Runs rename, which raises on failure, as the commit point of a file begun
// with BeginReplacingFile.
void AtCommitPoint(const std::function<void()>& rename);

class TCommitHold {
public:
    // Waits while a commit point is under way; none starts while it lives.
    TCommitHold();
    // The last file begun has taken its target's place and no other is under
    // way.
    bool FileInPlace() const;

private:
    std::unique_lock<std::mutex> lock_;
};
