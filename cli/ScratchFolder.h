#pragma once
// A private folder of the run's own under the system's temporary directory,
// for what passes through on its way to a stream (standard input or output,
// a terminal, a pipe): removed at the end, and on an interrupt.

#include "cli/Interrupt.h"

#include <memory>
#include <string>

class TScratchFolder {
public:
    TScratchFolder(); // raises TError
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // A path in the folder for a plain name (anything else: "file").
    std::string PathFor(const std::string& name) const;

private:
    std::string folder_;
    std::unique_ptr<TRemoveOnInterrupt> cleanup_;
};
