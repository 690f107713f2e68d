/*
 * Converts numbers to text and back with to_chars and from_chars, which do not depend on the
 * locale. A Scanner walks a text, skips blanks before each item and moves on only past what it has
 * matched. readNumber and readInteger accept a text only if the number is all it holds. The traits
 * for double, int and string build on these and leave the target unchanged when they refuse a
 * text.
 */
#include <Driftel/VValueTrait.hpp>
#include <Driftel/ValueText.hpp>

#include <charconv>
#include <limits>
#include <system_error>

namespace Wizt {
namespace ValueText {

std::string number(double v)
{
    char buf[64];
    // 17 significant digits bring every finite double back exactly, at the price of longer texts:
    // 0.1 is written as 0.10000000000000001.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
}

std::string number(float v)
{
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same float, so
    // 0.1f gives 0.1.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string number(long long v)
{
    // The longest result is the smallest long long with 20 characters, which fits easily.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {
bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads one number at pos. Only success changes pos and out, so the caller can try something else
// at the same place.
template <class N> bool scan(std::string_view text, std::size_t& pos, N& out)
{
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    // A sign of its own is allowed in front of the number; from_chars only takes '-'.
    if (first != last && *first == '+') {
        ++first;
        // Without this check "+-5" would be read as -5, since from_chars takes the minus itself.
        if (first != last && *first == '-')
            return false;
    }
    N v{};
    auto r = std::from_chars(first, last, v);
    // A number that is out of range for N is refused here too and not clamped.
    if (r.ec != std::errc() || r.ptr == first)
        return false;
    out = v;
    pos = std::size_t(r.ptr - text.data());
    return true;
}
} // namespace

void Scanner::skipBlanks() noexcept
{
    while (pos_ < text_.size() && isBlank(text_[pos_]))
        ++pos_;
}

bool Scanner::number(double& out)
{
    skipBlanks();
    return scan(text_, pos_, out);
}

bool Scanner::number(float& out)
{
    skipBlanks();
    return scan(text_, pos_, out);
}

bool Scanner::integer(long long& out)
{
    skipBlanks();
    return scan(text_, pos_, out);
}

bool Scanner::literal(char c)
{
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

bool Scanner::peek(char c)
{
    // Blanks are consumed even when the answer is false, but the character looked for never is.
    skipBlanks();
    return pos_ < text_.size() && text_[pos_] == c;
}

bool Scanner::atEnd()
{
    skipBlanks();
    return pos_ == text_.size();
}

bool readNumber(std::string_view text, double& out)
{
    Scanner s(text);
    double v = 0;
    // " 12 " is accepted and "12 x" is refused. In readInteger, "3.5" fails the same way, as the
    // scan stops at the point.
    if (!s.number(v) || !s.atEnd())
        return false;
    out = v;
    return true;
}

bool readInteger(std::string_view text, long long& out)
{
    Scanner s(text);
    long long v = 0;
    if (!s.integer(v) || !s.atEnd())
        return false;
    out = v;
    return true;
}

} // namespace ValueText

std::string VValueTrait<double>::Text(const double& v)
{
    return ValueText::number(v);
}

bool VValueTrait<double>::setValueFromText(double& v, const std::string& text)
{
    return ValueText::readNumber(text, v);
}

std::string VValueTrait<int>::Text(const int& v)
{
    return ValueText::number(static_cast<long long>(v));
}

bool VValueTrait<int>::setValueFromText(int& v, const std::string& text)
{
    long long n = 0;
    // The text is read as long long first, so 3000000000 is parsed properly and then refused where
    // int has 32 bits.
    if (!ValueText::readInteger(text, n) || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return false;
    v = int(n);
    return true;
}

std::string VValueTrait<std::string>::Text(const std::string& v)
{
    return v;
}

bool VValueTrait<std::string>::setValueFromText(std::string& v, const std::string& text)
{
    v = text;
    return true;
}

} // namespace Wizt
