#pragma once
// A copy from this machine's point of view: received where its target wants
// it. A regular file (or a free path) gets the copy by rename once it is
// whole, through any symbolic links to it; a terminal, pipe, other
// character device or standard output ("-") is written into once the copy
// is whole, never replaced; a folder is refused before anything moves.

#include <functional>
#include <string>

// receive(path) writes the copy to path, whole; name names the copy in the
// meantime.
void Deliver(const std::string& target, const std::string& name,
             const std::function<void(const std::string& path)>& receive);

// As Deliver, but standard output gets a device file's bytes as they arrive
// (which a failed copy cannot take back: the run's failure says so); for
// receives that write their copy in order, as the link does.
void DeliverAsItArrives(const std::string& target, const std::string& name,
                        const std::function<void(const std::string& path)>& receive);
