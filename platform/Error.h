#pragma once
// The one exception type of the whole program: every failure travels as a
// TError whose message is the text the user finally sees.

#include <stdexcept>
#include <string>

class TError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
