#pragma once
// The order in which a file manager lists names: letters without regard to
// case, and a run of digits by its number, so "photo9" comes before
// "photo10". Only ASCII letters fold; other characters (UTF-8 sequences or
// a name's odd bytes) compare by their bytes, which for UTF-8 is the order
// of their code points.

#include <string_view>

// A strict total order: names that differ only in case or in leading zeros
// still come in one fixed order (the one with fewer leading zeros, then the
// smaller bytes, first).
bool NaturalLess(std::string_view left, std::string_view right);
