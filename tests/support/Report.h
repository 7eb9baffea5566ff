#pragma once
// One report of a worker as a test records it.

#include <cstdint>
#include <string>

struct TReport {
    std::string text;
    int kind;
    std::int64_t position;
    std::int64_t max;
};
