/*
 * Cuts the text into pieces in one left-to-right pass, testing each character against a table of
 * delimiters.
 */
#include <fiberarrays/StringUtil.hpp>

#include <bitset>
#include <climits>

namespace Kelbo {
namespace StringUtil {

std::uint64_t split(const std::string& text, std::vector<std::string>& pieces, std::string delimiters, bool keepEmpty,
                    char stop)
{
    // A set, so that a character named twice in `delimiters` still ends only one piece.
    std::bitset<UCHAR_MAX + 1> isDelimiter;
    // The cast keeps characters above 127 from becoming negative, out-of-range positions where
    // char is signed.
    for (char d : delimiters)
        isDelimiter.set(static_cast<unsigned char>(d));

    std::size_t end = text.find(stop);
    if (end == std::string::npos)
        end = text.size();

    std::uint64_t count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (!isDelimiter.test(static_cast<unsigned char>(text[i])))
            continue;
        if (keepEmpty || start < i) {
            pieces.emplace_back(text, start, i - start);
            ++count;
        }
        start = i + 1;
    }
    // The rest has no delimiter behind it, so the loop cannot append it: "a,,b" at commas gives 3
    // pieces with keepEmpty, 2 without.
    if (keepEmpty || start < end) {
        pieces.emplace_back(text, start, end - start);
        ++count;
    }
    return count;
}

} // namespace StringUtil
} // namespace Kelbo
