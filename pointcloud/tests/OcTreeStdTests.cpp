#include <Scanforge/OcTreeStdImpl.hpp>

#include <Hoxel/PhysicalSpace.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {
using Eagle::PhysicalSpace::point;
using Quad = OcTreeStd<unsigned long long, point, 2>;
using Oct = OcTreeStd<unsigned long long, point, 3>;

const char OutOfBounds[] = "OcTreeStd::insert() ERROR out of bounds!\n";
const double nan = std::numeric_limits<double>::quiet_NaN();

template <class V> std::vector<V> sorted(std::vector<V> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

template <class Tree> std::vector<unsigned long long> within(Tree const& t, point const& c, double r)
{
    std::vector<unsigned long long> out;
    t.getEuclideanRangeFine(c, r, out);
    return out;
}

// ---------------------------------------------------------------------------------------------

TEST(OcTreeStd, EmptyTreeFindsNothingAndDescribesOneLeaf)
{
    Quad quad(point(0, 0, 0), point(1, 1, 1), 64);
    Oct oct(point(0, 0, 0), point(1, 1, 1), 64);
    EXPECT_EQ(quad.getSize(), 0u);
    EXPECT_EQ(quad.getDepth(), 1u);
    EXPECT_EQ(quad.toString(0), "   Leave with elements: 0\n");
    EXPECT_EQ(oct.toString(1),
              "   Leave with elements: 0, {0.000000, 0.000000, 0.000000, }-{1.000000, 1.000000, 1.000000, }\n");

    std::vector<unsigned long long> list{42};
    std::multimap<double, unsigned long long> map;
    oct.getEuclideanRangeFine(point(0.5, 0.5, 0.5), 10, list);
    oct.getEuclideanRangeFine(point(0.5, 0.5, 0.5), 10, map);
    oct.getManhattenRangeFine(point(-1, -1, -1), point(2, 2, 2), 0, list);
    oct.getManhattenRangeFine(point(-1, -1, -1), point(2, 2, 2), 0, map);
    oct.getManhattenRangeCellWise(point(-1, -1, -1), point(2, 2, 2), 0, list);
    EXPECT_EQ(list, std::vector<unsigned long long>{42});
    EXPECT_TRUE(map.empty());
}

TEST(OcTreeStd, BoundsAreClosedAndOutsidePositionsAreRefusedWithTheMessage)
{
    struct Case {
        const char* what;
        point p;
        bool quadTakes, octTakes;
    };
    const Case cases[] = {
        {"lower corner", point(0, 0, 0), true, true},
        {"upper corner", point(1, 2, 3), true, true},
        {"just above x", point(std::nextafter(1.0, 2.0), 1, 1), false, false},
        {"just below y", point(0.5, -1e-300, 1), false, false},
        {"z outside", point(0.5, 1, 3.5), true, false},
        {"z NaN", point(0.5, 1, nan), true, false},
        {"x NaN", point(nan, 1, 1), false, false},
        {"y infinite", point(0.5, HUGE_VAL, 1), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quad quad(point(0, 0, 0), point(1, 2, 3), 4);
        Oct oct(point(0, 0, 0), point(1, 2, 3), 4);
        testing::internal::CaptureStdout();
        EXPECT_EQ(quad.insert(c.p, 7), c.quadTakes);
        EXPECT_EQ(oct.insert(c.p, 7), c.octTakes);
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string expected = std::string(c.quadTakes ? "" : OutOfBounds) + (c.octTakes ? "" : OutOfBounds);
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(quad.getSize(), c.quadTakes ? 1u : 0u);
        EXPECT_EQ(oct.getSize(), c.octTakes ? 1u : 0u);
    }
    EXPECT_THROW(Quad(point(0, 0, 0), point(1, 1, 1), 0), std::invalid_argument);
}

TEST(OcTreeStd, OverflowSplitsTheRootAndCascadesWhileElementsStayTogether)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> all(0.0, 1.0), corner(0.01, 0.1);

    Oct spread(point(0, 0, 0), point(1, 1, 1), 64);
    for (unsigned long long v = 0; v < 64; ++v)
        spread.insert(point(all(rng), all(rng), all(rng)), v);
    EXPECT_EQ(spread.getDepth(), 1u);
    spread.insert(point(all(rng), all(rng), all(rng)), 64);
    EXPECT_EQ(spread.getSize(), 65u);
    EXPECT_EQ(spread.getDepth(), 2u);
    EXPECT_EQ(spread.toString(0).rfind("   Branch with childs: ", 0), 0u);
    EXPECT_EQ(sorted(within(spread, point(0.5, 0.5, 0.5), 1.0)).size(), 65u);

    // All 65 inside [0.01, 0.1]^3: children 0 of [0,1], [0,.5], [0,.25] keep them together, so the
    // split goes on until the cell [0, .125] separates them; its children are at depth 5.
    Oct packed(point(0, 0, 0), point(1, 1, 1), 64);
    for (unsigned long long v = 0; v < 65; ++v)
        packed.insert(point(corner(rng), corner(rng), corner(rng)), v);
    EXPECT_EQ(packed.getDepth(), 5u);
    const std::string text = packed.toString(0);
    EXPECT_EQ(text.rfind("   Branch with childs: 1\n      Branch with childs: 1\n         Branch with childs: 1\n"
                         "            Branch with childs: ",
                         0),
              0u)
        << text;
    std::vector<unsigned long long> all65 = sorted(within(packed, point(0, 0, 0), 1.0));
    ASSERT_EQ(all65.size(), 65u);
    for (unsigned long long v = 0; v < 65; ++v)
        EXPECT_EQ(all65[v], v);
}

TEST(OcTreeStd, CentreGoesToTheLowerChildAndTextShowsCornersAndValues)
{
    // Capacity 1: the second element splits the root.
    Quad quad(point(0, 0, 0), point(2, 2, 0), 1);
    quad.insert(point(1, 1, 5), 3);    // the centre: child 0
    quad.insert(point(1.5, 1, -5), 4); // above on x only: child 1
    EXPECT_EQ(quad.toString(2), "   Branch with childs: 2, {0.000000, 0.000000, }-{2.000000, 2.000000, }\n"
                                "      Leave with elements: 1, {0.000000, 0.000000, }-{1.000000, 1.000000, }\n"
                                "      3\n"
                                "      Leave with elements: 1, {1.000000, 0.000000, }-{2.000000, 1.000000, }\n"
                                "      4\n");
    EXPECT_EQ(quad.toString(0),
              "   Branch with childs: 2\n      Leave with elements: 1\n      Leave with elements: 1\n");

    // A quadtree leaf at depth 2 with corners (0, 0) and (1, 1) holding 5 and 9.
    Quad q2(point(0, 0, 0), point(2, 2, 0), 2);
    q2.insert(point(0.5, 0.5, 0), 5);
    q2.insert(point(0.7, 0.2, 0), 9);
    q2.insert(point(1.5, 1.5, 0), 7);
    const std::string text = q2.toString(2);
    EXPECT_NE(
        text.find("      Leave with elements: 2, {0.000000, 0.000000, }-{1.000000, 1.000000, }\n      5\n      9\n"),
        std::string::npos)
        << text;

    OcTreeStd<unsigned int, point, 2> narrow(point(-1, -1, 0), point(1, 1, 0), 8);
    narrow.insert(point(0, 0, 0), 4294967295u);
    EXPECT_EQ(narrow.toString(2), "   Leave with elements: 1, {-1.000000, -1.000000, }-{1.000000, 1.000000, }\n"
                                  "   4294967295\n");
    OcTreeStd<point, point, 3> points(point(0, 0, 0), point(4, 4, 4), 8);
    points.insert(point(1, 2.5, 3), point(1, 2.5, 3));
    EXPECT_EQ(points.toString(2).substr(points.toString(1).size()), "   {1.000000,2.500000,3.000000}\n");
    OcTreeStd<unsigned long long, point, 3> wide(point(0, 0, 0), point(1, 1, 1), 8);
    wide.insert(point(0, 0, 0), 18446744073709551615ull);
    EXPECT_NE(wide.toString(2).find("\n   18446744073709551615\n"), std::string::npos);
}

TEST(OcTreeStd, PinnedQueryRules)
{
    // Quadtree over [0, 10]^2, capacity 2 so the points spread over several leaves.
    Quad t(point(0, 0, 0), point(10, 10, 0), 2);
    t.insert(point(0, 5, 0), 1);     // on the lower x face of the outer box
    t.insert(point(10, 5, 0), 2);    // on the upper x face
    t.insert(point(5, 5, 100), 3);   // the centre, high
    t.insert(point(5, 5, -100), 4);  // the centre, low: a quadtree does not see z
    t.insert(point(2.5, 2.5, 0), 5); // a branch centre after the splits
    t.insert(point(7.5, 5, 0), 6);

    struct Radius {
        const char* what;
        point c;
        double r;
        std::vector<unsigned long long> found;
    };
    const Radius radii[] = {
        {"radius 0 at stacked points", point(5, 5, 0), 0, {3, 4}},
        {"radius 0 at a branch centre", point(2.5, 2.5, 7), 0, {5}},
        {"radius 0 on the upper face", point(10, 5, 0), 0, {2}},
        {"radius 0 on the lower face is pruned", point(0, 5, 0), 0, {}},
        {"centre + r equal to the lower corner", point(-1, 5, 0), 1, {}},
        {"just beyond it", point(-1, 5, 0), std::nextafter(1.0, 2.0), {1}},
        {"exactly the radius is taken", point(7.5, 7.5, 0), 2.5, {6}},
        {"a hair short", point(7.5, 7.5, 0), std::nextafter(2.5, 0.0), {}},
    };
    for (const Radius& c : radii) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sorted(within(t, c.c, c.r)), c.found);
    }

    struct Window {
        const char* what;
        point lo, hi;
        std::vector<unsigned long long> found;
    };
    const Window windows[] = {
        {"lower faces belong to the window", point(5, 5, 0), point(8, 8, 0), {3, 4, 6}},
        {"upper faces do not", point(0, 0, 0), point(5, 5, 0), {5}},
        {"the outer upper face needs a window beyond it", point(9, 0, 0), point(11, 10, 0), {2}},
        {"z takes no part", point(0, 0, 50), point(10.5, 10.5, 60), {1, 2, 3, 4, 5, 6}},
        {"an empty window", point(3, 3, 0), point(3, 3, 0), {}},
    };
    for (const Window& c : windows) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned long long> fine, cells;
        t.getManhattenRangeFine(c.lo, c.hi, 123.0, fine);
        t.getManhattenRangeCellWise(c.lo, c.hi, 123.0, cells);
        EXPECT_EQ(sorted(fine), c.found);
        // Whole leaves: a superset.
        for (unsigned long long v : fine)
            EXPECT_NE(std::find(cells.begin(), cells.end(), v), cells.end()) << v;
    }
    // The cell-wise query hands out the elements of a touched leaf even when they lie outside.
    std::vector<unsigned long long> fine, cells;
    t.getManhattenRangeFine(point(7, 4, 0), point(8, 6, 0), 0, fine);
    t.getManhattenRangeCellWise(point(7, 4, 0), point(8, 6, 0), 0, cells);
    EXPECT_EQ(fine, std::vector<unsigned long long>{6});
    EXPECT_GT(cells.size(), fine.size());
}

TEST(OcTreeStd, ResultsAppendAndEqualDistancesKeepTreeOrder)
{
    Quad t(point(-2, -2, 0), point(2, 2, 0), 1);
    // Inserted right first; the left one lies in child 0, which the tree visits first.
    t.insert(point(1, 0, 0), 10);
    t.insert(point(-1, 0, 0), 20);
    t.insert(point(0, 1.5, 0), 30);

    std::multimap<double, unsigned long long> map{{-1.0, 99}, {1.0, 98}};
    t.getEuclideanRangeFine(point(0, 0, 0), 2, map);
    std::vector<std::pair<double, unsigned long long>> got(map.begin(), map.end());
    const std::vector<std::pair<double, unsigned long long>> expected{
        {-1.0, 99}, {1.0, 98}, {1.0, 20}, {1.0, 10}, {2.25, 30}};
    EXPECT_EQ(got, expected);

    std::vector<unsigned long long> list{7};
    t.getEuclideanRangeFine(point(0, 0, 0), 2, list);
    EXPECT_EQ(list, (std::vector<unsigned long long>{7, 20, 10, 30}));

    std::multimap<double, unsigned long long> box;
    t.getManhattenRangeFine(point(-1, -1, 0), point(1.5, 1, 0), 0, box); // centre (0.25, 0)
    got.assign(box.begin(), box.end());
    EXPECT_EQ(got, (std::vector<std::pair<double, unsigned long long>>{{0.5625, 10}, {1.5625, 20}}));

    // The nearest of two equally near is the one the map puts first, though the search goes first
    // into the child that holds the centre.
    Quad u(point(-2, -2, 0), point(2, 2, 0), 1);
    u.insert(point(1.25, 0, 0), 1);
    u.insert(point(-0.75, 0, 0), 2);
    unsigned long long nearest = 0;
    EXPECT_TRUE(u.getEuclideanNearestFine(point(0.25, 0, 0), 1, nearest));
    EXPECT_EQ(nearest, 2u);
    EXPECT_FALSE(u.getEuclideanNearestFine(point(0.25, 0, 0), 0.5, nearest));
    EXPECT_EQ(nearest, 2u);
}

// Every query against brute force on random clouds, answers in traversal order. Coordinates are
// multiples of 1/16 and radii multiples of 1/8, so many points lie on cell borders and every distance
// is exact.
template <class Tree, int D> void checkAgainstBruteForce(unsigned capacity, unsigned seed)
{
    using V = typename Tree::value_type;
    SCOPED_TRACE(testing::Message() << "D " << D << " capacity " << capacity << " seed " << seed);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> grid(0, 160), offGrid(-16, 176), rad(0, 24), near(0, 12);
    auto coord = [&](std::uniform_int_distribution<int>& g) { return g(rng) / 16.0; };

    const point lower(0, 0, 0), upper(10, 10, 10);
    Tree tree(lower, upper, capacity);
    std::vector<point> pts;
    for (int i = 0; i < 3000; ++i) {
        // A few exact repeats and vertical stacks among them, and every third point crowded towards the
        // lower corner, so that dense and sparse parts of the tree meet.
        point p = (i % 50 == 49) ? pts[rng() % pts.size()]
                  : (i % 3 == 2) ? point(coord(near), coord(near), coord(near))
                                 : point(coord(grid), coord(grid), coord(grid));
        if (i % 70 == 69)
            p[2] = coord(grid);
        ASSERT_TRUE(tree.insert(p, V(pts.size())));
        pts.push_back(p);
    }
    ASSERT_EQ(tree.getSize(), pts.size());

    // The leaves in traversal order (children in index order, elements in storage order), read from
    // the text of the structure: the order every list answer must keep.
    std::vector<std::vector<V>> leaves;
    std::vector<std::size_t> rank(pts.size()), leafOf(pts.size());
    {
        std::istringstream text(tree.toString(2));
        std::size_t next = 0;
        for (std::string line; std::getline(text, line);) {
            line.erase(0, line.find_first_not_of(' '));
            if (line.rfind("Leave with elements: ", 0) == 0) {
                leaves.emplace_back();
            } else if (line.rfind("Branch with childs: ", 0) != 0) {
                const V v = V(std::stoull(line));
                leaves.back().push_back(v);
                leafOf[v] = leaves.size() - 1;
                rank[v] = next++;
            }
        }
        ASSERT_EQ(next, pts.size());
    }
    auto inTreeOrder = [&](std::vector<V> v) {
        std::sort(v.begin(), v.end(), [&](V a, V b) { return rank[a] < rank[b]; });
        return v;
    };

    auto d2 = [&](point const& a, point const& b) {
        double s = 0;
        for (int i = 0; i < D; ++i)
            s += (a[i] - b[i]) * (a[i] - b[i]);
        return s;
    };
    // Order check of a map form: its entries are the list form's, stably sorted by key.
    auto expectOrdered = [&](std::vector<V> const& list, std::multimap<double, V> const& map, auto key) {
        std::vector<std::pair<double, V>> want;
        for (V v : list)
            want.emplace_back(key(v), v);
        std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first < b.first; });
        EXPECT_EQ((std::vector<std::pair<double, V>>(map.begin(), map.end())), want);
    };

    for (int q = 0; q < 300; ++q) {
        // Now and then a query over much of the tree, which runs through many leaves in a row.
        const double wide = q % 10 == 0 ? 4.0 : 1.0;
        const point c(coord(offGrid), coord(offGrid), coord(offGrid));
        const double r = wide * rad(rng) / 8.0;
        std::vector<V> want;
        bool searched = true;
        for (int i = 0; i < D; ++i)
            searched = searched && c[i] - r <= upper[i] && c[i] + r > lower[i];
        for (std::size_t k = 0; searched && k < pts.size(); ++k)
            if (r * r >= d2(c, pts[k]))
                want.push_back(k);
        std::vector<V> list;
        std::multimap<double, V> map;
        tree.getEuclideanRangeFine(c, r, list);
        tree.getEuclideanRangeFine(c, r, map);
        ASSERT_EQ(list, inTreeOrder(want)) << "radius query " << q;
        expectOrdered(list, map, [&](V v) { return d2(c, pts[v]); });
        // The nearest is the map's first entry, the first found among equally near ones.
        V nearest = V(12345);
        ASSERT_EQ(tree.getEuclideanNearestFine(c, r, nearest), !map.empty()) << "radius query " << q;
        EXPECT_EQ(nearest, map.empty() ? V(12345) : map.begin()->second) << "radius query " << q;

        point lo(coord(offGrid), coord(offGrid), coord(offGrid));
        point hi = lo;
        for (int i = 0; i < 3; ++i)
            hi[i] += wide * rad(rng) / 4.0;
        point mid;
        for (int i = 0; i < 3; ++i)
            mid[i] = (lo[i] + hi[i]) * 0.5;
        want.clear();
        for (std::size_t k = 0; k < pts.size(); ++k) {
            bool in = true;
            for (int i = 0; i < D; ++i)
                in = in && lo[i] <= pts[k][i] && pts[k][i] < hi[i];
            if (in)
                want.push_back(k);
        }
        list.clear();
        map.clear();
        std::vector<V> cells;
        tree.getManhattenRangeFine(lo, hi, 0, list);
        tree.getManhattenRangeFine(lo, hi, 0, map);
        tree.getManhattenRangeCellWise(lo, hi, 0, cells);
        ASSERT_EQ(list, inTreeOrder(want)) << "box query " << q;
        expectOrdered(list, map, [&](V v) { return d2(mid, pts[v]); });
        // The cell-wise answer holds the exact one, in the same order, without repeats.
        std::vector<V> inBox;
        for (V v : cells)
            if (std::binary_search(want.begin(), want.end(), v))
                inBox.push_back(v);
        EXPECT_EQ(inBox, list);
        std::vector<V> unique = sorted(cells);
        EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
        // ... made of whole leaves, taken in traversal order.
        for (std::size_t k = 0, previous = 0; k < cells.size(); k += leaves[leafOf[cells[k]]].size()) {
            const std::vector<V>& leaf = leaves[leafOf[cells[k]]];
            ASSERT_TRUE(k == 0 || leafOf[cells[k]] > previous) << "box query " << q;
            ASSERT_LE(k + leaf.size(), cells.size()) << "box query " << q;
            ASSERT_TRUE(std::equal(leaf.begin(), leaf.end(), cells.begin() + k)) << "box query " << q;
            previous = leafOf[cells[k]];
        }
    }
}

// The keyed list gives the map form's entries in the map's order, equal distances included, after
// what the list held: few entries (sorted in place) and many (merged).
// The doubling search gives what one search per radius gives, radius after radius: also where
// points coincide, lie equally near in several leaves, or lie on a radius or an ulp off it; and so
// does the search from a hint, whatever the order of the targets.
template <class Tree> void expectDoublingAsRadiusByRadius(double origin, int copies, double first, double limit)
{
    constexpr int D = std::is_same_v<Tree, Quad> ? 2 : 3;
    const double s = 0.25;
    Tree tree(point(origin - 1, origin - 1, origin - 1), point(origin + 9, origin + 9, origin + 9), 4);
    unsigned long long number = 0;
    // A lattice over 8 m with a hole of 3 m, whose targets need the larger radii.
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            for (int k = 0; k < (D == 3 ? 3 : 1); ++k)
                if (!(i >= 8 && i < 20 && j >= 8 && j < 20))
                    for (int c = 0; c < copies; ++c)
                        tree.insert(point(origin + i * s, origin + j * s, origin + k * s), number++);
    std::vector<point> targets;
    for (int i = -2; i < 70; ++i)
        for (int j = 28; j < 42; ++j)
            targets.emplace_back(origin + i * s / 2, origin + j * s / 2, origin + (i % 3) * s / 2);
    // On a radius from a lattice point, and an ulp either side of it.
    for (double r : {0.25, 0.5, 1.0, 2.0})
        for (double x : {origin + 2 * s + r, origin + 8 * s - r})
            for (double dx : {std::nextafter(x, -1e300), x, std::nextafter(x, 1e300)})
                targets.emplace_back(dx, origin + 2 * s, origin);
    std::vector<std::pair<bool, unsigned long long>> answers;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const point& q = targets[t];
        unsigned long long want = 777, got = 777;
        bool found = false;
        for (double r = first; r >= 0 && !found;) {
            found = tree.getEuclideanNearestFine(q, r, want);
            const double next = 2 * r;
            r = next > r && next < limit ? next : -1.0;
        }
        ASSERT_EQ(tree.getEuclideanNearestDoubling(q, first, limit, got), found) << "target " << t;
        ASSERT_EQ(got, want) << "target " << t;
        answers.emplace_back(found, got);
    }
    // The same from a hint, targets in their order (neighbours after each other), shuffled, and
    // once more after the tree took another element far away.
    std::vector<std::size_t> order(targets.size());
    for (std::size_t t = 0; t < order.size(); ++t)
        order[t] = t;
    std::vector<std::size_t> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(3));
    typename Tree::NearHint hint;
    auto hinted = [&](const std::vector<std::size_t>& pass, const char* name) {
        for (const std::size_t t : pass) {
            unsigned long long got = 777;
            const bool found = tree.getEuclideanNearestDoubling(targets[t], first, limit, got, hint);
            ASSERT_EQ(std::make_pair(found, got), answers[t]) << name << " target " << t;
        }
    };
    hinted(order, "hinted");
    hinted(shuffled, "hinted, shuffled");
    // More than 3.5 from every target, nearer ones within 2 of each.
    tree.insert(point(origin + 8.75, origin + 8.75, origin + 8.75), number++);
    hinted(order, "hinted, tree changed");
}

TEST(OcTreeStd, DoublingSearchAnswersAsOneSearchPerRadius)
{
    struct Case {
        double origin;
        int copies;
        double first, limit;
    };
    const Case cases[] = {
        {0.0, 1, 0.25, 4},   // radii 0.25 to 2
        {4.5e6, 1, 0.25, 4}, // at Gauss-Krueger magnitudes
        {5.6e6, 3, 0.25, 4}, // every point three times
        {0.0, 2, 0.0, 4},    // a radius that does not grow
        {0.0, 1, 0.3, 0.5},  // one radius
        {0.0, 1, 0.25, 1e9}, // radii beyond the tree
        {0.0, 1, -0.25, 4},  // a negative radius finds nothing
        {0.0, 1, nan, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin << " x" << c.copies << " from " << c.first << " below " << c.limit);
        expectDoublingAsRadiusByRadius<Quad>(c.origin, c.copies, c.first, c.limit);
        expectDoublingAsRadiusByRadius<Oct>(c.origin, c.copies, c.first, c.limit);
    }

    // A point a denormal beyond the root's split plane and one as near in a later leaf: the search
    // within 0.25 stops at the plane and finds only the second, which the doubling search answers too.
    Quad plane(point(-2, -2, 0), point(2, 2, 0), 1);
    plane.insert(point(std::numeric_limits<double>::denorm_min(), 0, 0), 1);
    plane.insert(point(-0.25, 0.25, 0), 2);
    unsigned long long nearest = 0;
    EXPECT_TRUE(plane.getEuclideanNearestDoubling(point(-0.25, 0, 0), 0.125, 1, nearest));
    EXPECT_EQ(nearest, 2u);
    EXPECT_TRUE(plane.getEuclideanNearestFine(point(-0.25, 0, 0), 0.5, nearest));
    EXPECT_EQ(nearest, 1u);
}

TEST(OcTreeStd, KeyedListHoldsTheMapsEntriesInTheMapsOrder)
{
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> grid(0, 16);
    Oct t(point(0, 0, 0), point(4, 4, 4), 4);
    for (unsigned long long i = 0; i < 2000; ++i) // dyadic positions: many equal distances
        ASSERT_TRUE(t.insert(point(grid(rng) / 4.0, grid(rng) / 4.0, grid(rng) / 4.0), i));
    for (double r : {0.25, 0.5, 1.0, 2.0}) {
        SCOPED_TRACE(r);
        const point centre(2, 2, 2);
        std::multimap<double, unsigned long long> map;
        t.getEuclideanRangeFine(centre, r, map);
        std::vector<std::pair<double, unsigned long long>> list{{-1.0, 99}};
        t.getEuclideanRangeFine(centre, r, list);
        std::vector<std::pair<double, unsigned long long>> expected{{-1.0, 99}};
        expected.insert(expected.end(), map.begin(), map.end());
        EXPECT_EQ(list, expected);
    }
}

TEST(OcTreeStd, QueriesMatchBruteForce)
{
    for (unsigned capacity : {1u, 4u, 64u}) {
        checkAgainstBruteForce<Quad, 2>(capacity, 11 + capacity);
        checkAgainstBruteForce<Oct, 3>(capacity, 17 + capacity);
    }
    checkAgainstBruteForce<OcTreeStd<unsigned int, point, 2>, 2>(64, 3);
}

// Every element's own radius count and window, through the walk, against all pairs: dyadic
// coordinates and radii make every distance exact, so boundaries fall exactly on the radius and on
// the window's faces. Elements asked in order, backwards and at random all answer alike.
template <class Tree, int D> void checkWalkAgainstBruteForce(unsigned capacity, unsigned seed)
{
    SCOPED_TRACE(testing::Message() << "D " << D << " capacity " << capacity);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> grid(0, 64), stack(0, 9);
    Tree tree(point(0, 0, 0), point(4, 4, 4), capacity);
    std::vector<point> pts;
    for (int i = 0; i < 1000; ++i) {
        point p(grid(rng) / 16.0, grid(rng) / 16.0, grid(rng) / 16.0);
        if (i % 3 == 2) // crowded corner with repeats and vertical stacks
            p = point(stack(rng) / 16.0, stack(rng) / 16.0, stack(rng) / 16.0);
        ASSERT_TRUE(tree.insert(p, pts.size()));
        pts.push_back(p);
    }
    const typename Tree::ElementWalk walk(tree);
    ASSERT_EQ(walk.size(), pts.size());

    std::vector<unsigned long long> order(pts.size());
    for (std::size_t e = 0; e < order.size(); ++e)
        order[e] = order.size() - 1 - e;
    std::vector<unsigned long long> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (double r : {0.0, 0.25, 0.5625}) {
        SCOPED_TRACE(r);
        std::vector<unsigned long long> seen(pts.size(), 0);
        typename Tree::ElementWalk::Cursor forwards(walk), backwards(walk), randomly(walk);
        for (unsigned long long e = 0; e < pts.size(); ++e) {
            unsigned long long count = 0;
            const unsigned long long v = forwards.countWithin(e, r, count);
            ++seen[v];
            unsigned long long expected = 0;
            std::vector<unsigned long long> inWindow;
            for (std::size_t j = 0; j < pts.size(); ++j) {
                double d2 = 0;
                bool in = true;
                for (int i = 0; i < D; ++i) {
                    d2 += (pts[v][i] - pts[j][i]) * (pts[v][i] - pts[j][i]);
                    in = in && pts[v][i] - r <= pts[j][i] && pts[j][i] < pts[v][i] + r;
                }
                expected += d2 <= r * r;
                if (in)
                    inWindow.push_back(j);
            }
            ASSERT_EQ(count, expected) << "element " << e;
            std::vector<unsigned long long> visited;
            ASSERT_EQ(
                backwards.window(order[order.size() - 1 - e], r, [&](unsigned long long j) { visited.push_back(j); }),
                v);
            ASSERT_EQ(sorted(visited), inWindow) << "element " << e;
        }
        EXPECT_EQ(seen, std::vector<unsigned long long>(pts.size(), 1)) << "each element once";
        for (unsigned long long e : shuffled) {
            unsigned long long a = 0, b = 0;
            const unsigned long long v = randomly.countWithin(e, r, a);
            forwards.countWithin(e, r, b);
            ASSERT_EQ(a, b);
            ASSERT_EQ(randomly.valueOf(e), v);
        }
    }
}

TEST(OcTreeStd, ElementWalkAnswersEachElementsOwnQueries)
{
    for (unsigned capacity : {1u, 4u, 64u}) {
        checkWalkAgainstBruteForce<Quad, 2>(capacity, 5 + capacity);
        checkWalkAgainstBruteForce<Oct, 3>(capacity, 9 + capacity);
    }
    // An empty tree has nothing to walk.
    const Oct empty(point(0, 0, 0), point(1, 1, 1), 64);
    EXPECT_EQ(Oct::ElementWalk(empty).size(), 0u);
}

TEST(OcTreeStd, CoincidentPositionsBeyondTheCapacityAreAllStoredAndFound)
{
    struct Case {
        const char* what;
        unsigned capacity;
        bool quad;
    };
    for (const Case& c : {Case{"octree, capacity 64", 64, false}, Case{"quadtree, capacity 64", 64, true},
                          Case{"octree, capacity 1", 1, false}}) {
        SCOPED_TRACE(c.what);
        const point lower(-1, -1, -1), upper(1, 1, 1), same(0.25, -0.5, 0.125);
        Quad quad(lower, upper, c.capacity);
        Oct oct(lower, upper, c.capacity);
        auto insert = [&](point const& p, unsigned long long v) {
            return c.quad ? quad.insert(p, v) : oct.insert(p, v);
        };
        for (unsigned long long v = 0; v < 10000; ++v)
            // In the quadtree the points differ in z only: a vertical stack.
            ASSERT_TRUE(insert(c.quad ? point(same[0], same[1], v * 1e-3) : same, v));
        insert(point(0.9, 0.9, 0.9), 10000);
        insert(point(1, 0.5, 0.9), 10001); // on an upper face

        std::vector<unsigned long long> found, box, cells;
        if (c.quad) {
            quad.getEuclideanRangeFine(same, 0, found);
            quad.getManhattenRangeFine(lower, upper, 0, box);
            EXPECT_EQ(quad.getSize(), 10002u);
            EXPECT_EQ(quad.getDepth(), Quad::MaxDepth);
        } else {
            oct.getEuclideanRangeFine(same, 0, found);
            oct.getManhattenRangeFine(lower, upper, 0, box);
            oct.getManhattenRangeCellWise(same, same, 0, cells);
            EXPECT_EQ(oct.getSize(), 10002u);
            EXPECT_EQ(oct.getDepth(), Oct::MaxDepth);
            EXPECT_EQ(cells.size(), 10000u);
        }
        ASSERT_EQ(found.size(), 10000u);
        for (unsigned long long v = 0; v < 10000; ++v)
            ASSERT_EQ(found[v], v) << "insertion order is kept";
        EXPECT_EQ(box.size(), 10001u); // the upper faces are excluded from the window
    }
}

TEST(OcTreeStd, AnAxisWithoutBoundsKeepsEveryElementFindable)
{
    // From -infinity to +infinity the centre is not a number; from -infinity to a bound it is
    // -infinity, which still parts the positions.
    const double inf = HUGE_VAL;
    struct Case {
        const char* what;
        point lower, upper;
    };
    const Case cases[] = {
        {"x without bounds", point(-inf, 0, 0), point(inf, 10, 10)},
        {"every axis without bounds", point(-inf, -inf, -inf), point(inf, inf, inf)},
        {"x open below", point(-inf, 0, 0), point(10, 10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quad quad(c.lower, c.upper, 4);
        Oct oct(c.lower, c.upper, 4);
        std::vector<unsigned long long> all;
        for (unsigned long long v = 0; v < 200; ++v) {
            const point p((v % 20) * 0.5, (v / 20) * 0.9, (v % 7) * 1.3);
            ASSERT_TRUE(quad.insert(p, v));
            ASSERT_TRUE(oct.insert(p, v));
            all.push_back(v);
        }
        const point lo(-1, -1, -1), hi(11, 11, 11);
        for (int form = 0; form < 3; ++form) {
            std::vector<unsigned long long> q, o;
            if (form == 0) {
                quad.getEuclideanRangeFine(point(5, 5, 5), 20, q);
                oct.getEuclideanRangeFine(point(5, 5, 5), 20, o);
            } else if (form == 1) {
                quad.getManhattenRangeFine(lo, hi, 0, q);
                oct.getManhattenRangeFine(lo, hi, 0, o);
            } else {
                quad.getManhattenRangeCellWise(lo, hi, 0, q);
                oct.getManhattenRangeCellWise(lo, hi, 0, o);
            }
            EXPECT_EQ(sorted(q), all) << "form " << form;
            EXPECT_EQ(sorted(o), all) << "form " << form;
        }
        EXPECT_EQ(within(quad, point(9.5, 0.9, -40), 0), std::vector<unsigned long long>{39});
        EXPECT_EQ(within(oct, point(9.5, 0.9, 4 * 1.3), 0), std::vector<unsigned long long>{39});
    }
}

TEST(OcTreeStd, ConcurrentQueriesOfOneTreeAnswerAsOneThreadDoes)
{
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    Oct tree(point(0, 0, 0), point(100, 100, 100), 64);
    for (unsigned long long v = 0; v < 20000; ++v)
        tree.insert(point(u(rng), u(rng), u(rng)), v);
    std::vector<point> centres;
    for (int q = 0; q < 400; ++q)
        centres.push_back(point(u(rng), u(rng), u(rng)));

    auto answers = [&] {
        std::vector<std::vector<unsigned long long>> all;
        for (point const& c : centres) {
            all.emplace_back();
            tree.getEuclideanRangeFine(c, 6.0, all.back());
            tree.getManhattenRangeFine(c, point(c[0] + 5, c[1] + 5, c[2] + 5), 0, all.back());
        }
        return all;
    };
    const auto alone = answers();
    std::vector<std::vector<std::vector<unsigned long long>>> each(4);
    std::vector<std::thread> threads;
    for (auto& e : each)
        threads.emplace_back([&e, &answers] { e = answers(); });
    for (auto& t : threads)
        t.join();
    for (auto const& e : each)
        EXPECT_EQ(e, alone);
}

} // namespace
