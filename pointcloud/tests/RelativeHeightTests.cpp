// Relative heights and belows over square windows: the values, the window's edges, the failures that
// write nothing, and the same answers at one and at four threads.
#include <Scanforge/RelativeHeights.hpp>

#include "ScanforgeTestSupport.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Fiber;
using Eagle::BoundingBox;
using Eagle::PhysicalSpace::point;
using BoxRef = Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using ScanforgeTest::ConsoleCapture;
using ScanforgeTest::valuesOf;

template <class T> auto array(std::vector<T> const& values)
{
    return ScanforgeTest::memArray(values);
}

BoxRef boxOf(std::vector<point> const& points)
{
    BoxRef box(new BoundingBox);
    for (point const& p : points)
        if (p[0] == p[0] && p[1] == p[1] && p[2] == p[2])
            box->include(p);
    return box;
}

struct Answers {
    std::vector<float> heights;
    std::vector<unsigned char> belows;
};

// Both measures at one and at four threads; the two runs must agree.
Answers measure(std::vector<point> const& points, double radius, BoxRef const& box)
{
    Answers first;
    const auto positions = array(points);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        auto heights = array(std::vector<float>(points.size(), -1.f));
        auto belows = array(std::vector<unsigned char>(points.size(), 77));
        RelativeHeightBox heightBox;
        heightBox.radius = radius;
        RelativeBelowsBox belowsBox;
        belowsBox.radius = radius;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(heightBox.compute(*heights, *positions, box));
        EXPECT_TRUE(belowsBox.compute(*belows, *positions, box));
        testing::internal::GetCapturedStdout();
        const Answers now{valuesOf(*heights), valuesOf(*belows)};
        if (threads == 1) {
            first = now;
        } else {
            EXPECT_EQ(now.heights, first.heights);
            EXPECT_EQ(now.belows, first.belows);
        }
    }
    return first;
}

TEST(RelativeHeights, WindowsAroundEachPoint)
{
    struct Case {
        const char* name;
        std::vector<point> points;
        double radius;
        std::vector<float> heights;
        std::vector<unsigned char> belows;
    };
    const Case cases[] = {
        {"three points", {point(0, 0, 1), point(0.5, 0, 3), point(5, 5, 0)}, 1.0, {0, 2, 0}, {0, 127, 0}},
        {"a lone point", {point(2, 3, 7)}, 1.0, {0}, {0}},
        {"equal heights", {point(0, 0, 2), point(0.5, 0.5, 2)}, 1.0, {0, 0}, {0, 0}},
        // The window is [x - h, x + h): the point at x + 1 is outside the first point's window, the
        // point at x - 1 inside the second's; likewise in y.
        {"edges in x", {point(0, 0, 0), point(1, 0, 5)}, 1.0, {0, 5}, {0, 127}},
        {"edges in y", {point(0, 0, 0), point(0, 1, 5)}, 1.0, {0, 5}, {0, 127}},
        {"z ignored", {point(0, 0, 100), point(0.5, 0.5, -100)}, 1.0, {200, 0}, {127, 0}},
        {"radius 0", {point(0, 0, 1), point(0, 0, 3), point(0.5, 0, 2)}, 0.0, {0, 0, 0}, {255, 255, 255}},
        // The half-width is 0.1 rounded through float, a little above 0.1: the point at 0.1 is inside.
        {"half-width through float", {point(0, 0, 1), point(0.1, 0, 0)}, 0.1, {1, 0}, {127, 0}},
        {"three heights", {point(0, 0, 1), point(0.2, 0, 2), point(0.4, 0, 3)}, 1.0, {0, 1, 2}, {0, 85, 170}},
        // A point at infinity is in no window, its own included.
        {"a coordinate infinite", {point(0, 0, 1), point(inf, 0, 0), point(0.5, 0, 3)}, 1.0, {0, 0, 2}, {0, 255, 127}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const Answers a = measure(c.points, c.radius, boxOf(c.points));
        EXPECT_EQ(a.heights, c.heights);
        EXPECT_EQ(a.belows, c.belows);
    }
}

TEST(RelativeHeights, TiltedLattice)
{
    // z = 0.1 x, spacing 1, half-width 1.5: an inner window holds 3 x 3 points, 3 of them lower.
    std::vector<point> points;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            points.push_back(point(x, y, 0.1 * x));
    const Answers a = measure(points, 1.5, boxOf(points));
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x) {
            const std::size_t i = std::size_t(y * 6 + x);
            EXPECT_EQ(a.heights[i], float(0.1 * x - 0.1 * (x - 1))) << x << "," << y;
            EXPECT_EQ(a.belows[i], 85) << x << "," << y;
        }
}

TEST(RelativeHeights, PointsTheTreeDoesNotHold)
{
    // The box leaves the second point out: it is reported, found in no window, and its own window is
    // empty. A point with a coordinate that is not a number is the same.
    const std::vector<point> points = {point(0.5, 0.5, 0), point(5, 5, 3), point(nan, 0.5, 1), point(0.7, 0.5, 2)};
    const BoxRef box(new BoundingBox(point(0, 0, 0), point(1, 1, 1)));
    testing::internal::CaptureStdout();
    RelativeHeightBox heightBox;
    auto heights = array(std::vector<float>(4, -1.f));
    EXPECT_TRUE(heightBox.compute(*heights, *array(points), box));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "OcTreeStd::insert() ERROR out of bounds!\nOcTreeStd::insert() ERROR out of bounds!\n");
    const Answers a = measure(points, 1.0, box);
    EXPECT_EQ(a.heights, (std::vector<float>{0, 0, 0, 2}));
    EXPECT_EQ(a.belows, (std::vector<unsigned char>{0, 255, 255, 127}));
}

TEST(RelativeHeights, AgreeWithEveryWindowAtAnyThreadCount)
{
    const std::vector<point> points = ScanforgeTest::randomCloud(40000, 40.0, 5.0, 11, 40);
    const double radius = 0.6;
    const Answers a = measure(points, radius, boxOf(points));
    const double h = float(radius);
    for (std::size_t i = 0; i < points.size(); i += 331) {
        point const& p = points[i];
        double lowest = HUGE_VAL;
        unsigned lower = 0, n = 0;
        for (point const& q : points)
            if (p[0] - h <= q[0] && q[0] < p[0] + h && p[1] - h <= q[1] && q[1] < p[1] + h) {
                ++n;
                lower += q[2] < p[2];
                lowest = std::min(lowest, q[2]);
            }
        EXPECT_EQ(a.heights[i], float(p[2] - lowest)) << i;
        EXPECT_EQ(a.belows[i], (unsigned char)(double(lower) / n * 255.0)) << i;
    }
}

TEST(RelativeHeights, RefusedArgumentsWriteNothing)
{
    const std::vector<point> points = {point(0, 0, 1), point(0.5, 0, 3)};
    struct Case {
        const char* name;
        std::size_t resultSize;
        bool withBox;
        double radius;
        const char* line;
    };
    const Case cases[] = {
        {"result shorter", 1, true, 1.0, "ERROR, result array shorter than the positions"},
        {"empty result", 0, true, 1.0, "ERROR, result array shorter than the positions"},
        {"no box", 2, false, 1.0, "ERROR, no bounding box"},
        {"negative radius", 2, true, -0.5, "ERROR, wrong radius"},
        {"radius not a number", 2, true, nan, "ERROR, wrong radius"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxRef box = c.withBox ? boxOf(points) : BoxRef();
        auto heights = array(std::vector<float>(c.resultSize, -1.f));
        auto belows = array(std::vector<unsigned char>(c.resultSize, 77));
        RelativeHeightBox heightBox;
        heightBox.radius = c.radius;
        RelativeBelowsBox belowsBox;
        belowsBox.radius = c.radius;
        ConsoleCapture console;
        EXPECT_FALSE(heightBox.compute(*heights, *array(points), box));
        EXPECT_FALSE(belowsBox.compute(*belows, *array(points), box));
        EXPECT_EQ(console.lines, (std::vector<std::string>{c.line, c.line}));
        EXPECT_EQ(valuesOf(*heights), std::vector<float>(c.resultSize, -1.f));
        EXPECT_EQ(valuesOf(*belows), std::vector<unsigned char>(c.resultSize, 77));
    }

    // No points: nothing to do, and a longer result keeps its entries.
    auto heights = array(std::vector<float>{-1.f});
    RelativeHeightBox heightBox;
    EXPECT_TRUE(heightBox.compute(*heights, *array(std::vector<point>{}), boxOf(points)));
    EXPECT_EQ(valuesOf(*heights), std::vector<float>{-1.f});
}

} // namespace
