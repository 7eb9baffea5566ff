#pragma once
// The list's second status panel: how many entries the shown folder holds and
// how many of them are selected, with their sizes, as file managers say it.

#include <cstddef>
#include <cstdint>
#include <string>

struct TListCounts {
    std::size_t Items = 0;
    std::int64_t ItemBytes = 0;
    std::size_t Selected = 0;
    std::int64_t SelectedBytes = 0;
};

// "6 items (1.0 KiB)", "6 items (1.0 KiB), 2 selected (1.0 KiB)", "1 item (5 B)".
std::string ListSummaryText(const TListCounts& counts);
