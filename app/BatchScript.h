#pragma once
// A batch of commands for one connection: one command a line, its words
// separated by blanks. Single or double quotes keep a word together with its
// blanks; a backslash is an ordinary character (the device's separator), so a
// quote inside a word is written inside the other kind of quotes. Blank lines
// and lines whose first word begins with "#" are skipped.

#include <iosfwd>
#include <string>
#include <vector>

struct TBatchLine {
    int Number = 0;                 // from 1, as an editor counts
    std::vector<std::string> Words; // never empty
};

class TBatchReader {
public:
    explicit TBatchReader(std::istream& in) : in_(in) { }

    // The next command; false at the end. Raises TError naming the line for
    // an unterminated quote.
    [[nodiscard]] bool Next(TBatchLine& line);

private:
    std::istream& in_;
    int number_ = 0;
};

// The words of one line; raises TError for an unterminated quote.
std::vector<std::string> SplitBatchWords(const std::string& text);
