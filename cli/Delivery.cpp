/*
 * Puts a received copy at a local target that may be a file path, a stream or standard output.
 * Files and free paths go straight to the receive callback, while streams are filled from a
 * scratch folder once receive returns. For standard output, a second thread can instead follow the
 * scratch file while receive still writes it, and the calling thread sends the remainder after
 * that thread has ended.
 */
#include "cli/Delivery.h"

#include "app/LocalTargetKind.h"
#include "cli/ScratchFolder.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Fd.h"
#include "platform/Thread.h"
#include "platform/Utils.h"

#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <unistd.h>

void Deliver(const std::string& target, const std::string& name,
             const std::function<void(const std::string& path)>& receive)
{
    const TLocalTargetPlace place = LocalTargetPlace(target);
    if (place.Kind == TLocalTargetKind::Missing || place.Kind == TLocalTargetKind::RegularFile) {
        receive(place.Path);
        return;
    }
    TScratchFolder scratch;
    const std::string path = scratch.PathFor(name);
    receive(path);
    if (place.Kind == TLocalTargetKind::StandardOutput) {
        std::cout.flush();
        CopyFileToDescriptor(path, STDOUT_FILENO, "standard output");
        return;
    }
    const TFd fd = OpenStreamTarget(place.Path);
    CopyFileToDescriptor(path, fd.Get(), place.Path);
}

namespace {

// Follows the copy that the link writes, in order, into its temporary file
// in folder (the scratch folder's one file), into out as it grows.
class TFollowCopy : public TThread {
public:
    TFollowCopy(TSyncQueue& sync, std::string folder, int out)
        : TThread(sync), folder_(std::move(folder)), out_(out)
    {
    }

    // Once the copy took its name at path: what is left of it; raises what
    // stopped the following.
    void Rest(const std::string& path)
    {
        // Read without a lock, so the thread must have ended by now; what it kept as text is
        // raised here, on the caller's thread.
        if (!failure_.empty())
            throw TError(failure_);
        // A quick copy can be finished before the thread finds a file to open. One opened earlier
        // stays valid through a rename, since a descriptor belongs to the file, not to its name.
        if (!in_.Valid())
            in_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in_.Valid())
            throw TError("Cannot read " + path + ": " + SystemErrorText(errno));
        CopyToEnd(in_.Get(), path, out_, "standard output");
    }

protected:
    void Execute() override
    {
        try {
            while (!Terminated()) {
                if (!in_.Valid())
                    Open();
                if (in_.Valid())
                    CopyToEnd(in_.Get(), folder_, out_, "standard output");
                Sleep(10);
            }
        } catch (const TError& e) {
            failure_ = e.what();
        }
    }

private:
    void Open()
    {
        std::error_code error;
        // A folder that cannot be read sets error and gives no entries, just as an empty one; in_
        // stays invalid and the next round looks again.
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            in_.Reset(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            return;
        }
    }

    const std::string folder_;
    const int out_;
    TFd in_;
    std::string failure_;
};

} // namespace

void DeliverAsItArrives(const std::string& target, const std::string& name,
                        const std::function<void(const std::string& path)>& receive)
{
    if (LocalTargetPlace(target).Kind != TLocalTargetKind::StandardOutput) {
        Deliver(target, name, receive);
        return;
    }
    TScratchFolder scratch;
    const std::string path = scratch.PathFor(name);
    std::cout.flush();
    TSyncQueue sync;
    TStarted<TFollowCopy> follow(sync, std::filesystem::path(path).parent_path().string(), STDOUT_FILENO);
    receive(path);
    // Rest uses the thread's descriptor and failure text, so the thread has to end first.
    follow.Terminate();
    follow.WaitFor();
    follow->Rest(path);
}
