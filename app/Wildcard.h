#pragma once
// Wildcards in device paths, matched against a listing on this side (the
// device knows none): "*" stands for any run of characters, "?" for one.
// Characters are UTF-8 ones, and case counts, as in the device's names.

#include <string>

bool HasWildcard(const std::string& pattern);

// True when the whole of name matches pattern.
bool MatchesWildcard(const std::string& pattern, const std::string& name);
