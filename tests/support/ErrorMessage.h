#pragma once
// The message of the TError an action raises, so a test can compare the
// system's text in one line.

#include "platform/Error.h"

#include <functional>
#include <string>

inline std::string Message(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TError& e) {
        return e.what();
    }
    return "(nothing raised)";
}
