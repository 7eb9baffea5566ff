#pragma once
// A byte count as people read it: "512 B", "1.5 KiB", "5.0 MiB", "2.3 GiB".
// The list's "Size" column keeps the exact count; this is its hint.

#include <cstdint>
#include <string>

std::string ReadableSize(std::int64_t bytes);
