// The surface through a terrain model's lattice: which squares of the lattice become triangles, at
// every level of detail, and which level a view draws.
#include "../displays/Lattice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

using Eagle::PhysicalSpace::point;
using QuonTarnModules::FragmentSpacing;
using QuonTarnModules::LatticeLevels;
using QuonTarnModules::LatticeSurface;
using QuonTarnModules::latticeSurface;

namespace {

// nx x ny centres `cell` apart from (x0, y0), at a height rising eastwards.
std::vector<point> tile(double x0, double y0, int nx, int ny, double cell)
{
    std::vector<point> pts;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            pts.emplace_back(x0 + i * cell, y0 + j * cell, 300 + 0.1 * i);
    return pts;
}

// The triangles as sorted index triples, each sorted.
std::set<std::array<std::uint32_t, 3>> triples(const std::vector<std::uint32_t>& t)
{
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
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Every tile's triangles at the level, three indices each.
std::vector<std::uint32_t> trianglesAt(const LatticeSurface& s, int level)
{
    std::vector<std::uint32_t> t;
    for (const auto& tile : s.tiles)
        t.insert(t.end(), s.indices.begin() + std::ptrdiff_t(tile.triangles[level].first),
                 s.indices.begin() + std::ptrdiff_t(tile.triangles[level].first + tile.triangles[level].count));
    return t;
}

// Every tile's dots at the level and the loose points: how often each point is among them.
std::vector<int> dotsAt(const LatticeSurface& s, int level, std::size_t points)
{
    std::vector<int> times(points, 0);
    std::vector<QuonTarnModules::IndexRange> ranges{s.loose};
    for (const auto& tile : s.tiles)
        ranges.push_back(tile.dots[level]);
    for (const auto& r : ranges)
        for (std::size_t k = r.first; k < r.first + r.count; ++k)
            ++times.at(s.indices.at(k));
    return times;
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
    holed.erase(holed.begin() + 4); // the middle one
    std::vector<point> cornerless = tile(East, North, 3, 3, 25);
    cornerless.erase(cornerless.begin()); // the south-west one
    std::vector<point> twoTiles = tile(East, North, 3, 3, 1);
    const std::vector<point> east = tile(East + 3, North, 3, 3, 1);
    twoTiles.insert(twoTiles.end(), east.begin(), east.end());
    std::vector<point> twice = tile(East, North, 2, 2, 1);
    twice.push_back(twice.front());
    std::vector<point> offLattice = tile(East, North, 2, 2, 1);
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
        const LatticeSurface surface = latticeSurface(c.points, c.fragments);
        const std::vector<std::uint32_t> t = trianglesAt(surface, 0);
        ASSERT_EQ(t.size() % 3, 0u);
        EXPECT_EQ(t.size() / 3, c.triangles);
        EXPECT_EQ(triples(t).size(), t.size() / 3) << "each triangle once";
        for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
            ASSERT_LT(std::max({t[k], t[k + 1], t[k + 2]}), c.points.size());
            ASSERT_GT(turn(c.points[t[k]], c.points[t[k + 1]], c.points[t[k + 2]]), 0) << k;
        }
        // At full detail every point is a dot once: on its tile or loose.
        const std::vector<int> dots = dotsAt(surface, 0, c.points.size());
        EXPECT_EQ(std::count(dots.begin(), dots.end(), 1), std::ptrdiff_t(c.points.size()));
    }
}

namespace {

// nx x ny nodes 2 m apart from a south-west corner at Gauss-Krueger magnitudes, less those `gone`
// says, heights rolling.
struct Terrain {
    point origin{4512000.5, 5612000.5, 0};
    double cell = 2;
    int nx = 0, ny = 0;
    std::vector<point> points;

    template <class Gone> Terrain(int x, int y, const Gone& gone) : nx(x), ny(y)
    {
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                if (!gone(i, j))
                    points.emplace_back(origin[0] + i * cell, origin[1] + j * cell,
                                        300 + 5 * std::sin(i * 0.05) + 3 * std::cos(j * 0.07));
    }
};

// How many of the triangles cover each of two places in every lattice square, seen from above.
std::vector<int> coverage(const Terrain& terrain, const std::vector<std::uint32_t>& t)
{
    const double places[2][2] = {{0.3, 0.6}, {0.7, 0.2}};
    std::vector<int> covered(std::size_t(terrain.nx) * terrain.ny * 2, 0);
    const auto square = [&terrain](double v, int k) { return (v - terrain.origin[k]) / terrain.cell; };
    for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
        const point& a = terrain.points[t[k]];
        const point& b = terrain.points[t[k + 1]];
        const point& c = terrain.points[t[k + 2]];
        const int x0 = std::max(0, int(std::floor(square(std::min({a[0], b[0], c[0]}), 0))));
        const int x1 = std::min(terrain.nx - 1, int(std::ceil(square(std::max({a[0], b[0], c[0]}), 0))));
        const int y0 = std::max(0, int(std::floor(square(std::min({a[1], b[1], c[1]}), 1))));
        const int y1 = std::min(terrain.ny - 1, int(std::ceil(square(std::max({a[1], b[1], c[1]}), 1))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int p = 0; p < 2; ++p) {
                    const point q(terrain.origin[0] + (x + places[p][0]) * terrain.cell,
                                  terrain.origin[1] + (y + places[p][1]) * terrain.cell, 0);
                    if (turn(a, b, q) > 0 && turn(b, c, q) > 0 && turn(c, a, q) > 0)
                        ++covered[(std::size_t(y) * terrain.nx + x) * 2 + p];
                }
    }
    return covered;
}

} // namespace

TEST(Lattice, EveryLevelCoversTheGroundOfFullDetailWithFewerSquaresAndKeepsThePointsOfNoSquare)
{
    struct Case {
        const char* what;
        Terrain terrain;
        bool reversed;           // the points from the north-east: the lattice's anchor there
        std::size_t fullSquares; // of the level-0 triangles at least as many as two per square
    };
    const auto none = [](int, int) { return false; };
    const Case cases[] = {
        {"a whole terrain of 300 x 200 nodes", Terrain(300, 200, none), false, 299 * 199},
        {"a hole, a missing point, a missing corner and a ragged north edge",
         Terrain(300, 200,
                 [](int i, int j) {
                     return (i >= 100 && i < 107 && j >= 50 && j < 55) || (i == 200 && j == 120) ||
                            (i == 0 && j == 0) || (j == 199 && i > 150);
                 }),
         false, 0},
        {"the same from the north-east", Terrain(300, 200, [](int i, int j) { return i >= 100 && i < 107 && j == 50; }),
         true, 0},
        {"points ten squares apart, no square at all", Terrain(400, 400, [](int i, int j) { return i % 10 || j % 10; }),
         false, 0},
        {"a block of 50 x 50 nodes beside far-flung points: smaller tiles",
         Terrain(1000, 1000, [](int i, int j) { return (i >= 50 || j >= 50) && (i % 20 || j % 20); }), false, 49 * 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<point> points = c.terrain.points;
        if (c.reversed)
            std::reverse(points.begin(), points.end());
        Terrain ordered = c.terrain;
        ordered.points = points;
        const LatticeSurface surface = latticeSurface(points, {{0, c.terrain.cell}});
        const std::vector<std::uint32_t> full = trianglesAt(surface, 0);
        EXPECT_GE(full.size() / 6, c.fullSquares);
        const std::vector<int> ground = coverage(ordered, full);
        // The points of no square at full detail.
        std::vector<bool> named(points.size(), false);
        for (const std::uint32_t i : full)
            named[i] = true;
        std::size_t before = full.size();
        for (int level = 0; level < LatticeLevels; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const std::vector<std::uint32_t> t = trianglesAt(surface, level);
            EXPECT_LE(t.size(), before);
            before = t.size();
            for (std::size_t k = 0; k + 2 < t.size(); k += 3)
                ASSERT_GT(turn(points.at(t[k]), points.at(t[k + 1]), points.at(t[k + 2])), 0) << k;
            EXPECT_EQ(coverage(ordered, t), ground) << "the ground of full detail, once";
            const std::vector<int> dots = dotsAt(surface, level, points.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
                ASSERT_LE(dots[i], 1) << i;
                if (!named[i]) {
                    ASSERT_EQ(dots[i], 1) << "a point of no square stays a dot: " << i;
                }
            }
        }
    }

    // A terrain of a million points seen from afar: about a sixteenth of the squares at level 2, and
    // at the coarsest level, where the squares along the east and north edges stay finer, about a
    // hundredth.
    const Terrain large(1000, 1000, [](int, int) { return false; });
    const LatticeSurface surface = latticeSurface(large.points, {{0, large.cell}});
    const std::size_t full = trianglesAt(surface, 0).size();
    EXPECT_EQ(full / 3, 2u * 999 * 999);
    EXPECT_LE(trianglesAt(surface, 2).size() * 15, full);
    EXPECT_LE(trianglesAt(surface, LatticeLevels - 1).size() * 80, full);
}

// Squares of 1 m (a tile of 63 x 63) seen square on from d metres through a 45 degree lens on 480 pixel rows show
// 480 / (2 d tan 22.5 degrees) pixels wide: 0.116 at 5000 m, 0.966 at 600 m, 5.8 at 100 m.
TEST(Lattice, AViewDrawsEachTileAtTheLevelWhoseSquaresShowAboutAPixel)
{
    const Terrain terrain(64, 64, [](int, int) { return false; });
    Terrain metre = terrain;
    for (point& p : metre.points)
        p = point(terrain.origin[0] + (p[0] - terrain.origin[0]) / 2,
                  terrain.origin[1] + (p[1] - terrain.origin[1]) / 2, 300);
    const LatticeSurface surface = latticeSurface(metre.points, {{0, 1}});
    ASSERT_EQ(surface.tiles.size(), 1u);
    const point middle(terrain.origin[0] + 32, terrain.origin[1] + 32, 300);
    struct Case {
        const char* what;
        double above; // the eye over the middle, looking down
        bool orthographic;
        double pixels;
        int level;
    };
    const Case cases[] = {
        {"afar, up to two pixels", 5000, false, 2, 4},
        {"afar, up to one pixel", 5000, false, 1, 3},
        {"afar, orthographic", 5000, true, 2, 4},
        {"nearer", 600, false, 2, 1},
        {"nearer, up to one pixel", 600, false, 1, 0},
        {"close: full detail", 100, false, 2, 0},
        {"far beyond: the coarsest", 1e7, false, 2, LatticeLevels - 1},
        {"the eye within the tile's box", 0, false, 2, 0},
        {"the tile behind the eye", -100, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const point eye(middle[0], middle[1], middle[2] + c.above);
        // Looking down; an orthographic lens shows the look-at plane as large as the perspective one.
        const point at = c.orthographic ? middle : point(eye[0], eye[1], eye[2] - 10);
        Wizt::View::Lens lens;
        lens.orthographic = c.orthographic;
        lens.nearDistance = 1;
        lens.farDistance = 1e8;
        const Wizt::View view(Wizt::VCamera(eye, at, Eagle::PhysicalSpace::bivector(0, 1, 0), 45), lens, 640, 480);
        EXPECT_EQ(QuonTarnModules::detailLevel(surface.tiles.front(), view, c.pixels), c.level);
    }
}
