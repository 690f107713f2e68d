// The order in which the dots of a cloud go to the GPU: cell by cell of their ground, every point
// kept.
#include "../displays/DrawOrder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>

using Eagle::PhysicalSpace::point;
using QuonTarnModules::orderByCells;

namespace {

// Compares east, then north, then height, so two points of which neither comes before the other
// agree in all three coordinates.
bool before(const point& a, const point& b)
{
    return std::tie(a[0], a[1], a[2]) < std::tie(b[0], b[1], b[2]);
}

std::vector<point> randomCloud(std::size_t n, double east, double north, double wide, double deep)
{
    // The fixed seed gives the same cloud on every run, so a failure can be repeated.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> across(0, 1);
    std::vector<point> points(n);
    for (point& p : points)
        p = point(east + wide * across(random), north + deep * across(random), 300 + 50 * across(random));
    return points;
}

} // namespace

TEST(DrawOrder, PointsFollowEachOtherCellByCellAndNoneIsLostOrAdded)
{
    struct Case {
        const char* what;
        std::vector<point> points;
        // Cells along each side as asked for; the check below holds them to 1 to 16, so 99 counts
        // as 16 and 0 as 1.
        int cells;
    };
    std::vector<point> coincident(1000, point(4512000.5, 5612000.5, 300));
    coincident.push_back(point(4512010.5, 5612010.5, 310));
    const Case cases[] = {
        {"a random cloud over a square kilometre", randomCloud(200000, 4512000, 5612000, 1000, 1000), 16},
        {"a random cloud along a line east", randomCloud(5000, 4512000, 5612000, 1000, 0), 16},
        {"eight cells", randomCloud(5000, 4512000, 5612000, 300, 100), 8},
        {"more cells than can be: sixteen", randomCloud(5000, 4512000, 5612000, 300, 100), 99},
        {"no cells: one", randomCloud(5000, 4512000, 5612000, 300, 100), 0},
        {"coincident points and one beside", coincident, 16},
        {"one point", {point(1, 2, 3)}, 16},
        {"none", {}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ordered in place, so the case keeps its own points to compare with.
        std::vector<point> ordered = c.points;
        orderByCells(ordered, c.cells);
        std::vector<point> given = c.points, got = ordered;
        std::sort(given.begin(), given.end(), before);
        std::sort(got.begin(), got.end(), before);
        // With both ends given, lists of different lengths are unequal too, and a repeated point
        // must occur equally often in both.
        ASSERT_TRUE(std::equal(given.begin(), given.end(), got.begin(), got.end(), [](const point& a, const point& b) {
            return !before(a, b) && !before(b, a);
        })) << "the same points";
        // The box below starts from the first point, which an empty cloud lacks.
        if (ordered.empty())
            continue;
        // The cell of each point in the order drawn: rows of cells from the south, never back.
        const int cells = std::clamp(c.cells, 1, 16);
        double lo[2] = {ordered[0][0], ordered[0][1]}, hi[2] = {lo[0], lo[1]};
        for (const point& p : ordered)
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        const auto cellOf = [&](const point& p) {
            int at[2];
            // Over 1000 m in 16 cells the far edge comes to 16 and is held to 15; a side of no
            // extent would divide by zero and takes cell 0.
            for (int k = 0; k < 2; ++k)
                at[k] = hi[k] > lo[k] ? std::min(cells - 1, int((p[k] - lo[k]) * (cells / (hi[k] - lo[k])))) : 0;
            return at[0] + at[1] * cells;
        };
        int cell = 0, changes = 0;
        for (const point& p : ordered) {
            // As the number never falls, the points of one cell form a single run.
            ASSERT_GE(cellOf(p), cell);
            changes += cellOf(p) != cell;
            cell = cellOf(p);
        }
        // Numbers rising from 0 to at most 255 for 16 cells change at most 255 times; a single
        // cell allows no change.
        EXPECT_LT(changes, cells * cells);
    }
}
