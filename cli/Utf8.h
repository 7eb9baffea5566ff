#pragma once
// UTF-8 text taken apart into its characters.

#include <cstdint>
#include <string>
#include <vector>

// The code points of text; raises TError on a malformed sequence (an
// overlong form, a surrogate, a value above U+10FFFF or a cut-off sequence).
std::vector<std::uint32_t> DecodeUtf8(const std::string& text);
