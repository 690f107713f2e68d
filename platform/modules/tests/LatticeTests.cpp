// The surface through a terrain model's lattice: which squares of the lattice become triangles.
#include "../displays/Lattice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

using Eagle::PhysicalSpace::point;
using QuonTarnModules::FragmentSpacing;
using QuonTarnModules::latticeTriangles;

namespace {

// nx x ny centres `cell` apart from (x0, y0), at a height rising eastwards.
std::vector<point> tile(double x0, double y0, int nx, int ny, double cell)
{
    std::vector<point> pts;
    // Rows run from south to north and each from west to east, so point (i, j) has index j * nx +
    // i. The cases below rely on this when they erase or move points by index.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            pts.emplace_back(x0 + i * cell, y0 + j * cell, 300 + 0.1 * i);
    return pts;
}

// The triangles as sorted index triples, each sorted.
std::set<std::array<std::uint32_t, 3>> triples(const std::vector<std::uint32_t>& t)
{
    // Sorting inside each triple makes triangles equal whatever corner they start at or way they
    // turn, and the set keeps one of each. A set smaller than the triangle count thus reveals a
    // repeated triangle.
    std::set<std::array<std::uint32_t, 3>> out;
    for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
        std::array<std::uint32_t, 3> a{t[k], t[k + 1], t[k + 2]};
        std::sort(a.begin(), a.end());
        out.insert(a);
    }
    return out;
}

// Twice the signed area of a triangle seen from above: positive counter-clockwise.
double turn(const point& a, const point& b, const point& c)
{
    // Only x and y count, the height is ignored. For (0, 0), (1, 0), (0, 1) the result is 1 * 1 -
    // 0 * 0 = 1, counter-clockwise.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

} // namespace

TEST(Lattice, SquaresWithFourOrThreeCornersBecomeTrianglesFacingUp)
{
    constexpr double East = 4512345.5, North = 5612345.5;
    struct Case {
        const char* what;
        std::vector<point> points;
        std::vector<FragmentSpacing> fragments;
        std::size_t triangles;
    };
    std::vector<point> holed = tile(East, North, 3, 3, 25);
    // Index 4 is the node (1, 1), a corner of all four squares. Each square keeps three corners
    // and gives one triangle, 4 in all.
    holed.erase(holed.begin() + 4); // the middle one
    std::vector<point> cornerless = tile(East, North, 3, 3, 25);
    // Only one square loses a corner: three whole squares give 6 triangles and the fourth gives 1,
    // so 7.
    cornerless.erase(cornerless.begin()); // the south-west one
    std::vector<point> twoTiles = tile(East, North, 3, 3, 1);
    // Starts one spacing past the first tile's last column, so together they form 6 x 3 nodes, or
    // 5 x 2 squares. Given a cell size of 0.5 instead, its points fall on every other node of a
    // separate lattice, have no neighbours and add nothing.
    const std::vector<point> east = tile(East + 3, North, 3, 3, 1);
    twoTiles.insert(twoTiles.end(), east.begin(), east.end());
    std::vector<point> twice = tile(East, North, 2, 2, 1);
    // The copy gets index 4 on the node that index 0 already holds, so the square must still give
    // just two triangles.
    twice.push_back(twice.front());
    std::vector<point> offLattice = tile(East, North, 2, 2, 1);
    // Moves the north-east point 0.4 of a spacing, beyond the quarter allowed, which leaves a
    // square with three corners.
    offLattice[3][0] += 0.4;
    const Case cases[] = {
        {"a 10 x 10 grid of 25 m cells", tile(East, North, 10, 10, 25), {{0, 25}}, 2 * 9 * 9},
        {"a 1000 x 1000 grid", tile(East, North, 1000, 1000, 1), {{0, 1}}, 2 * 999 * 999},
        {"no cell size", tile(East, North, 3, 3, 1), {{0, 0}}, 0},
        {"a cell size that is no number", tile(East, North, 3, 3, 1), {{0, std::nan("")}}, 0},
        {"a point missing in the middle", holed, {{0, 25}}, 4},
        {"a corner missing", cornerless, {{0, 25}}, 7},
        {"two tiles side by side join", twoTiles, {{0, 1}, {9, 1}}, 2 * 5 * 2},
        {"a tile of another cell size stays apart", twoTiles, {{0, 1}, {9, 0.5}}, 2 * 2 * 2},
        {"a second point on a node", twice, {{0, 1}}, 2},
        {"a point off the lattice", offLattice, {{0, 1}}, 1},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint32_t> t = latticeTriangles(c.points, c.fragments);
        ASSERT_EQ(t.size() % 3, 0u);
        EXPECT_EQ(t.size() / 3, c.triangles);
        EXPECT_EQ(triples(t).size(), t.size() / 3) << "each triangle once";
        for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
            // Has to come before the next check, which uses these indices to reach into the
            // points.
            ASSERT_LT(std::max({t[k], t[k + 1], t[k + 2]}), c.points.size());
            // Strictly positive, so triangles without area fail as well. An assertion ends the
            // test at the first bad triangle; the largest case has 1,996,002 of them.
            ASSERT_GT(turn(c.points[t[k]], c.points[t[k + 1]], c.points[t[k + 2]]), 0) << k;
        }
    }
}
