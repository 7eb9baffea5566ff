#include "app/SafeLine.h"

#include "platform/Utils.h"

std::string SafeLine(const std::string& text)
{
    // The link breaks its longer texts with CR LF.
    std::string line = ReplaceAll(text, "\r\n", " ");
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return line;
}
