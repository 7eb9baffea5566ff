/*
 * Brings a copy to its target by one of two ways: a missing or regular file is received straight
 * at its resolved path, while other kinds get the bytes from a scratch file after receive has
 * returned.
 */
#include "cli/Delivery.h"

#include "app/LocalTargetKind.h"
#include "cli/ScratchFolder.h"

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
        // The descriptor write bypasses cout's buffer, so text still held there must go out first
        // to keep its place.
        std::cout.flush();
        CopyFileToDescriptor(path, STDOUT_FILENO, "standard output");
        return;
    }
    const TFd fd = OpenStreamTarget(place.Path);
    CopyFileToDescriptor(path, fd.Get(), place.Path);
}
