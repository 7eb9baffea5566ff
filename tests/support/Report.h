#pragma once
// One report of a worker as a test records or scripts it. The kind is kept as
// its number, so tables of reports read as the dialog's contract is written.

#include "link/Report.h"

#include <cstdint>
#include <string>

struct TReport {
    std::string text;
    int kind;
    std::int64_t position;
    std::int64_t max;
    TProgressUnit unit = TProgressUnit::Bytes;
};
