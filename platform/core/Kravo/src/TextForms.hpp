#pragma once
// Bracketed lists of numbers, the building block of the value texts of this library.
#include <Driftel/ValueText.hpp>

#include <string>

namespace Wizt {
namespace TextForms {

// "<open>a,b,c<close>"
template <class N> void appendList(std::string& out, const N* v, int n, char open, char close)
{
    out += open;
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        out += ValueText::number(v[i]);
    }
    out += close;
}

inline bool readOne(ValueText::Scanner& s, double& v)
{
    return s.number(v);
}
inline bool readOne(ValueText::Scanner& s, float& v)
{
    return s.number(v);
}
inline bool readOne(ValueText::Scanner& s, long long& v)
{
    return s.integer(v);
}

// Reads "<open>a,b,c<close>" into out only when the whole list reads.
template <class N> bool readList(ValueText::Scanner& s, N* out, int n, char open, char close)
{
    N v[8];
    if (n > 8 || !s.literal(open))
        return false;
    for (int i = 0; i < n; ++i) {
        if (i && !s.literal(','))
            return false;
        if (!readOne(s, v[i]))
            return false;
    }
    if (!s.literal(close))
        return false;
    for (int i = 0; i < n; ++i)
        out[i] = v[i];
    return true;
}

inline bool isNullText(const std::string& text)
{
    return text.empty() || text == "(null)";
}

} // namespace TextForms
} // namespace Wizt
