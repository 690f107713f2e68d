#pragma once
// The word rule of the column-text converter: the words of a line, and when a word is a value.
//
// A word is a value only when the whole word is one number in C notation, read alike in every
// locale, and the value is one of its type:
// - floating point (double, float; points, vectors): decimal digits with an optional point and
//   exponent, an optional sign; finite and within the type's normal range (a value that overflows,
//   underflows or would be subnormal is out of range). "nan", "inf", "1e400", "4468123,456" and
//   "4468123.456x" are no values; nor are hexadecimal numbers.
// - integers: decimal digits with an optional sign, within 32 bits; then "uint8" and the colour
//   components keep the low 8 bits and "uint16" the low 16 bits, and "uint32" takes a minus sign as
//   the wrap of its magnitude ("-1" is 4294967295), as the standard conversions of the files'
//   writers do.
// A '+' may stand before the number. With a delimiter other than a blank, blanks and tabs around a
// word are not part of it.
#include <Hoxel/PhysicalSpace.hpp>
#include <qtarn/Export.hpp>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Tornwick::columntext {

// Lines end at CR, LF or CR LF, so a line holds neither. With a blank as delimiter, words are
// separated by runs of blanks and tabs; with another delimiter, by each delimiter, so empty words
// count.
inline bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// Calls f(word) for the words of the line in order while f answers true.
template <class F> void forEachWord(std::string_view line, char delimiter, F&& f)
{
    const char* p = line.data();
    const char* const end = p + line.size();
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

// The number that starts at begin, read within [begin, end): each answers where it ended, or null
// when there is none there or its value is no value of the type. A word is a value when its number
// ends where the word ends.

// An optional '+' before the number; null for a sign after it.
inline const char* afterPlus(const char* begin, const char* end) noexcept
{
    if (begin == end || *begin != '+')
        return begin;
    ++begin;
    return begin != end && (*begin == '-' || *begin == '+') ? nullptr : begin;
}

template <class F> const char* parseFloating(const char* begin, const char* end, F& out) noexcept
{
    begin = afterPlus(begin, end);
    if (!begin)
        return nullptr;
    F v;
    const auto r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return nullptr;
    if (v == 0) {
        // Zero only when every digit before the exponent is: otherwise an underflow.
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
    begin = afterPlus(begin, end);
    if (!begin)
        return nullptr;
    const auto r = std::from_chars(begin, end, out);
    return r.ec == std::errc() ? r.ptr : nullptr;
}

// The low bits of a 32-bit integer.
template <class Small> const char* parseLowBits(const char* begin, const char* end, Small& out) noexcept
{
    int32_t i;
    const char* stop = parseInteger(begin, end, i);
    if (stop)
        out = static_cast<Small>(i);
    return stop;
}

// Unsigned 32 bits; a minus sign wraps the magnitude.
inline const char* parseUnsigned(const char* begin, const char* end, unsigned int& out) noexcept
{
    const bool minus = begin != end && *begin == '-';
    uint32_t magnitude;
    const char* stop = parseInteger(begin + minus, end, magnitude);
    if (!stop || (minus && begin + 1 != end && begin[1] == '+'))
        return nullptr;
    out = minus ? 0u - magnitude : magnitude;
    return stop;
}

// The value types of the columns, and the components of the multi-component ones.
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
    return parseUnsigned(b, e, v);
}
inline const char* parseValue(const char* b, const char* e, unsigned char& v) noexcept
{
    return parseLowBits(b, e, v);
}
inline const char* parseValue(const char* b, const char* e, unsigned short& v) noexcept
{
    return parseLowBits(b, e, v);
}

// A whole word as a value (or a component: unsigned char for a colour, double for a point or
// vector); blanks and tabs around it are dropped. False for anything else.
template <class T> bool wordValue(std::string_view word, T& v) noexcept
{
    const char* b = word.data();
    const char* e = b + word.size();
    while (b != e && isBlank(*b))
        ++b;
    while (e != b && isBlank(e[-1]))
        --e;
    return b != e && parseValue(b, e, v) == e;
}

// Reports a line a column could not read: "Bad line at: " on standard output, then a console line
// "-->" + word for each word of the line. Costs one copy of the longest word, whatever the line.
QTARN_API void showBadLine(std::string_view line, char delimiter);

} // namespace Tornwick::columntext
