/*
 * Joins cause and hint, adding a full stop only when the cause lacks closing punctuation.
 */
#include "app/FailureText.h"

#include <cctype>

std::string OneText(const TFailureText& text)
{
    if (text.Hint.empty())
        return text.Cause;
    std::string hint = text.Hint;
    // toupper needs a non-negative value, hence the inner cast.
    hint[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(hint[0])));
    const bool closed =
        !text.Cause.empty() && std::string(".?!").find(text.Cause.back()) != std::string::npos;
    return text.Cause + (closed ? " " : ". ") + hint;
}
