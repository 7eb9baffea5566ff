#pragma once
// The part of a file name that a rename selects first, as file managers do:
// the name without its extension, so typing replaces the name and keeps the
// kind. A name without a dot, and a dot-file such as ".profile", have no
// extension.

#include <cstddef>
#include <string_view>

// The length of name's stem in bytes: up to its last dot, or the whole name.
std::size_t NameStemLength(std::string_view name);
