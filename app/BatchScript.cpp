/*
 * Turns command text into word lists. The reader takes one line at a time from a stream it only
 * borrows, passes it to the splitter and goes on past lines that hold no command, so a caller
 * loops until Next gives false.
 */
#include "app/BatchScript.h"

#include "platform/Error.h"

#include <istream>

std::vector<std::string> SplitBatchWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : text) {
        // Inside quotes the other kind of quote is an ordinary character: "it's" gives it's.
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            // Set at the quote itself, so '' yields an empty word rather than none.
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote)
        throw TError(std::string("Unterminated ") + (quote == '"' ? "double" : "single") + " quote");
    if (inWord)
        words.push_back(word);
    return words;
}

bool TBatchReader::Next(TBatchLine& line)
{
    std::string text;
    while (std::getline(in_, text)) {
        // Counted before any line is skipped, so errors name the line an editor shows.
        ++number_;
        std::vector<std::string> words;
        try {
            words = SplitBatchWords(text);
        } catch (const TError& e) {
            throw TError("Line " + std::to_string(number_) + ": " + e.what());
        }
        // A line starting with '' has an empty first word, on which front() must not be called.
        if (words.empty() || (!words.front().empty() && words.front().front() == '#'))
            continue;
        line.Number = number_;
        line.Words = std::move(words);
        return true;
    }
    return false;
}
