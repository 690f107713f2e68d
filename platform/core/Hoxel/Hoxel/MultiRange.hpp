#pragma once
// A set of values and closed intervals of numbers, such as classes "0:256" or distances
// "0.125:10000". Written as items separated by commas, semicolons or blanks, each a value "v" or
// an interval "lo:hi" (both ends included).
#include <qtarn/Export.hpp>

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Eagle {

class QTARN_API MultiRange {
public:
    using range_t = std::pair<double, double>;

    MultiRange();
    // Items that are not numbers are left out; see valid().
    explicit MultiRange(const std::string& text);
    explicit MultiRange(const char* text) : MultiRange(std::string(text ? text : "")) {}

    // Whether every item of the text the set was made from was read.
    bool valid() const noexcept { return valid_; }

    bool contains(double value) const noexcept;
    // Adds the interval between the two numbers (in either order); a NaN end adds nothing.
    void add(const range_t& range);
    void add(double value) { add(range_t(value, value)); }

    bool empty() const noexcept { return ranges_.empty(); }
    // The intervals in the order they were given; a single value is an interval of one point.
    const std::vector<range_t>& ranges() const noexcept { return ranges_; }

    // One line per interval, "lo:hi", or "v" for a single value; nothing for the empty set.
    void print() const; // to standard output
    void print(std::ostream& out) const;
    std::string toString() const; // the items separated by commas

    bool operator==(const MultiRange& other) const noexcept { return ranges_ == other.ranges_; }
    bool operator!=(const MultiRange& other) const noexcept { return !(*this == other); }

private:
    std::vector<range_t> ranges_;
    bool valid_ = true;
};

} // namespace Eagle
