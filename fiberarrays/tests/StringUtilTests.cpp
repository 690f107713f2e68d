/*
 * Checks the splitting of a text into pieces at a set of delimiter characters, up to an optional
 * stop character. One table of cases serves two tests: the first compares pieces and returned
 * count with the expected ones, the second repeats each case with its delimiters doubled and
 * compares the two results. A last test covers output vectors that already hold something.
 */
#include <fiberarrays/StringUtil.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiters;
    // When set, n delimiters before the stop give n + 1 pieces, so three blanks give four empty
    // ones. When not set, empty pieces are dropped.
    bool keepEmpty;
    // Scanning ends at the first such character, and neither it nor the text behind it appears in
    // a piece.
    char stop;
    std::vector<std::string> expected;
};

// The explicit length keeps the part behind the NUL, as a string built from the bare literal would
// end there. It must stay above the table, which copies it during initialisation in order of
// definition.
const std::string withNul("ab cd\0ef gh", 11);

const SplitCase splitCases[] = {
    {"two words, two blanks", "alpha  beta", " ", false, '\0', {"alpha", "beta"}},
    {"two words, two blanks, empty kept", "alpha  beta", " ", true, '\0', {"alpha", "", "beta"}},
    {"empty text", "", " ", false, '\0', {}},
    {"empty text, empty kept", "", " ", true, '\0', {""}},
    {"leading and trailing", "  a b  ", " ", false, '\0', {"a", "b"}},
    {"leading and trailing, empty kept", "  a b  ", " ", true, '\0', {"", "", "a", "b", "", ""}},
    {"only delimiters", "   ", " ", false, '\0', {}},
    {"only delimiters, empty kept", "   ", " ", true, '\0', {"", "", "", ""}},
    {"no delimiter in text", "word", " ", true, '\0', {"word"}},
    {"any of several delimiters", "a,b;c", ",;", false, '\0', {"a", "b", "c"}},
    {"several delimiters adjacent, empty kept", "a,;c", ",;", true, '\0', {"a", "", "c"}},
    {"word then stop character", "word;rest of it", " ", false, ';', {"word"}},
    {"word then stop character, empty kept", "word;rest of it", " ", true, ';', {"word"}},
    {"stop character first", ";x y", " ", false, ';', {}},
    {"stop character first, empty kept", ";x y", " ", true, ';', {""}},
    {"NUL ends the scanned text", withNul, " ", false, '\0', {"ab", "cd"}},
    {"carriage return stays in the last piece", "1 2\r", " ", true, '\0', {"1", "2\r"}},
};

TEST(StringUtilSplit, CasesTable)
{
    for (const SplitCase& c : splitCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces;
        const std::uint64_t n = Kelbo::StringUtil::split(c.text, pieces, c.delimiters, c.keepEmpty, c.stop);
        EXPECT_EQ(pieces, c.expected);
        EXPECT_EQ(n, c.expected.size());
    }
}

// The delimiters form a set: a doubled character must not count as two separators, which would
// show as additional empty pieces where those are kept.
TEST(StringUtilSplit, DelimiterListedTwiceSplitsAsListedOnce)
{
    for (const SplitCase& c : splitCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> once, twice;
        const std::uint64_t n1 = Kelbo::StringUtil::split(c.text, once, c.delimiters, c.keepEmpty, c.stop);
        const std::uint64_t n2 =
            Kelbo::StringUtil::split(c.text, twice, c.delimiters + c.delimiters, c.keepEmpty, c.stop);
        EXPECT_EQ(twice, once);
        EXPECT_EQ(n2, n1);
    }
}

TEST(StringUtilSplit, AppendsWithoutClearingAndCountsOnlyNewPieces)
{
    std::vector<std::string> pieces{"kept"};
    EXPECT_EQ(Kelbo::StringUtil::split("x y", pieces, " ", false, '\0'), 2u);
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "x", "y"}));
    // The return value counts what this call appended, 0 here, although the vector already holds
    // three pieces.
    EXPECT_EQ(Kelbo::StringUtil::split("", pieces, " ", false, '\0'), 0u);
    EXPECT_EQ(pieces.size(), 3u);
}

} // namespace
