/*
 * Converts ranges as "min:max" and times as "time[min,max]@step". Only these numbers pass through
 * the text; reading leaves a time's other members, such as loop and running, alone. Targets are
 * assigned after the last check.
 */
#include <Kravo/VTime.hpp>
#include <Driftel/ValueText.hpp>

#include "TextForms.hpp"

namespace Wizt {

VTime::VTime() : VTime(0.0) {}
VTime::VTime(double t) : time(t), range(0.0, 1.0), step(0.1), loop(false), running(false) {}
VTime::~VTime() = default;

std::string VValueTrait<Range>::Text(const Range& v)
{
    return ValueText::number(v.min) + ':' + ValueText::number(v.max);
}

bool VValueTrait<Range>::setValueFromText(Range& v, const std::string& text)
{
    ValueText::Scanner s(text);
    double lo = 0, hi = 0;
    if (!s.number(lo) || !s.literal(':') || !s.number(hi) || !s.atEnd())
        return false;
    v.min = lo;
    v.max = hi;
    return true;
}

std::string VValueTrait<VTime>::Text(const VTime& v)
{
    std::string out = ValueText::number(v.time);
    const double r[2] = {v.range.min, v.range.max};
    TextForms::appendList(out, r, 2, '[', ']');
    out += '@';
    out += ValueText::number(v.step);
    return out;
}

bool VValueTrait<VTime>::setValueFromText(VTime& v, const std::string& text)
{
    ValueText::Scanner s(text);
    double t = 0, r[2] = {v.range.min, v.range.max}, step = v.step;
    if (!s.number(t))
        return false;
    // Only peeks, since readList consumes the bracket itself.
    if (s.peek('[') && !TextForms::readList(s, r, 2, '[', ']'))
        return false;
    if (s.literal('@') && !s.number(step))
        return false;
    if (!s.atEnd())
        return false;
    v.time = t;
    v.range.min = r[0];
    v.range.max = r[1];
    v.step = step;
    return true;
}

} // namespace Wizt
