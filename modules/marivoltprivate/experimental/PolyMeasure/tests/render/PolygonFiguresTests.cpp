// The polygon tool's figures in the plane: area, ear clipping, centroid, corner angles, where the
// angle labels go and the label texts, over the shapes a user measures and the degenerate ones.
#include "PolygonFigures.hpp"

#include <qtarn/GermanNumbers.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Gaugework;
using Eagle::PhysicalSpace::point;

const double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<point> at(const std::vector<PlanePoint>& p, double z)
{
    std::vector<point> out;
    for (const PlanePoint& q : p)
        out.emplace_back(q.x, q.y, z);
    return out;
}

TEST(PolygonFigures, ShapesGiveAreaTrianglesCentroidAndCornerAngles)
{
    struct Case {
        const char* name;
        std::vector<PlanePoint> points;
        double area;
        std::size_t triangles; // 0: the ear clipping fails, or there is nothing to clip
        PlanePoint centroid;
        // The angle at corner i + 1 of corners i, i + 1, i + 2 (cyclic); "-" for none.
        std::vector<std::string> angles;
    };
    const Case cases[] = {
        {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 2, {0.5, 0.5}, {"90.0", "90.0", "90.0", "90.0"}},
        {"unit square clockwise",
         {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
         -1,
         2,
         {0.5, 0.5},
         {"90.0", "90.0", "90.0", "90.0"}},
        {"L",
         {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
         3,
         4,
         {2.5 / 3, 2.5 / 3},
         {"90.0", "90.0", "270.0", "90.0", "90.0", "90.0"}},
        {"crossing quadrilateral", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 0, 0, {0, 0}, {"315.0", "315.0", "45.0", "45.0"}},
        // A corner on a straight edge is a triangle of no area and an angle of 180.
        {"straight corner",
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}},
         2,
         3,
         {1, 0.5},
         {"180.0", "90.0", "90.0", "90.0", "90.0"}},
        // Two clicks on one data point: the corners next to it have no angle.
        {"repeated point",
         {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}},
         1,
         3,
         {0.5, 0.5},
         {"-", "-", "90.0", "90.0", "90.0"}},
        {"a point no number", {{0, 0}, {1, 0}, {NaN, 1}, {0, 1}}, 0, 0, {0, 0}, {"-", "-", "-", "90.0"}},
        {"two points", {{0, 0}, {1, 0}}, 0, 0, {0, 0}, {}},
        {"none", {}, 0, 0, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double area = signedArea(c.points);
        EXPECT_DOUBLE_EQ(area, c.area);
        const double s = area < 0 ? -1 : 1;
        std::vector<FillTriangle> triangles;
        EXPECT_EQ(earClip(c.points, s, triangles), c.triangles > 0);
        ASSERT_EQ(triangles.size(), c.triangles);
        double sum = 0;
        for (const FillTriangle& t : triangles) {
            EXPECT_GE(t.area, 0);
            sum += t.area;
        }
        if (c.triangles) {
            EXPECT_NEAR(sum, std::fabs(area), 1e-12);
        }
        const point centroid = fillCentroid(at(c.points, 7), triangles, area);
        EXPECT_NEAR(centroid[0], c.centroid.x, 1e-12);
        EXPECT_NEAR(centroid[1], c.centroid.y, 1e-12);
        EXPECT_EQ(centroid[2], c.triangles ? 7 : 0);
        const std::size_t n = c.points.size();
        for (std::size_t i = 0; i < c.angles.size(); ++i) {
            SCOPED_TRACE(i + 1);
            double degrees = 0;
            const bool has = cornerAngle(c.points[i], c.points[(i + 1) % n], c.points[(i + 2) % n], s, degrees);
            EXPECT_EQ(has ? angleText(degrees).substr(0, angleText(degrees).size() - 3) : "-", c.angles[i]);
        }
    }
}

TEST(PolygonFigures, AngleLabelsLieOnTheInsideOfTheirCorner)
{
    const double r = std::sqrt(0.5);
    struct Case {
        const char* name;
        PlanePoint b, ba, bc;
        double degrees, s;
        double x, y, rotation, anchor;
    };
    const Case cases[] = {
        // The L's corner (1, 1): opposite to the bisector of its edges, at the distance 0.03.
        {"reflex", {1, 1}, {2, 1}, {1, 2}, 270, 1, 1 - 0.03 * r, 1 - 0.03 * r, 45, 1},
        {"right", {1, 0}, {0, 0}, {1, 1}, 90, 1, 1 - 0.03 * r, 0.03 * r, -45, 1},
        {"right, label to the right", {0, 0}, {0, 1}, {1, 0}, 90, -1, 0.03 * r, 0.03 * r, 45, 0},
        {"straight", {1, 0}, {0, 0}, {2, 0}, 180, 1, 1, 0.03, 90, 0},
        {"straight, clockwise", {1, 0}, {2, 0}, {0, 0}, 180, -1, 1, 0.03, 90, 0},
        // A narrow corner pushes the label out along the bisector, up to 20 times.
        {"narrow", {0, 0}, {1, 0}, {1, 1e-9}, 0, 1, 0.6, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AngleLabelPlace place{};
        ASSERT_TRUE(placeAngleLabel(c.b, c.ba, c.bc, c.degrees, c.s, place));
        EXPECT_NEAR(place.x, c.x, 1e-9);
        EXPECT_NEAR(place.y, c.y, 1e-9);
        EXPECT_NEAR(place.rotation, c.rotation, 1e-6);
        EXPECT_EQ(place.anchor, c.anchor);
    }
    AngleLabelPlace place{};
    EXPECT_FALSE(placeAngleLabel({0, 0}, {0, 0}, {1, 0}, 90, 1, place));
    EXPECT_FALSE(placeAngleLabel({NaN, 0}, {0, 0}, {1, 0}, 90, 1, place));
}

TEST(PolygonFigures, LabelTextsHaveOneDecimalAndTheUnitWhateverTheLocale)
{
    const qtarn::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    EXPECT_EQ(lengthText(12.34, "m"), "12.3m");
    EXPECT_EQ(areaText(150, "m"), "150.0m^2");
    EXPECT_EQ(angleText(90), "90.0deg");
    EXPECT_EQ(positionText(point(1, 2, 3), "m"), "(1.0m, 2.0m, 3.0m)");
    EXPECT_EQ(positionText(point(4512345.26, -0.04, 12), " ft"), "(4512345.3 ft, -0.0 ft, 12.0 ft)");
}

} // namespace
