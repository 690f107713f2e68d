// The point hashing of hash sets: equal points hash alike, points of one cell within the tolerance
// are one key, and coordinates beyond the 64-bit range or not a number neither overflow nor match.
#include <Ortelo/LidarFunctions.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Eagle::PhysicalSpace::point;
using Marivolt::LidarFunctions::HashStruct;

// The hashing of the height mapping: cells of 1e-9, no shift, tolerance 1e-9.
const HashStruct fine(999999999.9999999, false, 1e-9);

TEST(HashStruct, EqualityWithinCellAndTolerance)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        point a, b;
        bool equal;
    };
    const Case cases[] = {
        {"the same point", point(1, 2, 3), point(1, 2, 3), true},
        {"UTM easting, the same point", point(512345.678, 5412345.678, 0), point(512345.678, 5412345.678, 0), true},
        {"another z", point(1, 2, 0), point(1, 2, 0.5), false},
        {"a metre apart in x", point(1, 2, 0), point(2, 2, 0), false},
        {"a nanometre apart, other cells", point(1e-9 * 10.5, 0, 0), point(1e-9 * 11.5, 0, 0), false},
        {"far beyond the 64-bit range", point(1e300, 0, 0), point(1e300, 0, 0), true},
        {"infinite", point(inf, -inf, 0), point(inf, -inf, 0), true},
        {"minus and plus infinity", point(-inf, 0, 0), point(inf, 0, 0), false},
        {"not a number", point(nan, 0, 0), point(nan, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fine(c.a, c.b), c.equal);
        EXPECT_EQ(fine(c.b, c.a), c.equal);
        if (c.equal)
            EXPECT_EQ(fine(c.a), fine(c.b));
    }
}

TEST(HashStruct, CellsOfTheScaleAndTheHalfCellShift)
{
    // Cells of 1: 0.2 and 0.9 share the cell [0, 1); shifted, the cells are [-0.5, 0.5), [0.5, 1.5).
    const HashStruct plain(1.0, false, 10.0), shifted(1.0, true, 10.0);
    EXPECT_TRUE(plain(point(0.2, 0, 0), point(0.9, 0, 0)));
    EXPECT_FALSE(shifted(point(0.2, 0, 0), point(0.9, 0, 0)));
    EXPECT_TRUE(shifted(point(0.6, 0, 0), point(1.4, 0, 0)));
    EXPECT_FALSE(plain(point(-0.1, 0, 0), point(0.1, 0, 0)));
    // The tolerance narrows a cell: 0.2 and 0.9 differ by 0.7.
    EXPECT_FALSE(HashStruct(1.0, false, 0.5)(point(0.2, 0, 0), point(0.9, 0, 0)));
}

TEST(HashStruct, SetHoldsEachPointOnce)
{
    auto set = Marivolt::LidarFunctions::makePointSet(fine);
    EXPECT_TRUE(set.insert(point(3, 4, 0)).second);
    EXPECT_FALSE(set.insert(point(3, 4, 0)).second);
    EXPECT_TRUE(set.insert(point(3, 4, 1)).second);
    EXPECT_TRUE(set.insert(point(3.000001, 4, 0)).second);
    for (int i = 0; i < 1000; ++i)
        set.insert(point(i * 0.25, 512345.5 + i, 0));
    for (int i = 0; i < 1000; ++i)
        set.insert(point(i * 0.25, 512345.5 + i, 0));
    EXPECT_EQ(set.size(), 1003u);
    EXPECT_EQ(set.count(point(0.25, 512346.5, 0)), 1u);
    EXPECT_EQ(set.count(point(0.25, 512346.5, 1e-6)), 0u);
}

} // namespace
