/*
 * Decides whether a character code fits one key message, and words the refusal when it does not.
 */
#include "app/KeyCode.h"

#include "platform/Error.h"

#include <cstdio>

bool IsKeyCode(std::uint32_t code)
{
    return code <= kLargestKeyCode && (code < 0xD800 || code > 0xDFFF);
}

void CheckKeyCode(std::uint32_t code)
{
    if (IsKeyCode(code))
        return;
    // "U+" with up to eight hexadecimal digits and the NUL takes 11 bytes at most.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    throw TError(std::string("The device has no key for ") + name +
                 ": it takes characters from U+0000 to U+FFFF");
}
