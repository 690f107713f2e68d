// Plane fits over point lists and index lists, and distances from the planes. The data are dyadic
// and their determinants powers of two, so every sum, product and quotient is exact and planes are
// compared for equality.
#include <fiberarrays/ArrayRef.hpp>
#include <Scanforge/PlanarRegression.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;
using Points = std::vector<point>;

// Start value for results. It equals none of the expected planes, so finding it afterwards proves
// that a refused fit wrote nothing.
const vector untouched(7, 7, 7);

// On z = 2x + 3y + 1.
const Points square = {point(0, 0, 1), point(1, 0, 3), point(0, 1, 4), point(1, 1, 6)};

// Eight points on z = 2x + 3y + 1 (determinant 256) and two far below it, the lowest last.
Points tenWithTwoLow()
{
    Points points;
    const int xy[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {3, 1}};
    for (int k = 0; k < 8; ++k)
        points.emplace_back(xy[k][0], xy[k][1], 2.0 * xy[k][0] + 3.0 * xy[k][1] + 1);
    // The point at height -40 goes into the middle, so a fit that drops the lowest points must
    // find them by height and not by place. The on-plane points then sit at indices 0 to 2 and 4
    // to 8.
    points.insert(points.begin() + 3, point(0.5, 1.5, -40));
    // Being both the lowest and the last, this point at index 9 can be removed with pop_back to
    // get the list without its lowest point.
    points.push_back(point(2.5, 0.5, -100));
    return points;
}

// Exact comparison is intended, as the data leave no rounding. A coefficient that is not a number
// equals nothing, itself included.
bool same(const vector& a, const vector& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

::testing::AssertionResult planeIs(const vector& plane, const vector& expected)
{
    if (same(plane, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "plane (" << plane[0] << ", " << plane[1] << ", " << plane[2]
                                         << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2]
                                         << ")";
}

Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> positionsOf(const Points& points)
{
    Fiber::ArrayRef<point, 1> a(Fiber::MultiIndex<1>(points.size()));
    // Copies the points into the array, so the result does not depend on the list staying alive.
    a.elements() = points;
    return a.getArray();
}

TEST(PlaneFit, PointListsWithAndWithoutTheLowestPoints)
{
    const Points ten = tenWithTwoLow();
    Points tenWithoutLowest = ten;
    tenWithoutLowest.pop_back();

    struct Case {
        const char* what;
        Points points;
        vector reference;
        unsigned int quantile;
        bool fits;
        vector plane; // expected; untouched when the fit fails
    };
    // The third coefficient is the plane's height at the reference: 2 + 3 + 1 = 6 about (1, 1) and
    // 2 + 6 + 1 = 9 about (1, 2), while the slopes stay 2 and 3. Twenty percent of ten drops two
    // points. At least three must remain, so a quantile of 99 or more fails, as does -5, which
    // becomes 4294967291 when unsigned.
    const Case cases[] = {
        {"four points about the origin", square, vector(0, 0, 0), 0, true, vector(2, 3, 1)},
        {"four points about (1, 1, 0)", square, vector(1, 1, 0), 0, true, vector(2, 3, 6)},
        {"quantile 20 of ten drops exactly the two low points", ten, vector(0, 0, 0), 20, true, vector(2, 3, 1)},
        {"quantile 20 about another reference", ten, vector(1, 2, 0), 20, true, vector(2, 3, 9)},
        {"three points, quantile 0",
         {point(0, 0, 1), point(1, 0, 3), point(0, 1, 4)},
         vector(0, 0, 0),
         0,
         true,
         vector(2, 3, 1)},
        {"three points, any positive quantile drops one",
         {point(0, 0, 1), point(1, 0, 3), point(0, 1, 4)},
         vector(0, 0, 0),
         10,
         false,
         untouched},
        {"two points", {point(0, 0, 1), point(1, 0, 3)}, vector(0, 0, 0), 0, false, untouched},
        {"no point", {}, vector(0, 0, 0), 0, false, untouched},
        {"quantile 99 of ten leaves one", ten, vector(0, 0, 0), 99, false, untouched},
        {"quantile 100 leaves none", ten, vector(0, 0, 0), 100, false, untouched},
        {"quantile 150 is more than there are", ten, vector(0, 0, 0), 150, false, untouched},
        {"a negative box quantile arrives huge", ten, vector(0, 0, 0), unsigned(-5), false, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, or a refused fit would show the plane of the case before it.
        vector plane = untouched;
        EXPECT_EQ(Scanforge::planarRegression(c.reference, c.points, plane, c.quantile), c.fits);
        EXPECT_TRUE(planeIs(plane, c.plane));
    }

    // Quantile 5 of ten is half a point: one point, the lowest, is dropped.
    vector dropOne = untouched, withoutLowest = untouched;
    EXPECT_TRUE(Scanforge::planarRegression(vector(0, 0, 0), ten, dropOne, 5));
    EXPECT_TRUE(Scanforge::planarRegression(vector(0, 0, 0), tenWithoutLowest, withoutLowest, 0));
    // Both fits use the same nine points, and their sums are exact, so the planes agree to the
    // last bit in whatever order the points are added.
    EXPECT_TRUE(planeIs(dropOne, withoutLowest));
    // The point at -40 is still in and pulls the plane off the other eight, which shows that no
    // second point was dropped.
    EXPECT_FALSE(same(dropOne, vector(2, 3, 1)));
}

TEST(PlaneFit, TheCallersListStaysAsItWas)
{
    const Points ten = tenWithTwoLow();
    Points mine = ten;
    vector plane;
    // A positive quantile is needed here, since only then does the fit have to pick out points by
    // height and might disturb the order of the list.
    EXPECT_TRUE(Scanforge::planarRegression(vector(0, 0, 0), mine, plane, 20));
    // Stops the test on a mismatch, because the loop below indexes both lists up to the size of
    // the first.
    ASSERT_EQ(mine.size(), ten.size());
    for (std::size_t k = 0; k < ten.size(); ++k)
        EXPECT_TRUE(same(vector(mine[k]), vector(ten[k]))) << k;
}

// Points on one line in x and y have no plane, nor have points with a coordinate that is not a
// number; the fit still answers, with coefficients the callers test.
TEST(PlaneFit, PointsWithoutAPlaneAnswerTrueWithCoefficientsThatAreNotFinite)
{
    const double nan = std::nan("");
    struct Case {
        const char* what;
        Points points;
        unsigned int quantile;
    };
    // Points on one line or at one place make the determinant exactly 0, and dividing by it gives
    // infinity or NaN. Ten percent of six drops one point, so one of the two NaN heights remains
    // and spoils the sums. A single NaN in x does the same.
    const Case cases[] = {
        {"on one line", {point(0, 0, 0), point(1, 1, 1), point(2, 2, 5)}, 0},
        {"at one place", {point(1, 1, 0), point(1, 1, 2), point(1, 1, 3)}, 0},
        {"two heights that are not a number, one dropped at most",
         {point(0, 0, 1), point(1, 0, nan), point(0, 1, 4), point(1, 1, 6), point(2, 1, nan), point(1, 2, 9)},
         10},
        {"an x that is not a number", {point(0, 0, 1), point(nan, 0, 3), point(0, 1, 4), point(1, 1, 6)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vector plane = untouched;
        EXPECT_TRUE(Scanforge::planarRegression(vector(0, 0, 0), c.points, plane, c.quantile));
        // One coefficient that is not finite is enough, so a caller has to test all three and
        // cannot rely on the answer true.
        EXPECT_FALSE(std::isfinite(plane[0]) && std::isfinite(plane[1]) && std::isfinite(plane[2]));
    }
}

TEST(PlaneFit, IndexListsOf32And64Bits)
{
    Points points = tenWithTwoLow();
    const auto positions = positionsOf(points);
    // The eight points on the plane, in another order, skipping the low ones at 3 and 9.
    const std::vector<unsigned int> on = {8, 0, 1, 2, 4, 5, 6, 7};
    std::vector<unsigned long long> on64;
    for (unsigned int i : on)
        on64.push_back(i);
    // Index 2 becomes 4294967298, far past the ten points, and must still be read as 2.
    on64[3] |= 1ull << 32; // only the low 32 bits count
    on64[5] |= 0xffffffffull << 32;

    vector plane = untouched;
    // The index form takes no quantile; the two low points stay out only because their indices are
    // not listed.
    EXPECT_TRUE(Scanforge::planarRegression(vector(0, 0, 0), on, *positions, plane));
    EXPECT_TRUE(planeIs(plane, vector(2, 3, 1)));
    plane = untouched;
    EXPECT_TRUE(Scanforge::planarRegression(vector(1, 1, 0), on64, *positions, plane));
    EXPECT_TRUE(planeIs(plane, vector(2, 3, 6)));

    // With all ten, the index form takes every point, as the list form does at quantile 0.
    std::vector<unsigned int> all;
    for (unsigned int i = 0; i < points.size(); ++i)
        all.push_back(i);
    vector fromIndices = untouched, fromList = untouched;
    EXPECT_TRUE(Scanforge::planarRegression(vector(0, 0, 0), all, *positions, fromIndices));
    EXPECT_TRUE(Scanforge::planarRegression(vector(0, 0, 0), points, fromList, 0));
    EXPECT_TRUE(planeIs(fromIndices, fromList));

    struct Case {
        const char* what;
        std::vector<unsigned long long> indices;
    };
    // With ten points, 10 is the first index out of reach. The last case has 12 in its low 32
    // bits, so cutting off the high bits does not bring it into range, and one bad index refuses
    // the whole fit even beside three good ones.
    const Case refused[] = {
        {"two indices", {0, 1}},
        {"no index", {}},
        {"an index past the points", {0, 1, 2, 10}},
        {"an index whose low bits lie past the points", {0, 1, 2, (1ull << 32) | 12}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned int> narrow;
        // Narrowing keeps the low 32 bits, so both index widths see the same numbers and must
        // refuse alike.
        for (unsigned long long i : c.indices)
            narrow.push_back(unsigned(i));
        plane = untouched;
        EXPECT_FALSE(Scanforge::planarRegression(vector(0, 0, 0), c.indices, *positions, plane));
        EXPECT_FALSE(Scanforge::planarRegression(vector(0, 0, 0), narrow, *positions, plane));
        EXPECT_TRUE(planeIs(plane, untouched));
    }
}

TEST(PlaneFit, SignedDistanceIsPerpendicularAndPositiveAbove)
{
    // The plane z = 2x + 3y + 1 has the normal (2, 3, -1) of length sqrt(4 + 9 + 1). A point one
    // unit above it in z is therefore only 1 / sqrt(14), about 0.267, away from it.
    const double unit = 1 / std::sqrt(14.0);
    struct Case {
        const char* what;
        point p;
        vector reference;
        double distance;
    };
    // In the last case the plane passes 1 above the reference (1, 1, -1), at height 0. The point
    // sits at the reference itself, so it is one unit below in z and the distance is negative.
    const Case cases[] = {
        {"above", point(0, 0, 2), vector(0, 0, 0), unit},
        {"below", point(0, 0, 0), vector(0, 0, 0), -unit},
        {"on the plane", point(1, 1, 6), vector(0, 0, 0), 0},
        {"about another reference", point(1, 1, -1), vector(1, 1, -1), -unit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The square root and the division round, so these distances get a small tolerance, unlike
        // the planes.
        EXPECT_NEAR(Scanforge::computeDistanceOfPointFromPlane(vector(2, 3, 1), c.p, c.reference), c.distance, 1e-15);
    }
    // About the point itself the distance is -c / sqrt(a^2 + b^2 + 1).
    EXPECT_EQ(Scanforge::computeDistanceOfPointFromPlane(vector(0, 0, -0.5), point(3, 4, 5), vector(3, 4, 5)), 0.5);
}

TEST(PlaneFit, PointsSortByHeightAlone)
{
    EXPECT_TRUE(Scanforge::sortPoint(point(9, 9, 1), point(0, 0, 2)));
    EXPECT_FALSE(Scanforge::sortPoint(point(0, 0, 2), point(9, 9, 1)));
    // Equal heights must answer false in either order, because a sort needs a strict ordering.
    EXPECT_FALSE(Scanforge::sortPoint(point(0, 0, 2), point(1, 1, 2)));
}

} // namespace
