/*
 * Turns text into a list of closed intervals and writes such a list back. The constructor cuts the
 * text into items, parses each one and passes it to add, which puts the ends in order so that
 * lookup can rely on first <= second. Intervals are neither sorted nor merged, so equality depends
 * on the order of adding.
 */
#include <Hoxel/MultiRange.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>

namespace Eagle {

namespace {

// A whole number text, in the C locale whatever the process's.
bool number(const std::string& text, double& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    // Only blanks may follow the number, so "3x" is refused. fail() is read before skipping
    // blanks, since that step may set failbit at the end of the text.
    return !in.fail() && (in >> std::ws).eof();
}

// The shortest text that reads back as the same number ("0.1", "1e+300", "-0").
void write(std::ostream& out, double value)
{
    // The longest results, such as -1.7976931348623157e+308, take 24 characters, so the buffer
    // suffices.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.write(text, end - text);
}

void write(std::ostream& out, const MultiRange::range_t& r)
{
    write(out, r.first);
    // 0.0 equals -0.0, so without the sign test the interval -0:0 would shrink to "-0".
    if (r.second != r.first || std::signbit(r.second) != std::signbit(r.first)) {
        out << ':';
        write(out, r.second);
    }
}

} // namespace

MultiRange::MultiRange() = default;

MultiRange::MultiRange(const std::string& text)
{
    std::string item;
    auto flush = [this, &item] {
        if (item.empty())
            return;
        // The split is at the first colon; "1:2:3" leaves "2:3" as the upper end, which number
        // refuses.
        const auto colon = item.find(':');
        double lo = 0, hi = 0;
        const bool ok = colon == std::string::npos
                            ? number(item, lo) && ((hi = lo), true)
                            : number(item.substr(0, colon), lo) && number(item.substr(colon + 1), hi);
        // NaN is caught here because add would drop it silently and leave valid_ true.
        if (ok && !std::isnan(lo) && !std::isnan(hi))
            add(range_t(lo, hi));
        else
            valid_ = false;
        item.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
            flush();
        else
            item += c;
    }
    // The last item has no separator after it to trigger the flush.
    flush();
}

bool MultiRange::contains(double value) const noexcept
{
    for (const auto& r : ranges_)
        if (r.first <= value && value <= r.second)
            return true;
    return false;
}

void MultiRange::add(const range_t& range)
{
    if (std::isnan(range.first) || std::isnan(range.second))
        return;
    ranges_.emplace_back(std::min(range.first, range.second), std::max(range.first, range.second));
}

void MultiRange::print() const
{
    print(std::cout);
    std::cout.flush();
}

void MultiRange::print(std::ostream& out) const
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    for (const auto& r : ranges_) {
        write(text, r);
        text << '\n';
    }
    out << text.str();
}

std::string MultiRange::toString() const
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        if (i)
            text << ',';
        write(text, ranges_[i]);
    }
    return text.str();
}

} // namespace Eagle
