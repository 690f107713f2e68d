#pragma once
// Text splitting used by the point-cloud algorithms (the matrix reader, among others).

#include <qtarn/Export.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Scanforge exports its copy to the code linked with it; every other target compiles
// fiberarrays/src/StringUtil.cpp into itself and keeps its copy to itself.
#ifdef QTARN_WITH_SCANFORGE
#define KELBO_STRINGUTIL_API QTARN_API
#else
#define KELBO_STRINGUTIL_API QTARN_LOCAL
#endif

namespace Kelbo {
namespace StringUtil {

/// Appends to `pieces` the parts of `text` before the first `stop` character that are separated by
/// any one of the characters in `delimiters`. With `keepEmpty`, every delimiter ends a piece (also a
/// leading, trailing or repeated one) and the rest after the last delimiter is always appended;
/// without it, empty pieces are left out. `pieces` is appended to, never cleared.
/// Returns the number of pieces appended. A delimiter character listed twice counts once.
KELBO_STRINGUTIL_API std::uint64_t split(const std::string& text, std::vector<std::string>& pieces,
                                         std::string delimiters, bool keepEmpty, char stop);

} // namespace StringUtil
} // namespace Kelbo
