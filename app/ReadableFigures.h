#pragma once
// Figures as people read them, the same in every interface: the list's size
// hint, the progress of a batch and the command line's bar.

#include <cstdint>
#include <optional>
#include <string>

// A byte count: "512 B", "1.5 KiB", "5.0 MiB", "2.3 GiB".
std::string ReadableSize(std::int64_t bytes);
// Seconds as minutes and seconds: "1:46", "60:00".
std::string ReadableDuration(std::int64_t seconds);
// A transfer as far as it came: "1.1 MiB of 4.8 MiB, 12.0 KiB/s, 1:46 left",
// as much as is known. One file and a batch of them read the same.
std::string TransferFiguresText(std::int64_t done, std::int64_t total, std::optional<double> bytesPerSecond,
                                std::optional<std::int64_t> secondsLeft);
