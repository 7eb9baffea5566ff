// The pieces of a command's text: key escapes, device wildcards and the
// words of a batch line.

#include "app/BatchScript.h"
#include "app/KeyEscapes.h"
#include "app/Wildcard.h"
#include "platform/Error.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(KeyEscapes, ControlCharactersCanBeTyped)
{
    // The pairs hold std::string because the last result is a single NUL character, which a plain
    // C string would show as empty. A doubled backslash here is one typed backslash.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"ok\\r", "ok\r"},
        {"\\e\\b\\t\\n", "\x1B\b\t\n"},
        {"a\\\\b", "a\\b"},
        {"\\x41\\x0d\\x7F", "A\r\x7F"},
        {"\\xe9", "\xC3\xA9"}, // code 0xE9, as "é" sends it
        {"\xC3\xA9", "\xC3\xA9"},
        {"\\x00", std::string(1, '\0')},
    };
    for (const auto& [text, expanded] : cases)
        EXPECT_EQ(ExpandKeyEscapes(text), expanded) << text;
}

TEST(KeyEscapes, UnknownOrCutEscapesAreRefusedWithTheirPlace)
{
    // An escape needs a known letter after the backslash, and \x needs two hexadecimal digits:
    // "\x4" is cut short and "\xG0" has a wrong digit.
    for (const std::string text : {"\\q", "ab\\", "\\x4", "\\xG0", "x\\x"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ExpandKeyEscapes(text), TError);
    }
    try {
        ExpandKeyEscapes("ab\\q");
        FAIL();
    } catch (const TError& e) {
        // Places count from 1 and point at the backslash: in "ab\q" it is the third character.
        EXPECT_NE(std::string(e.what()).find("character 3"), std::string::npos) << e.what();
    }
}

TEST(Wildcard, MatchesWholeNamesByCharacter)
{
    struct TCase {
        const char* pattern;
        std::string name; // owned: one case builds its name
        bool matches;
    };
    const TCase cases[] = {
        {"*", "", true},
        {"*", "a.txt", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "ab-a", false},
        {"A*", "a.txt", false},
        {"a.txt", "a.txt", true},
        {"a*", "a", true},
        {"**?", "x", true},
        {"*x", std::string(60, 'a'), false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
    EXPECT_TRUE(HasWildcard("DIR/*.bin"));
    EXPECT_FALSE(HasWildcard("DIR\\a.bin"));
}

TEST(BatchScript, WordsKeepBackslashesAndQuotesGroupBlanks)
{
    // A backslash is an ordinary character here, so device paths need no quotes or doubling.
    EXPECT_EQ(SplitBatchWords("get \\DIR1\\b.bin out/"),
              (std::vector<std::string>{"get", "\\DIR1\\b.bin", "out/"}));
    // Tabs part words as blanks do, and the carriage return at the end of a line does not become
    // part of the last word.
    EXPECT_EQ(SplitBatchWords("  put 'my file.txt'\t-d \"A B\"\r"),
              (std::vector<std::string>{"put", "my file.txt", "-d", "A B"}));
    // Inside one kind of quote the other is plain text, and an empty pair still makes a word, an
    // empty one.
    EXPECT_EQ(SplitBatchWords("key \"it's\" '\"' ''"), (std::vector<std::string>{"key", "it's", "\"", ""}));
    EXPECT_THROW(SplitBatchWords("ls 'DIR"), TError);
}

TEST(BatchScript, ReaderSkipsBlanksAndCommentsAndCountsLines)
{
    std::istringstream in("# set-up\n\nls\n   \n  # more\nrm a.txt\nput 'x\n");
    TBatchReader reader(in);
    TBatchLine line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.Number, 3);
    EXPECT_EQ(line.Words, std::vector<std::string>{"ls"});
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.Number, 6);
    try {
        static_cast<void>(reader.Next(line));
        FAIL();
    } catch (const TError& e) {
        EXPECT_EQ(std::string(e.what()), "Line 7: Unterminated single quote");
    }
    // The faulty line has been used up, so the next call finds the end of the input and does not
    // raise the same error again.
    EXPECT_FALSE(reader.Next(line));
}

} // namespace
