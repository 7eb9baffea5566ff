#pragma once
// Local files that lie in a linkbench mount are the device's own files seen
// through another program of the user's. That program reads them from the
// device in a turn of its own, so a put that held its turn while reading them
// would wait for itself for ever. Such files are first copied out into a
// private folder, before the put takes the line, and the copies are sent.

#include "link/LocalFile.h"

#include <string>
#include <vector>

class TMountedSources {
public:
    // Copies each of files that lies in a linkbench mount and points it at
    // its copy; raises TError (nothing left behind) when a copy fails or the
    // file's size is no longer the one examined.
    explicit TMountedSources(std::vector<TLocalFile>& files);
    // Removes the copies.
    ~TMountedSources();
    TMountedSources(const TMountedSources&) = delete;
    TMountedSources& operator=(const TMountedSources&) = delete;

private:
    void RemoveCopies() noexcept;

    std::string folder_; // empty: nothing was copied
};
