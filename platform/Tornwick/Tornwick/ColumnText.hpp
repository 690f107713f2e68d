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

// Every word of the line, as StringToValue takes them.
inline void allWords(std::string_view line, char delimiter, std::vector<std::string>& out)
{
    out.clear();
    forEachWord(line, delimiter, [&](std::string_view w) {
        out.emplace_back(w);
        return true;
    });
}

// The conversions of the fast path: each converts the number at the start of [begin, end) and
// answers where it stopped, or null when from_chars takes nothing there or the value is one the
// standard conversion gives otherwise. A word is taken when its number is the whole word.

// A floating-point number whose value std::stod (std::stof) gives alike: finite, and neither
// subnormal nor an underflow to zero, which the standard conversion rejects as out of range.
template <class F> const char* parseFloating(const char* begin, const char* end, F& out) noexcept
{
    F v;
    const auto r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return nullptr;
    if (v == 0) {
        for (const char* p = begin; p != r.ptr && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '1' && *p <= '9')
                return nullptr;
    } else if (!std::isnormal(v))
        return nullptr;
    out = v;
    return r.ptr;
}

template <class I> const char* parseInteger(const char* begin, const char* end, I& out) noexcept
{
    const auto r = std::from_chars(begin, end, out);
    return r.ec == std::errc() ? r.ptr : nullptr;
}

// The low bits of an int (std::stoi) or a long of 32 bits (std::stol): both are 32 bits here.
template <class Small> const char* parseLowBits(const char* begin, const char* end, Small& out) noexcept
{
    int32_t i;
    const char* stop = parseInteger(begin, end, i);
    if (stop)
        out = static_cast<Small>(i);
    return stop;
}

// The scalar conversions of StringToValue. std::stoul of a word with a minus sign wraps: such a
// word is not taken by from_chars of an unsigned type and goes to StringToValue.
inline const char* parseValue(const char* b, const char* e, double& v) noexcept
{
    return parseFloating(b, e, v);
}
inline const char* parseValue(const char* b, const char* e, float& v) noexcept
{
    return parseFloating(b, e, v);
}
inline const char* parseValue(const char* b, const char* e, int& v) noexcept
{
    return parseInteger(b, e, v);
}
inline const char* parseValue(const char* b, const char* e, unsigned int& v) noexcept
{
    return parseInteger(b, e, v);
}
inline const char* parseValue(const char* b, const char* e, unsigned char& v) noexcept
{
    return parseLowBits(b, e, v);
}
inline const char* parseValue(const char* b, const char* e, unsigned short& v) noexcept
{
    return parseLowBits(b, e, v);
}

// One component of a colour (a long's low 8 bits) or of a point or vector.
inline const char* parseComponent(const char* b, const char* e, unsigned char& c) noexcept
{
    return parseLowBits(b, e, c);
}
inline const char* parseComponent(const char* b, const char* e, double& c) noexcept
{
    return parseFloating(b, e, c);
}

// A whole word as a value or a component.
template <class T> bool fastValue(std::string_view word, T& v) noexcept
{
    const char* const end = word.data() + word.size();
    return parseValue(word.data(), end, v) == end && !word.empty();
}
template <class T> bool fastComponent(std::string_view word, T& c) noexcept
{
    const char* const end = word.data() + word.size();
    return parseComponent(word.data(), end, c) == end && !word.empty();
}

} // namespace Tornwick::columntext
