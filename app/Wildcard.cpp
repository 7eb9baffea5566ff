#include "app/Wildcard.h"

namespace {

// The length of the UTF-8 character that starts at text[at] (1 for a stray byte).
std::size_t CharLength(const std::string& text, std::size_t at)
{
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end - at;
}

} // namespace

bool HasWildcard(const std::string& pattern)
{
    return pattern.find_first_of("*?") != std::string::npos;
}

bool MatchesWildcard(const std::string& pattern, const std::string& name)
{
    // Greedy with one point to come back to: the last "*" seen takes one
    // more character whenever what follows it fails. Linear in practice,
    // and never exponential.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += CharLength(name, n);
        } else if (p < pattern.size() &&
                   pattern.compare(p, CharLength(pattern, p), name, n, CharLength(name, n)) == 0) {
            const std::size_t length = CharLength(pattern, p);
            p += length;
            n += length;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            starN += CharLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
