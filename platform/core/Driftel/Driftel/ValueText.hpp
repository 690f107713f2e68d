#pragma once
// Number texts of the values, independent of the process locale: what the view scripts write
// ("4.9999994988780827e-007", "0.10000000000000001", "45") is read back exactly.
#include <qtarn/Export.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace Wizt {
namespace ValueText {

// Seventeen significant digits: every double reads back to itself.
QTARN_API std::string number(double v);
// The shortest text that reads back to the same float.
QTARN_API std::string number(float v);
QTARN_API std::string number(long long v);

// Reads a value text token by token. Blanks between tokens are skipped; a failed read leaves the
// position where it was.
class QTARN_API Scanner {
public:
    explicit Scanner(std::string_view text) noexcept : text_(text) {}

    bool number(double& out);
    bool number(float& out);
    bool integer(long long& out);
    bool literal(char c);
    // Whether c comes next; nothing is consumed but blanks.
    bool peek(char c);
    bool atEnd();
    std::string_view rest() const noexcept { return text_.substr(pos_); }

private:
    void skipBlanks() noexcept;
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads exactly one number and nothing else (blanks around it allowed).
QTARN_API bool readNumber(std::string_view text, double& out);
QTARN_API bool readInteger(std::string_view text, long long& out);

} // namespace ValueText
} // namespace Wizt
