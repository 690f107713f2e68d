#pragma once
// The fast path of the column-text converter: words of a line and their conversion with
// std::from_chars. A word is taken here only when the whole word is a number whose value the
// standard conversion of StringToValue gives as well; every other word (a leading '+' or blank,
// trailing text, a value out of range, underflow, infinity, not a number) is left to StringToValue,
// so values and bad-line reports are the same whichever path a word takes.
#include <Eagle/PhysicalSpace.hpp>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Tornwick::columntext {

// With a blank as delimiter, words are separated by runs of blanks, tabs and carriage returns;
// with another delimiter, by each delimiter, so empty words count (a final carriage return is
// dropped first).
inline bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Calls f(word) for the words of the line in order while f answers true.
template <class F> void forEachWord(std::string_view line, char delimiter, F&& f)
{
    const char* p = line.data();
    const char* end = p + line.size();
    if (delimiter == ' ') {
        for (;;) {
            while (p != end && isBlank(*p))
                ++p;
            if (p == end)
                return;
            const char* w = p;
            while (p != end && !isBlank(*p))
                ++p;
            if (!f(std::string_view(w, std::size_t(p - w))))
                return;
        }
    }
    if (p != end && end[-1] == '\r')
        --end;
    for (;;) {
        const char* w = p;
        while (p != end && *p != delimiter)
            ++p;
        if (!f(std::string_view(w, std::size_t(p - w))) || p == end)
            return;
        ++p;
    }
}

// Stores up to max words of the line into words; answers how many it stored (fewer than max when
// the line has fewer).
inline std::size_t splitWords(std::string_view line, char delimiter, std::string_view* words, std::size_t max)
{
    std::size_t n = 0;
    if (max)
        forEachWord(line, delimiter, [&](std::string_view w) {
            words[n++] = w;
            return n < max;
        });
    return n;
}

// Every word of the line, as StringToValue takes them.
inline void allWords(std::string_view line, char delimiter, std::vector<std::string>& out)
{
    out.clear();
    forEachWord(line, delimiter, [&](std::string_view w) {
        out.emplace_back(w);
        return true;
    });
}

// A floating-point word whose value std::stod (std::stof) gives alike: finite, and neither
// subnormal nor an underflow to zero, which the standard conversion rejects as out of range.
template <class F> bool fastFloating(std::string_view word, F& out) noexcept
{
    const char* const end = word.data() + word.size();
    F v;
    const auto r = std::from_chars(word.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    if (v == 0) {
        for (const char c : word) {
            if (c == 'e' || c == 'E')
                break;
            if (c >= '1' && c <= '9')
                return false;
        }
    } else if (!std::isnormal(v))
        return false;
    out = v;
    return true;
}

template <class I> bool fastInteger(std::string_view word, I& out) noexcept
{
    const char* const end = word.data() + word.size();
    const auto r = std::from_chars(word.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// The low bits of an int (std::stoi) or a long of 32 bits (std::stol): both are 32 bits here.
template <class Small> bool fastLowBits(std::string_view word, Small& out) noexcept
{
    int32_t i;
    if (!fastInteger(word, i))
        return false;
    out = static_cast<Small>(i);
    return true;
}

// The scalar conversions of StringToValue. std::stoul of a word with a minus sign wraps: such a
// word is not taken by from_chars of an unsigned type and goes to StringToValue.
inline bool fastValue(std::string_view w, double& v) noexcept
{
    return fastFloating(w, v);
}
inline bool fastValue(std::string_view w, float& v) noexcept
{
    return fastFloating(w, v);
}
inline bool fastValue(std::string_view w, int& v) noexcept
{
    return fastInteger(w, v);
}
inline bool fastValue(std::string_view w, unsigned int& v) noexcept
{
    return fastInteger(w, v);
}
inline bool fastValue(std::string_view w, unsigned char& v) noexcept
{
    return fastLowBits(w, v);
}
inline bool fastValue(std::string_view w, unsigned short& v) noexcept
{
    return fastLowBits(w, v);
}

// One component of a colour (a long's low 8 bits) or of a point or vector.
inline bool fastComponent(std::string_view w, unsigned char& c) noexcept
{
    return fastLowBits(w, c);
}
inline bool fastComponent(std::string_view w, double& c) noexcept
{
    return fastFloating(w, c);
}

} // namespace Tornwick::columntext
