// Building models: footprints triangulated (concave outlines, courtyards), extruded into closed
// solids, roof rings triangulated in their planes, and the conversions' failures.
#include <VandrelGrid/AsciiGrid.hpp>
#include <Tornwick/LODtoTIN.hpp>
#include <Tornwick/Triangulation.hpp>
#include <Umrissa/ShapefileToF5.hpp>

#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <fiberarrays/MemArray.hpp>
#include <fiberarrays/SimplexCell.hpp>
#include <qtarn/TestFiles.hpp>
#include <qtarn/TestShapefiles.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tornwick;
using Eagle::PhysicalSpace::point;
using qtarn::rectangle;
using qtarn::TestShape;

namespace {

using Points = std::vector<Point2>;
using Rings = std::vector<std::vector<unsigned int>>;

double triangleArea(const Point2& a, const Point2& b, const Point2& c)
{
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

// Polygons given as rings of points; indices are assigned in order.
struct Polygon {
    const char* name;
    std::vector<std::vector<Point2>> rings;

    // Numbers the points into points and indices, and triangulates them.
    bool triangulate(Points& points, Rings& indices, std::vector<Triangle>& triangles) const
    {
        for (const auto& ring : rings) {
            indices.emplace_back();
            for (const Point2& p : ring) {
                indices.back().push_back(static_cast<unsigned int>(points.size()));
                points.push_back(p);
            }
        }
        return triangulatePolygon(points, indices, triangles);
    }
};

// A footprint of n corners around (cx, cy): a circle of radius r whose corners jump in and out by up
// to `jag` of it, as digitised outlines do; reversed, it runs clockwise.
std::vector<Point2> jagged(std::size_t n, double cx, double cy, double r, double jag, unsigned seed,
                           bool reversed = false)
{
    std::vector<Point2> ring;
    unsigned state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        const double t = 2 * M_PI * double(i) / double(n), k = 1 - jag * double((state >> 16) & 0x7fff) / 32767.0;
        ring.push_back({cx + r * k * std::cos(t), cy + r * k * std::sin(t)});
    }
    if (reversed)
        std::reverse(ring.begin(), ring.end());
    return ring;
}

// Whether the triangles cover the polygon (outline less holes) exactly: every triangle turns
// counter-clockwise, their areas sum to the polygon's, and each point of a fine skewed lattice over
// the polygon lies in exactly one triangle when it lies in the polygon and in none otherwise.
void expectExactCover(const Points& points, const Rings& rings, const std::vector<Triangle>& triangles)
{
    double expected = std::abs(doubleSignedArea(points, rings[0])) / 2;
    for (std::size_t h = 1; h < rings.size(); ++h)
        expected -= std::abs(doubleSignedArea(points, rings[h])) / 2;
    double sum = 0;
    for (const Triangle& t : triangles) {
        const Point2 &a = points[t[0]], &b = points[t[1]], &p = points[t[2]];
        const double area = triangleArea({0, 0}, {b[0] - a[0], b[1] - a[1]}, {p[0] - a[0], p[1] - a[1]});
        EXPECT_GT(area, 0); // counter-clockwise
        sum += area;
    }
    EXPECT_NEAR(sum, expected, 1e-9 * expected);

    Point2 lo = points[rings[0][0]], hi = lo;
    for (unsigned int i : rings[0])
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], points[i][k]);
            hi[k] = std::max(hi[k], points[i][k]);
        }
    int wrong = 0;
    const int steps = 53;
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j) {
            // Off every corner and edge of the fixtures: skewed by an irrational share of a step.
            const double u = (i + 0.3183 + 0.1414 * j / steps) / steps, w = (j + 0.2718 + 0.1732 * i / steps) / steps;
            const Point2 q = {lo[0] + u * (hi[0] - lo[0]), lo[1] + w * (hi[1] - lo[1])};
            bool inPolygon = ringContains(points, rings[0], q);
            for (std::size_t h = 1; h < rings.size() && inPolygon; ++h)
                inPolygon = !ringContains(points, rings[h], q);
            int covering = 0;
            for (const Triangle& t : triangles) {
                const Point2 &a = points[t[0]], &b = points[t[1]], &c = points[t[2]];
                covering += triangleArea(a, b, q) > 0 && triangleArea(b, c, q) > 0 && triangleArea(c, a, q) > 0;
            }
            wrong += covering != (inPolygon ? 1 : 0);
        }
    EXPECT_EQ(wrong, 0) << "lattice points covered wrongly";
}

template <std::size_t N> void expectEachCoveredExactly(const Polygon (&cases)[N])
{
    for (const Polygon& c : cases) {
        SCOPED_TRACE(c.name);
        Points points;
        Rings rings;
        std::vector<Triangle> triangles;
        ASSERT_TRUE(c.triangulate(points, rings, triangles));
        expectExactCover(points, rings, triangles);
    }
}

TEST(Triangulation, TrianglesCoverEachFootprintExactlyAndNeverItsCourtyards)
{
    const double e = 5.4e6; // projected coordinates lie far from the origin
    auto gridOfCourtyards = [](int k) {
        std::vector<std::vector<Point2>> rings = {
            {{0, 0}, {double(4 * k + 1), 0}, {double(4 * k + 1), double(4 * k + 1)}, {0, double(4 * k + 1)}}};
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) {
                const double x = 4 * i + 1, y = 4 * j + 1;
                rings.push_back({{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}});
            }
        return rings;
    };
    const Polygon cases[] = {
        {"square", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
        {"clockwise L", {{{0, 0}, {0, 8}, {3, 8}, {3, 3}, {9, 3}, {9, 0}}}},
        {"comb", {{{0, 0}, {9, 0}, {9, 6}, {7, 6}, {7, 2}, {5, 2}, {5, 6}, {3, 6}, {3, 2}, {1, 2}, {1, 6}, {0, 6}}}},
        {"collinear points", {{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {5, 10}, {0, 10}}}},
        {"courtyard", {{{0, 0}, {20, 0}, {20, 12}, {0, 12}}, {{5, 4}, {5, 8}, {9, 8}, {9, 4}}}},
        {"two courtyards",
         {{{0, 0}, {30, 0}, {30, 12}, {0, 12}},
          {{5, 4}, {9, 4}, {9, 8}, {5, 8}},
          {{15, 3}, {25, 3}, {25, 9}, {15, 9}}}},
        {"courtyard far out",
         {{{e, e}, {e + 20, e}, {e + 20, e + 12}, {e, e + 12}},
          {{e + 5, e + 4}, {e + 9, e + 4}, {e + 9, e + 8}, {e + 5, e + 8}}}},
        {"courtyard beside a notch",
         {{{0, 0}, {20, 0}, {20, 5}, {15, 5}, {15, 7}, {20, 7}, {20, 12}, {0, 12}},
          {{4, 4}, {10, 4}, {10, 8}, {4, 8}}}},
        {"L-shaped courtyard in a comb",
         {{{0, 0}, {30, 0}, {30, 20}, {26, 20}, {26, 14}, {22, 14}, {22, 20}, {0, 20}},
          {{3, 3}, {3, 12}, {6, 12}, {6, 6}, {15, 6}, {15, 3}}}},
        {"courtyards in a row, straight sides of many points",
         {{{0, 0}, {5, 0}, {10, 0}, {15, 0}, {20, 0}, {25, 0}, {30, 0}, {30, 10}, {20, 10}, {10, 10}, {0, 10}},
          {{2, 2}, {8, 2}, {8, 8}, {2, 8}},
          {{12, 2}, {18, 2}, {18, 8}, {12, 8}},
          {{22, 2}, {28, 2}, {28, 8}, {22, 8}}}},
        {"nine courtyards", gridOfCourtyards(3)},
        {"jagged outline", {jagged(400, e, e, 50, 0.3, 1)}},
        {"jagged clockwise outline, jagged courtyards",
         {jagged(300, e, e, 60, 0.2, 2, true), jagged(80, e - 15, e, 10, 0.4, 3),
          jagged(60, e + 20, e + 5, 8, 0.4, 4)}},
    };
    expectEachCoveredExactly(cases);
}

// Degenerate outlines that are still polygons: corners on straight lines, many at one height,
// repeated points (the closing one among them), spikes of no width, rings of either turn, and
// courtyards that share heights and columns with the outline without touching it.
TEST(Triangulation, DegenerateButValidOutlinesAreCoveredExactly)
{
    const Polygon cases[] = {
        {"battlements: many corners at each height",
         {{{0, 0}, {10, 0}, {10, 5}, {8, 5}, {8, 3}, {6, 3}, {6, 5}, {4, 5}, {4, 3}, {2, 3}, {2, 5}, {0, 5}}}},
        {"staircase", {{{0, 0}, {4, 0}, {4, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {1, 4}, {0, 4}}}},
        {"diamond", {{{5, 0}, {10, 5}, {5, 10}, {0, 5}}}},
        {"repeated points and the first repeated at the end",
         {{{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {10, 10}, {0, 10}, {0, 0}}}},
        {"straight sides of many points in every direction",
         {{{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {3, 5}, {2, 6}, {1, 5}, {0, 4}, {0, 2}}}},
        {"a spike of no width", {{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 15}, {5, 12}, {5, 10}, {0, 10}}}},
        {"a slit of no width into the outline", {{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 4}, {5, 10}, {0, 10}}}},
        {"clockwise outline, courtyards of both turns",
         {{{0, 0}, {0, 12}, {30, 12}, {30, 0}},
          {{5, 4}, {9, 4}, {9, 8}, {5, 8}},
          {{15, 3}, {15, 9}, {25, 9}, {25, 3}}}},
        {"courtyard at the heights of the outline's corners",
         {{{0, 0}, {20, 0}, {20, 4}, {16, 4}, {16, 8}, {20, 8}, {20, 12}, {0, 12}},
          {{4, 4}, {12, 4}, {12, 8}, {4, 8}}}},
        {"courtyards above one another, sharing columns",
         {{{0, 0}, {10, 0}, {10, 20}, {0, 20}},
          {{2, 2}, {8, 2}, {8, 6}, {2, 6}},
          {{2, 8}, {8, 8}, {8, 12}, {2, 12}},
          {{2, 14}, {8, 14}, {8, 18}, {2, 18}}}},
        {"triangular courtyard pointing at a notch",
         {{{0, 0}, {20, 0}, {20, 10}, {12, 10}, {10, 6}, {8, 10}, {0, 10}}, {{8, 2}, {12, 2}, {10, 5}}}},
        {"courtyard of a repeated point and a spike",
         {{{0, 0}, {20, 0}, {20, 12}, {0, 12}}, {{5, 4}, {5, 4}, {5, 8}, {9, 8}, {9, 10}, {9, 8}, {9, 4}}}},
    };
    expectEachCoveredExactly(cases);
}

// A large jagged outline: near n log n now, so a footprint of many points is no longer a wait.
TEST(Triangulation, LargeOutlinesGiveOneTrianglePerCornerLessTwo)
{
    Points points = jagged(50000, 5.4e6, 5.6e6, 400, 0.25, 7);
    Rings rings(1);
    for (unsigned int i = 0; i < points.size(); ++i)
        rings[0].push_back(i);
    std::vector<Triangle> triangles;
    ASSERT_TRUE(triangulatePolygon(points, rings, triangles));
    EXPECT_EQ(triangles.size(), points.size() - 2);
    double sum = 0;
    int clockwise = 0;
    for (const Triangle& t : triangles) {
        const Point2 &a = points[t[0]], &b = points[t[1]], &p = points[t[2]];
        const double area = triangleArea({0, 0}, {b[0] - a[0], b[1] - a[1]}, {p[0] - a[0], p[1] - a[1]});
        clockwise += area <= 0;
        sum += area;
    }
    EXPECT_EQ(clockwise, 0);
    EXPECT_NEAR(sum, doubleSignedArea(points, rings[0]) / 2, 1e-9 * sum);
}

TEST(Triangulation, DegenerateOutlinesAreRefused)
{
    const Points points = {{0, 0}, {1, 1}, {2, 2}, {0, 0}, {5, 0}, {5, 5}, {20, 20}, {21, 20}, {21, 21}};
    std::vector<Triangle> triangles;
    EXPECT_FALSE(triangulatePolygon(points, {{0, 1, 2}}, triangles));             // no area
    EXPECT_FALSE(triangulatePolygon(points, {{3, 4, 5}, {6, 7, 8}}, triangles));  // hole outside
    EXPECT_FALSE(triangulatePolygon(points, {{0, 1, 99}}, triangles));            // no such point
    EXPECT_FALSE(triangulatePolygon(points, {{99, 0, 1}}, triangles));            // no such first point
    EXPECT_FALSE(triangulatePolygon(points, {{4, 5, 6}, {0, 99, 1}}, triangles)); // no such point of a hole
    EXPECT_TRUE(triangles.empty());
}

// Rings that bound no polygon with courtyards inside it: refused, nothing appended.
TEST(Triangulation, RingsThatAreNoPolygonWithCourtyardsAreRefused)
{
    const Polygon cases[] = {
        {"corners on one line", {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}},
        {"two distinct points", {{{0, 0}, {0, 0}, {1, 1}}}},
        {"a bow tie of two equal halves", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}},
        {"a bow tie of two unequal halves", {{{0, 0}, {10, 10}, {10, 0}, {0, 20}}}},
        {"courtyard left of the outline", {{{10, 0}, {20, 0}, {20, 10}, {10, 10}}, {{0, 4}, {2, 4}, {2, 6}}}},
        {"courtyard above the outline", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{4, 20}, {6, 20}, {6, 22}}}},
        {"courtyard below the outline", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{4, -20}, {6, -20}, {6, -18}}}},
        {"courtyard across the outline", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 2}, {15, 2}, {15, 8}, {5, 8}}}},
        {"courtyard in a courtyard",
         {{{0, 0}, {30, 0}, {30, 30}, {0, 30}},
          {{5, 5}, {25, 5}, {25, 25}, {5, 25}},
          {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}},
        {"overlapping courtyards",
         {{{0, 0}, {30, 0}, {30, 30}, {0, 30}},
          {{5, 5}, {15, 5}, {15, 15}, {5, 15}},
          {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}},
        {"courtyard the size of the outline",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
    };
    for (const Polygon& c : cases) {
        SCOPED_TRACE(c.name);
        Points points;
        Rings rings;
        std::vector<Triangle> triangles;
        EXPECT_FALSE(c.triangulate(points, rings, triangles));
        EXPECT_TRUE(triangles.empty());
    }
}

// Star-shaped outlines with star-shaped courtyards in the cells of a grid inside them, their corners
// on a metre grid (so many share a height or a column, and some lie on a line), of random turns.
TEST(Triangulation, RandomOutlinesWithCourtyardsAreCoveredExactly)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        const double offset = seed % 2 ? 5.4e6 : 0; // projected coordinates far out, or near the origin
        Points points;
        Rings rings;
        auto addStar = [&](double cx, double cy, double r, double inner, int n) {
            std::vector<unsigned int> ring;
            for (int i = 0; i < n; ++i) {
                const double t = 2 * M_PI * (i + 0.4 * unit(rng)) / n, k = r * (inner + (1 - inner) * unit(rng));
                ring.push_back(static_cast<unsigned int>(points.size()));
                points.push_back(
                    {offset + std::round(cx + k * std::cos(t)), offset + std::round(cy + k * std::sin(t))});
            }
            if (unit(rng) < 0.5)
                std::reverse(ring.begin(), ring.end());
            rings.push_back(ring);
        };
        addStar(0, 0, 1000, 0.75, 20 + int(rng() % 180));
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
                if (unit(rng) < 0.6)
                    addStar(150.0 * i, 150.0 * j, 60, 0.3, 3 + int(rng() % 12));
        std::vector<Triangle> triangles;
        ASSERT_TRUE(triangulatePolygon(points, rings, triangles));
        expectExactCover(points, rings, triangles);
    }
}

template <class T> Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable> arrayOf(const Fiber::Field::Ref& field)
{
    return field ? Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable>(field->getData(Fiber::FragmentIDRef()))
                 : Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable>();
}

struct Model {
    std::vector<point> points;
    std::vector<std::array<unsigned int, 3>> triangles;
};

Model readModel(const std::string& file)
{
    Model m;
    bool ok = false;
    Fiber::BundlePtr b = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), Fiber::ProgressRef(), false);
    EXPECT_TRUE(ok) << file;
    const Fiber::Grid::Ref grid = b ? b->findMostRecentGrid(0, "BuildingsLOD") : Fiber::Grid::Ref();
    EXPECT_TRUE(grid);
    if (!grid)
        return m;
    auto p = arrayOf<point>(grid->CartesianPositions());
    auto t = arrayOf<Fiber::TriangleCell>(Fiber::TriangularSurface::getTriangles(grid));
    EXPECT_TRUE(p && t);
    if (!(p && t))
        return m;
    for (uint64_t i = 0; i < p->Size()[0]; ++i)
        m.points.push_back((*p)[Fiber::MultiIndex<1>(i)]);
    for (uint64_t i = 0; i < t->Size()[0]; ++i) {
        const Fiber::TriangleCell& c = (*t)[Fiber::MultiIndex<1>(i)];
        m.triangles.push_back({c[0], c[1], c[2]});
    }
    return m;
}

// Each directed edge once and its reverse once: a closed, consistently oriented surface.
bool closed(const Model& m)
{
    std::map<std::pair<unsigned int, unsigned int>, int> edges;
    for (const auto& t : m.triangles)
        for (int k = 0; k < 3; ++k)
            ++edges[{t[k], t[(k + 1) % 3]}];
    for (const auto& [edge, count] : edges)
        if (count != 1 || edges.count({edge.second, edge.first}) != 1 || edges.at({edge.second, edge.first}) != 1)
            return false;
    return true;
}

double volume(const Model& m)
{
    double v = 0;
    for (const auto& t : m.triangles) {
        const point &a = m.points[t[0]], &b = m.points[t[1]], &c = m.points[t[2]];
        v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
              a[2] * (b[0] * c[1] - b[1] * c[0])) /
             6;
    }
    return v;
}

double surfaceArea(const Model& m)
{
    double s = 0;
    for (const auto& t : m.triangles) {
        const point &a = m.points[t[0]], &b = m.points[t[1]], &c = m.points[t[2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        s += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
    }
    return s;
}

// Shapefiles converted into intermediate files of the folder; answers the list.
struct Intermediates {
    qtarn::TestFolder dir{"lodtin"};
    Kelbo::StringListPtr list{new Kelbo::StringList};

    std::string add(int type, const std::vector<TestShape>& shapes, const std::string& heightField = "HEIGHT")
    {
        const std::string n = std::to_string(list->size());
        ConversionArgs args;
        args.inputFile = qtarn::writeShapefile(dir.file("in" + n), type, shapes, heightField);
        args.outputFile = dir.file("LOD_temp" + n + ".f5");
        args.gridName = "Buildings";
        EXPECT_EQ(ShapefileToF5(args, {}), "");
        list->append(args.outputFile);
        return args.outputFile;
    }
    std::string output() const { return dir.file("LOD.f5"); }
};

TEST(BuildingModels, FootprintsBecomeClosedSolidsOfTheirHeight)
{
    struct Case {
        const char* name;
        std::vector<TestShape> shapes;
        double volume;
    };
    const Case cases[] = {
        {"box", {TestShape{{rectangle(0, 0, 4, 3)}, 5}}, 4 * 3 * 5},
        {"raised box", {TestShape{{rectangle(100, 200, 4, 3, 50)}, 5}}, 4 * 3 * 5},
        {"L shape",
         {TestShape{{{{0, 0, 0}, {9, 0, 0}, {9, 3, 0}, {3, 3, 0}, {3, 8, 0}, {0, 8, 0}}}, 2}},
         (27 + 15) * 2},
        {"courtyard", {TestShape{{rectangle(0, 0, 20, 12), rectangle(5, 4, 4, 4)}, 10}}, (240 - 16) * 10},
        {"two houses", {TestShape{{rectangle(0, 0, 2, 2)}, 1}, TestShape{{rectangle(5, 0, 2, 2)}, 3}}, 4 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Intermediates in;
        in.add(SHPT_POLYGON, c.shapes);
        ASSERT_EQ(convertLOD1toTIN(in.list, in.output(), {}, "BuildingsLOD"), LODDone);
        const Model m = readModel(in.output());
        EXPECT_TRUE(closed(m));
        EXPECT_NEAR(volume(m), c.volume, 1e-6 * c.volume);
    }
}

TEST(BuildingModels, RoofRingsAreTriangulatedInTheirPlanes)
{
    Intermediates in;
    // A roof face sloping 2 m over 4 m (its area 6 · √20) and a wall ring standing upright.
    in.add(SHPT_POLYGONZ, {TestShape{{{{0, 0, 3}, {6, 0, 3}, {6, 4, 5}, {0, 4, 5}}}, 0}}, "");
    in.add(SHPT_POLYGONZ, {TestShape{{{{0, 0, 0}, {6, 0, 0}, {6, 0, 3}, {0, 0, 3}}}, 0}}, "");
    // Without heights the rings are no LOD1 data.
    EXPECT_EQ(convertLOD1toTIN(in.list, in.output(), {}, "BuildingsLOD"), LODNoBuildings);
    EXPECT_FALSE(std::ifstream(in.output()).good());
    ASSERT_EQ(convertLOD2toTIN(in.list, in.output(), {}, "BuildingsLOD"), LODDone);
    const Model m = readModel(in.output());
    EXPECT_EQ(m.triangles.size(), 4u);
    EXPECT_NEAR(surfaceArea(m), 6 * std::sqrt(20.0) + 18, 1e-9);
    // The file is a plain HDF5 file too.
    EXPECT_EQ(std::system(("h5dump -H '" + in.output() + "' | grep -q BuildingsLOD").c_str()), 0);
}

TEST(BuildingModels, MissingFilesAreSkippedAndDamagedOnesFailWithoutTouchingTheModel)
{
    Intermediates in;
    in.add(SHPT_POLYGON, {TestShape{{rectangle(0, 0, 4, 3)}, 5}});
    in.list->append(in.dir.file("LOD_temp_failed.f5")); // its shapefile failed: no file
    in.add(SHPT_POLYGON, {TestShape{{rectangle(10, 0, 2, 2)}, 1}});
    ASSERT_EQ(convertLOD1toTIN(in.list, in.output(), {}, "BuildingsLOD"), LODDone);
    EXPECT_NEAR(volume(readModel(in.output())), 60 + 4, 1e-9);
    const std::string model = qtarn::contentOf(in.output());

    struct Case {
        const char* name;
        std::string content; // of the damaged listed file
    };
    const Case cases[] = {
        {"not a bundle file", "not HDF5 at all"},
        {"cut short", model.substr(0, model.size() / 3)},
        {"a bundle without the grid", model}, // the model itself holds "BuildingsLOD" only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Intermediates damaged;
        damaged.add(SHPT_POLYGON, {TestShape{{rectangle(0, 0, 1, 1)}, 1}});
        damaged.list->append(damaged.dir.write("damaged.f5", c.content));
        damaged.dir.write("LOD.f5", "earlier model");
        EXPECT_EQ(convertLOD1toTIN(damaged.list, damaged.output(), {}, "BuildingsLOD"), LODCannotLoad);
        EXPECT_EQ(convertLOD2toTIN(damaged.list, damaged.output(), {}, "BuildingsLOD"), LODCannotLoad);
        EXPECT_EQ(qtarn::contentOf(damaged.output()), "earlier model");
    }

    // Nothing left to build: every listed file is missing.
    Intermediates none;
    none.list->append(none.dir.file("LOD_temp00000000.f5"));
    EXPECT_EQ(convertLOD2toTIN(none.list, none.output(), {}, "BuildingsLOD"), LODNoBuildings);
    EXPECT_EQ(convertLOD2toTIN({}, none.output(), {}, "BuildingsLOD"), LODBadArguments);
}

// A terrain grid of 10 x 10 cells of 10 m at Gauss-Krueger magnitudes: a plane rising 0.5 m per metre
// east and 0.25 m per metre north from 100 m at the corner (4500000, 5600000), the cell centre at
// (i, j) lowered to 90 m when given, the centres of column `ditch` 10 m below the plane when given.
std::string slopedTerrain(int pitI = -1, int pitJ = -1, int ditch = -1)
{
    std::string text = "ncols 10\nnrows 10\nxllcorner 4500000\nyllcorner 5600000\ncellsize 10\n";
    for (int j = 9; j >= 0; --j) {
        for (int i = 0; i < 10; ++i) {
            const double h =
                i == pitI && j == pitJ ? 90 : 100 + 0.5 * (5 + 10 * i) + 0.25 * (5 + 10 * j) - (i == ditch ? 10 : 0);
            char number[32];
            text += std::string(number, std::to_chars(number, number + sizeof number, h).ptr) + " ";
        }
        text += "\n";
    }
    return text;
}

TEST(BuildingModels, FootprintsWithoutHeightsStandOnTheLowestTerrainUnderThem)
{
    const double x = 4500000, y = 5600000; // the terrain's south-west corner
    // One cell of 100 m, its nodes at 50 and 150: 100 m but for 80 m at the north-west node, so the
    // height along the cell's diagonal falls to 95 m halfway and rises again.
    const std::string coarse =
        "ncols 2\nnrows 2\nxllcorner 4500000\nyllcorner 5600000\ncellsize 100\n80 100\n100 100\n";
    struct Case {
        const char* name;
        int type;
        std::string terrain; // the grid of the project's terrain model, else its file's bytes; none when empty
        qtarn::ShapeRing outline;
        double base;
        TerrainProblem problem = TerrainProblem::None;
    };
    const Case cases[] = {
        {"on the slope: its lowest corner", SHPT_POLYGON, slopedTerrain(), rectangle(x + 22, y + 13, 25, 18),
         100 + 0.5 * 22 + 0.25 * 13},
        {"over a pit: the lowest node inside", SHPT_POLYGON, slopedTerrain(3, 2), rectangle(x + 22, y + 13, 25, 18),
         90},
        {"a pit beyond it changes nothing", SHPT_POLYGON, slopedTerrain(8, 8), rectangle(x + 22, y + 13, 25, 18),
         100 + 0.5 * 22 + 0.25 * 13},
        {"across a ditch between two node rows: the ditch's bottom at its south edge", SHPT_POLYGON,
         slopedTerrain(-1, -1, 3), rectangle(x + 22, y + 16, 25, 8), 100 + 0.5 * 35 + 0.25 * 16 - 10},
        {"within one coarse cell: halfway along its diagonal edge",
         SHPT_POLYGON,
         coarse,
         {{x + 60, y + 60, 0}, {x + 140, y + 60, 0}, {x + 140, y + 140, 0}},
         95},
        {"without a terrain model: at zero", SHPT_POLYGON, "", rectangle(x + 22, y + 13, 25, 18), 0},
        {"an unreadable terrain model: at zero, and said", SHPT_POLYGON, "no bundle", rectangle(x + 22, y + 13, 25, 18),
         0, TerrainProblem::Unreadable},
        {"an outline with z keeps its own", SHPT_POLYGONZ, slopedTerrain(), rectangle(x + 22, y + 13, 25, 18, 40), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Intermediates in;
        if (c.terrain.compare(0, 5, "ncols") == 0)
            ASSERT_EQ(
                Marivolt::convertAsciiGridsToDGM({in.dir.write("terrain.grd", c.terrain)}, in.dir.file("DGM.f5"), {}),
                "");
        else if (!c.terrain.empty())
            in.dir.write("DGM.f5", c.terrain);
        in.add(c.type, {TestShape{{c.outline}, 9}});
        TerrainProblem problem = TerrainProblem::NoRaster;
        ASSERT_EQ(convertLOD1toTIN(in.list, in.output(), {}, "BuildingsLOD", &problem), LODDone);
        EXPECT_EQ(problem, c.problem);
        const Model m = readModel(in.output());
        ASSERT_FALSE(m.points.empty());
        // A flat floor at the base and a flat roof 9 m above it.
        for (const point& p : m.points)
            EXPECT_TRUE(std::abs(p[2] - c.base) < 1e-9 || std::abs(p[2] - c.base - 9) < 1e-9) << p[2];
        const auto [low, high] = std::minmax_element(m.points.begin(), m.points.end(),
                                                     [](const point& a, const point& b) { return a[2] < b[2]; });
        EXPECT_NEAR((*low)[2], c.base, 1e-9);
        EXPECT_NEAR((*high)[2], c.base + 9, 1e-9);
        EXPECT_TRUE(closed(m));
    }
}

// A project whose model is a link into another folder keeps the link; the file it leads to is replaced.
TEST(BuildingModels, AModelThatIsALinkStaysOne)
{
    Intermediates in;
    in.add(SHPT_POLYGON, {TestShape{{rectangle(0, 0, 4, 3)}, 5}});
    qtarn::TestFolder elsewhere("lodtin-target");
    const std::string target = elsewhere.write("Gebaeude.f5", "earlier model");
    ASSERT_EQ(::symlink(target.c_str(), in.output().c_str()), 0);
    ASSERT_EQ(convertLOD1toTIN(in.list, in.output(), {}, "BuildingsLOD"), LODDone);
    struct stat st;
    ASSERT_EQ(::lstat(in.output().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NEAR(volume(readModel(target)), 60, 1e-9);
}

} // namespace
