#pragma once
// The usual escapes for keys that cannot be typed into a command line:
// \r (Enter), \n, \t, \e (Esc), \b (Backspace), \\ and \xNN (any code from
// 00 to FF, two hexadecimal digits).

#include <string>

// text with every escape replaced by its character, written as UTF-8 so that
// the result reads as text again (\xE9 is "é", code 0xE9). Raises TError,
// naming the place, for a backslash that starts no known escape.
std::string ExpandKeyEscapes(const std::string& text);
