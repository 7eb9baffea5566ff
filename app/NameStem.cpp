/*
 * Cuts at the last dot unless it comes first: "a.tar.gz" gives 5, ".profile" 8.
 */
#include "app/NameStem.h"

std::size_t NameStemLength(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}
