// The two-point tool's figures without drawing: distance, distance in the horizon plane and height
// difference with their labels, over the triangles a user measures and the degenerate ones.
#include "MeasureLineFigures.hpp"

#include <qtarn/GermanNumbers.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Gaugework;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

// Each row goes through both steps in turn: measureLineFigures makes the numbers from the points
// and the horizon, and measureLineTexts makes the labels from those computed numbers, not from the
// row's expected ones. A wrong figure can therefore fail the text checks as well.
TEST(MeasureLineFigures, PointsGiveTheTriangleTheFiguresAndTheirLabels)
{
    struct Case {
        const char* name;
        point p0, p1;
        bivector horizon;
        const char* unit;
        bool triangle;
        // The foot is p1 moved along the horizon vector into the plane through p0. For (1, 2, 3)
        // and (4, 6, 15) with the horizon (0, 0, 1) that is (4, 6, 3), which leaves 5 in the
        // plane, 12 in height and 13 between the points.
        point foot;
        // The height carries no sign: going down from z = 15 to z = 3 is expected as 12, not as
        // -12.
        double distance, horizontal, height;
        const char *distanceText, *horizontalText, *heightText;
    };
    // In the tilted case the unit normal is (1, 0, 1) / r2. The vector (2, 0, 0) has the part r2
    // along it, and taking that part away leaves the foot (1, 0, -1), again r2 from the start.
    const double r2 = std::sqrt(2.0), NaN = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"level horizon", point(1, 2, 3), point(4, 6, 15), bivector(0, 0, 1), "m", true, point(4, 6, 3), 13, 5, 12,
         "13.00m", "5.00m", "12.00m"},
        {"end point lower", point(4, 6, 15), point(1, 2, 3), bivector(0, 0, 1), "m", true, point(1, 2, 15), 13, 5, 12,
         "13.00m", "5.00m", "12.00m"},
        {"horizontal", point(0, 0, 7), point(3, 4, 7), bivector(0, 0, 1), "m", true, point(3, 4, 7), 5, 5, 0, "5.00m",
         "5.00m", "0.00m"},
        {"vertical", point(5, 5, 0), point(5, 5, -10), bivector(0, 0, 1), "m", true, point(5, 5, 0), 10, 0, 10,
         "10.00m", "0.00m", "10.00m"},
        // A horizon tilted 45 degrees about y; its length does not matter.
        {"tilted horizon", point(0, 0, 0), point(2, 0, 0), bivector(2, 0, 2), " ft", true, point(1, 0, -1), 2, r2, r2,
         "2.00 ft", "1.41 ft", "1.41 ft"},
        {"rounded", point(0, 0, 0), point(12.344, 0, 1.237), bivector(0, 0, 1), "m", true, point(12.344, 0, 0),
         std::hypot(12.344, 1.237), 12.344, 1.237, "12.41m", "12.34m", "1.24m"},
        {"equal points", point(2, 3, 4), point(2, 3, 4), bivector(0, 0, 1), "m", true, point(2, 3, 4), 0, 0, 0, "0.00m",
         "0.00m", "0.00m"},
        {"Gauss-Krueger magnitudes", point(3501120.5, 5401370.25, 420.75), point(3501123.5, 5401374.25, 432.75),
         bivector(0, 0, 1), "m", true, point(3501123.5, 5401374.25, 420.75), 13, 5, 12, "13.00m", "5.00m", "12.00m"},
        // No triangle: the whole distance lies in the horizon.
        {"zero horizon", point(0, 0, 0), point(3, 4, 12), bivector(0, 0, 0), "m", false, point(3, 4, 12), 13, 13, 0,
         "13.00m", "13.00m", "0.00m"},
        {"a point no number", point(0, 0, 0), point(NaN, 4, 12), bivector(0, 0, 1), "m", false, point(NaN, 4, 12), NaN,
         NaN, NaN, "nanm", "nanm", "nanm"},
    };
    // Numbers never take the host's decimal comma.
    const qtarn::GermanNumbers german;
    // A fatal check, because without a decimal comma in force the label comparisons below would
    // pass without proving anything.
    ASSERT_TRUE(german.active()) << german.missing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeasureLineFigures f = measureLineFigures(c.p0, c.p1, c.horizon);
        EXPECT_EQ(f.triangle, c.triangle);
        for (int k = 0; k < 3; ++k) {
            // NaN is not near anything, itself included, so it needs its own check. The choice is
            // made for each component: for the point (NaN, 4, 12) the foot must still keep 4 and
            // 12.
            if (std::isnan(c.foot[k]))
                EXPECT_TRUE(std::isnan(f.foot[k])) << k;
            else
                EXPECT_NEAR(f.foot[k], c.foot[k], 1e-9) << k;
        }
        const struct {
            const char* what;
            double got, want;
        } figures[] = {{"distance", f.distance, c.distance},
                       {"horizontal", f.horizontalDistance, c.horizontal},
                       {"height", f.heightDifference, c.height}};
        for (const auto& figure : figures) {
            SCOPED_TRACE(figure.what);
            if (std::isnan(figure.want))
                EXPECT_TRUE(std::isnan(figure.got)) << figure.got;
            else
                EXPECT_NEAR(figure.got, figure.want, 1e-9);
        }
        const MeasureLineTexts texts = measureLineTexts(f, c.unit);
        EXPECT_EQ(texts.distance, c.distanceText);
        EXPECT_EQ(texts.horizontalDistance, c.horizontalText);
        EXPECT_EQ(texts.heightDifference, c.heightText);
    }
}

} // namespace
