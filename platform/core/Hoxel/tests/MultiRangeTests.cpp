/*
 * Covers reading, membership, adding, comparing and printing of number sets. Reading is judged
 * through contains, with values that must be in the set and values that must not. Writing is
 * judged by exact text and by parsing that text again, which has to restore the same bounds.
 */
#include <Hoxel/MultiRange.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using Eagle::MultiRange;

TEST(MultiRange, ReadsValuesAndClosedIntervals)
{
    struct Case {
        const char* text;
        std::vector<double> in, out;
        bool valid;
    };
    // NaN is listed among the excluded values because it fails both bound comparisons.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"0.125:10000.0", {0.125, 1, 10000}, {0.1249, 10000.001, -1, nan}, true},
        {"0:256", {0, 2, 5, 255.5, 256}, {-0.5, 256.5}, true},
        {"", {}, {0, 1}, true},
        {"2, 5;7:9  11", {2, 5, 7, 8.5, 9, 11}, {3, 6, 10, 12}, true},
        {"9:7", {7, 8, 9}, {6, 10}, true}, // ends in either order
        {"1,x,3:y", {1}, {2, 3}, false},   // what cannot be read is left out, and said so
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MultiRange r(c.text);
        EXPECT_EQ(r.valid(), c.valid);
        for (double v : c.in)
            EXPECT_TRUE(r.contains(v)) << v;
        for (double v : c.out)
            EXPECT_FALSE(r.contains(v)) << v;
    }
}

TEST(MultiRange, AddsComparesAndPrintsInOrder)
{
    MultiRange r("3:4");
    // Equal ends make a one-point interval, printed as "10" and not "10:10".
    r.add(std::make_pair(10.0, 10.0));
    r.add(-1.5);
    // The NaN end makes this call add nothing, hence three ranges below.
    r.add(std::make_pair(std::numeric_limits<double>::quiet_NaN(), 1.0));
    ASSERT_EQ(r.ranges().size(), 3u);
    EXPECT_EQ(r.ranges().front().first, 3.0); // the lower bound of the first range
    EXPECT_TRUE(r.contains(10));
    std::ostringstream out;
    r.print(out);
    EXPECT_EQ(out.str(), "3:4\n10\n-1.5\n");
    EXPECT_EQ(r.toString(), "3:4,10,-1.5");
    EXPECT_TRUE(r != MultiRange("3:4"));
    // Blanks after the commas do not matter, but the order of the items does.
    EXPECT_TRUE(MultiRange("3:4, 10, -1.5") == r);
    EXPECT_FALSE(MultiRange("1:2") != MultiRange("1:2"));
}

TEST(MultiRange, TextReadsBackExactly)
{
    struct Case {
        double lo, hi;
        const char* text;
    };
    // The texts are the shortest that identify each double. 123456789012345678 has no exact
    // double; its nearest neighbour is 123456789012345680, which is what gets written.
    const Case cases[] = {
        {0.123456789, 0.123456789, "0.123456789"},
        {0.1 + 0.2, 0.30000000000000004, "0.30000000000000004"},
        {1.0 / 3.0, 2.0 / 3.0, "0.3333333333333333:0.6666666666666666"},
        {-1e300, 1.7976931348623157e308, "-1e+300:1.7976931348623157e+308"},
        {5e-324, 2.2250738585072014e-308, "5e-324:2.2250738585072014e-308"},
        {-0.0, -0.0, "-0"},
        {123456789012345678.0, 123456789012345678.0, "123456789012345680"},
        {0.0, 256.0, "0:256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MultiRange r;
        r.add(std::make_pair(c.lo, c.hi));
        EXPECT_EQ(r.toString(), c.text);
        const MultiRange back(r.toString());
        ASSERT_TRUE(back.valid());
        ASSERT_EQ(back.ranges().size(), 1u);
        EXPECT_EQ(back.ranges()[0], r.ranges()[0]);
        // Equality cannot tell -0.0 from 0.0, so the sign is checked separately.
        EXPECT_EQ(std::signbit(back.ranges()[0].first), std::signbit(c.lo));
    }
}
