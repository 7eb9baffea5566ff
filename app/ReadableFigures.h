#pragma once
// Figures as people read them, the same in every interface: the list's size
// hint, the progress of a batch and the command line's bar.

#include <cstdint>
#include <string>

// A byte count: "512 B", "1.5 KiB", "5.0 MiB", "2.3 GiB".
std::string ReadableSize(std::int64_t bytes);
// Seconds as minutes and seconds: "1:46", "60:00".
std::string ReadableDuration(std::int64_t seconds);
