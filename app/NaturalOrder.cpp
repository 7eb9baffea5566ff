/*
 * Compares two names in step, one character or one whole run of digits at a time. The first
 * difference in folded letters or in number value decides, then the shorter name, then leading
 * zeros, and last the plain bytes. The two positions advance separately, since equal numbers can
 * have runs of different length.
 */
#include "app/NaturalOrder.h"

#include <cstddef>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

unsigned char Folded(char c)
{
    // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not char is signed.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

std::size_t DigitRunLength(std::string_view text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return end - from;
}

// Negative, zero or positive as the number of digits left is less than,
// equal to or greater than the number of digits right, each without its
// leading zeros.
int CompareNumbers(std::string_view left, std::string_view right)
{
    const auto significant = [](std::string_view digits) {
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    };
    const std::string_view l = significant(left);
    const std::string_view r = significant(right);
    // Without leading zeros the longer number is the greater, and equal lengths compare as text.
    // Nothing is converted to an integer, so a long run cannot overflow. "0" and "00" both become
    // empty and are equal.
    if (l.size() != r.size())
        return l.size() < r.size() ? -1 : 1;
    return l.compare(r);
}

} // namespace

bool NaturalLess(std::string_view left, std::string_view right)
{
    // What decides between names equal in this order, kept for the end.
    int zerosTieBreak = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (IsDigit(left[i]) && IsDigit(right[j])) {
            const std::size_t leftLength = DigitRunLength(left, i);
            const std::size_t rightLength = DigitRunLength(right, j);
            const std::string_view leftDigits = left.substr(i, leftLength);
            const std::string_view rightDigits = right.substr(j, rightLength);
            // "photo9" against "photo10" compares 9 with 10: one digit against two, so the first
            // is less.
            if (const int order = CompareNumbers(leftDigits, rightDigits); order != 0)
                return order < 0;
            // Only the first such difference is kept, and it does not end the comparison: "a01b"
            // comes before "a1c" because b is less than c.
            if (zerosTieBreak == 0 && leftLength != rightLength)
                zerosTieBreak = leftLength < rightLength ? -1 : 1;
            i += leftLength;
            j += rightLength;
            continue;
        }
        const unsigned char l = Folded(left[i]);
        const unsigned char r = Folded(right[j]);
        if (l != r)
            return l < r;
        ++i;
        ++j;
    }
    const bool leftEnded = i == left.size();
    const bool rightEnded = j == right.size();
    // One name is used up and the other is not, so the one that ended comes first: "a" before
    // "a1".
    if (leftEnded != rightEnded)
        return leftEnded;
    if (zerosTieBreak != 0)
        return zerosTieBreak < 0;
    // Reached when the names differ at most in case: "A" comes before "a" by its byte. Equal names
    // give false, as a strict order for sorting requires.
    return left < right;
}
