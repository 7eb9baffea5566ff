#pragma once
// A failure as the user reads it: its cause, and a hint at what to do about
// it where one helps. The command line prints them as two lines; a window
// shows them as one text.

#include <string>

struct TFailureText {
    std::string Cause;
    std::string Hint; // empty: none
};

// The cause and the hint as one text: "Cause. Hint" with the hint's first
// letter in upper case.
std::string OneText(const TFailureText& text);
