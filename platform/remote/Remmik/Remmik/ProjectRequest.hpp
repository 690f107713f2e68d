#pragma once
// A project request of the information program: the query of `GET /project?x0=…&y0=…&x1=…&y1=…&name=…&n=…`
// (docs/remote-control.md). The four coordinates are finite numbers in C notation, `name` is
// percent-encoded UTF-8 ('+' stands for a blank), `n` an optional integer (0 when left out). A
// request is refused with a reason when a parameter is missing, repeated, unknown or unreadable, or
// when the name, trimmed, is empty, "." or "..", longer than `MaxNameBytes` or holds a control
// character: such a name never reaches the program.
#include <qtarn/Export.hpp>

#include <array>
#include <cstddef>
#include <string>

namespace Wizt {

struct QTARN_API ProjectRequest {
    static constexpr std::size_t MaxNameBytes = 200;

    bool accepted = false;
    std::string reason; // why it is refused
    std::array<double, 4> box{};
    std::string name;
    int value = 0;

    static ProjectRequest parse(const std::string& query);
};

// Percent-decoding of one query component ('+' as a blank); false on a '%' without two hex digits.
QTARN_API bool percentDecode(const std::string& encoded, std::string& decoded);

} // namespace Wizt
