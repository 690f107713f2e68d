// The snap finder over small synthetic fragmented clouds: the radius rule, the eight nearest
// fragments, the cache and its eviction, slots, messages, a new field, duplicates, and a fixed-seed
// comparison with a brute-force search that applies the same rules.
#include "../../SnapFinder.hpp"

#include <Garbix/Bundle.hpp>
#include <fiberarrays/ElementTypes.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Snap::point;
using Snap::PointHits;

// The reference takes hold of the new array at once; the typed pointer serves just to fill it.
// Each call makes an array of its own, which matters where slots share trees by array and not by
// content.
Fiber::MemBase::ArrayRef pointArray(const std::vector<point>& pts)
{
    auto* a = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(pts.size()), Fiber::CreatorLink());
    Fiber::MemBase::ArrayRef array(a);
    for (std::size_t i = 0; i < pts.size(); ++i)
        (*a)[Fiber::MultiIndex<1>(i)] = pts[i];
    return array;
}

// How a fragment carries "CellSize".
enum class Cell { None, Value, Unsigned, Empty };

// A grid "name" of one bundle with the positions field of its vertices in the Cartesian chart.
struct Cloud {
    // Builds the chain the finder walks: a bundle, its grid at time 0.0, the Cartesian
    // representation and in it the positions field. The field has no fragments until add() is
    // called, which one of the message tests relies on.
    explicit Cloud(const std::string& name = "cloud") : bundle(new Fiber::Bundle)
    {
        grid = (*(*bundle)[0.0])[name];
        const Fiber::RepresentationRef rep = grid->makeCartesianRepresentation(3, "");
        positions = Fiber::Field::Ref(static_cast<const Fiber::Field::Ref&>((*rep)[Fiber::FIBER_POSITIONS]));
    }

    // Adds one fragment and keeps a plain copy of its points for the brute-force search. The name
    // comes from the count before the copy is stored, so the first fragment is "f0" and the index
    // in fragments matches the order of adding.
    Fiber::CreatorRef add(const std::vector<point>& pts, Cell cell = Cell::None, double value = 0)
    {
        const Fiber::CreatorRef c = positions->createCreator(pointArray(pts), "f" + std::to_string(fragments.size()), 0,
                                                             Kelbo::Cache::MemCache());
        fragments.push_back(pts);
        setCell(c, cell, value);
        return c;
    }

    // None leaves the attribute away, Unsigned stores an integer 5 whatever the value says, and
    // Empty stores an array of doubles without an element. Only Value uses the number passed in.
    static void setCell(const Fiber::CreatorRef& c, Cell cell, double value)
    {
        using Chunk = Kelbo::Attributes::chunk_ref_t;
        if (cell == Cell::Value)
            c->setAttribute("CellSize", Chunk(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, value)));
        else if (cell == Cell::Unsigned)
            c->setAttribute("CellSize", Chunk(new Kelbo::Chunk<unsigned int>(Kelbo::ChunkFill, 1, 5u)));
        else if (cell == Cell::Empty)
            c->setAttribute("CellSize", Chunk(new Kelbo::Chunk<double>(0, false)));
    }

    const Fiber::Chart& chart() const { return *grid->findCartesianChart("Cartesian"); }

    Fiber::BundlePtr bundle;
    Fiber::Grid::Ref grid;
    Fiber::Field::Ref positions;
    std::vector<std::vector<point>> fragments;
};

// A finder with the cloud in the slot, visible.
void initSlot(Snap::SnapFinder& finder, int slot, const Cloud& cloud, std::recursive_mutex& m)
{
    // The slot is known to the finder as "cloud" whatever the grid's own name. Being initialised
    // is not enough for a query: the slot must also be visible, so both are done here.
    finder.initFromGrid("cloud", cloud.grid, slot, cloud.chart(), m);
    finder.visible[slot] = true;
}

// Runs f with standard output captured; answers what it wrote.
template <class F> std::string stdoutOf(F&& f)
{
    // Google Test allows one capture of standard output at a time, so calls of this function must
    // not be nested.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// The squared distance, which is also the key under which the finder returns a hit.
double d2(const point& a, const point& b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// Gives nx * ny points, x running fastest, all at the same height z. Such a lattice has no extent
// in z.
std::vector<point> lattice(double x0, double y0, int nx, int ny, double step, double z = 0)
{
    std::vector<point> pts;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            pts.emplace_back(x0 + i * step, y0 + j * step, z);
    return pts;
}

class SnapFinderTest : public ::testing::Test {
protected:
    // Declared before the finder, which receives it by reference in initFromGrid(), so it outlives
    // the finder.
    std::recursive_mutex treeMutex;
    Snap::SnapFinder finder;
    PointHits hits;
};

// A fragment's own cell size limits the search if it is a positive double and the radius is not
// forced; in the other cases the caller's 2.0 counts.
TEST_F(SnapFinderTest, SearchesAFragmentWithinItsCellSizeUnlessForcedOrUnusable)
{
    const point at(4.3, 4.4, 0);
    const std::vector<point> pts = lattice(0, 0, 10, 10, 1.0);
    // From (4.3, 4.4) the point (4, 4) is 0.5 away and the next one, (4, 5), is 0.67 away. A
    // radius of 0.6 therefore finds one point, while 2.0 finds many.
    const auto within = [&](double r) {
        return std::count_if(pts.begin(), pts.end(), [&](const point& p) { return d2(p, at) <= r * r; });
    };
    struct Case {
        const char* label;
        Cell cell;
        double value;
        bool force;
        double searched;
    };
    const Case cases[] = {
        {"cell size 0.6", Cell::Value, 0.6, false, 0.6},
        {"cell size 0.6, forced", Cell::Value, 0.6, true, 2.0},
        {"cell size 0", Cell::Value, 0.0, false, 2.0},
        {"cell size 0, forced", Cell::Value, 0.0, true, 2.0},
        {"cell size -1", Cell::Value, -1.0, false, 2.0},
        {"cell size -1, forced", Cell::Value, -1.0, true, 2.0},
        {"no cell size", Cell::None, 0, false, 2.0},
        {"no cell size, forced", Cell::None, 0, true, 2.0},
        {"cell size of unsigned", Cell::Unsigned, 0, false, 2.0},
        {"cell size of unsigned, forced", Cell::Unsigned, 0, true, 2.0},
        {"empty cell size", Cell::Empty, 0, false, 2.0},
        {"empty cell size, forced", Cell::Empty, 0, true, 2.0},
        {"cell size not a number", Cell::Value, std::nan(""), false, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Cloud cloud;
        cloud.add(pts, c.cell, c.value);
        Snap::SnapFinder f;
        initSlot(f, 0, cloud, treeMutex);
        ASSERT_TRUE(f.isInited(0));
        ASSERT_TRUE(f.queryAt(hits, at, 2.0, c.force));
        EXPECT_EQ(long(hits.size()), within(c.searched));
        // The nearest hit comes first under its squared distance: 0.3 * 0.3 + 0.4 * 0.4 = 0.25.
        EXPECT_DOUBLE_EQ(hits.begin()->first, d2(point(4, 4, 0), at));
        EXPECT_EQ(hits.begin()->second[0], 4.0);
    }
}

// The centres of the first eight fragments lie at x = 2.0 to 2.7, that of the ninth at 5.025. The
// ninth is 9.95 wide, so centres up to 14.9 away are in reach and nothing but the limit of eight
// keeps it out.
TEST_F(SnapFinderTest, OnlyTheEightNearestFragmentCentresAreExamined)
{
    Cloud cloud;
    for (int k = 0; k < 8; ++k)
        cloud.add({point(1 + 0.1 * k, 0, 0), point(3 + 0.1 * k, 0, 0)});
    // The widest fragment has the closest point, but the farthest centre.
    cloud.add({point(0.05, 0, 0), point(10, 0, 0)});
    initSlot(finder, 0, cloud, treeMutex);
    ASSERT_TRUE(finder.queryAt(hits, point(0, 0, 0), 20, true));
    // The ninth fragment's point at 0.05 would have given 0.0025. The 16 hits are the two points
    // of each of the eight others, and key 8, the ninth fragment's number, never enters the cache.
    EXPECT_DOUBLE_EQ(hits.begin()->first, 1.0);
    EXPECT_EQ(hits.size(), 16u);
    EXPECT_EQ(finder.finders[0].cache.size(), 8u);
    EXPECT_EQ(finder.finders[0].cache.count(8), 0u);
}

TEST_F(SnapFinderTest, TheCacheLosesItsLeastRecentlyUsedFragmentOncePerQueryBeyond95)
{
    // Fragments of unit cells, one per lattice node, whose boxes overlap their neighbours' edges:
    // around a cell's centre lie the centres of its eight neighbours.
    Cloud cloud;
    // 21 by 21 fragments hold the 7 by 7 places below, each with a block of 3 by 3 fragments of
    // its own.
    const int side = 21;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            cloud.add({point(i, j, 0), point(i + 1, j + 1, 0)});
    initSlot(finder, 0, cloud, treeMutex);
    Snap::PositionPointFinder& slot = finder.finders[0];
    ASSERT_TRUE(slot.fragmented);
    ASSERT_DOUBLE_EQ(slot.maxExtent, 1.0);

    // Queries three cells apart each examine eight fragments nobody examined before; only the
    // fragment under the position is used.
    std::vector<point> places;
    // Around (1.5, 1.5) nine centres lie within 1.5: its own at 0, four at 1 and four at 1.41. The
    // limit of eight drops one of the last four. The radius of 0.01 reaches no neighbour's box
    // half a cell away, so those are cached but remain unused.
    for (int b = 0; b < 7; ++b)
        for (int a = 0; a < 7; ++a)
            places.emplace_back(3 * a + 1.5, 3 * b + 1.5, 0);
    for (int q = 0; q < 11; ++q)
        finder.queryAt(hits, places[q], 0.01, false);
    // 11 queries of 8 fragments each, still below the limit, so nothing has been dropped.
    ASSERT_EQ(slot.cache.size(), 88u);

    // The 96th item: the least recently used goes, items never used first, then by number.
    std::map<uint64_t, uint64_t> before;
    for (const auto& [id, item] : slot.cache)
        before[id] = item.lastUse;
    finder.queryAt(hits, places[11], 0.01, false);
    EXPECT_EQ(slot.cache.size(), 95u);
    std::vector<uint64_t> gone;
    for (const auto& [id, lastUse] : before)
        if (!slot.cache.count(id))
            gone.push_back(id);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(before[gone[0]], 0u);
    // The unused items that stay must have higher numbers than the one that went. This pins down
    // the order among items with equal use.
    for (const auto& [id, item] : slot.cache) {
        if (item.lastUse == 0) {
            EXPECT_GT(id, gone[0]);
        }
    }

    // Eight more: one goes again.
    finder.queryAt(hits, places[12], 0.01, false);
    // 95 and 8 new ones make 103, less the single one that a query drops. The cache may thus
    // exceed 95 for a while and shrinks by one with each query.
    EXPECT_EQ(slot.cache.size(), 102u);
    // Back at a known place: nothing new, one goes, query by query down to 96.
    for (std::size_t left = 101; left >= 96; --left) {
        finder.queryAt(hits, places[12], 0.01, false);
        EXPECT_EQ(slot.cache.size(), left);
    }
    // Eight new fragments on a cache of 96: 104, less one.
    finder.queryAt(hits, places[13], 0.01, false);
    EXPECT_EQ(slot.cache.size(), 103u);
    for (const auto& [id, item] : slot.cache)
        EXPECT_EQ(item.id, id);
}

TEST_F(SnapFinderTest, SlotsTakePartWhenInitialisedAndVisibleAndTiesKeepTheLowerSlotFirst)
{
    Cloud right("right"), left("left");
    right.add({point(1, 0, 0), point(2, 0, 0)});
    left.add({point(-1, 0, 0), point(-2, 0, 0)});
    EXPECT_FALSE(finder.queryAt(hits, point(0, 0, 0), 1.5, true)) << "no slot initialised";

    // Slot 5 is filled before slot 3 on purpose: the order of equal hits must follow the slot
    // number, not the order of initialising.
    initSlot(finder, 5, left, treeMutex);
    initSlot(finder, 3, right, treeMutex);
    ASSERT_TRUE(finder.queryAt(hits, point(0, 0, 0), 1.5, true));
    // The points at 1 and -1 are equally far from the origin, and those at 2 and -2 lie beyond the
    // radius of 1.5.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.begin()->second[0], 1.0) << "slot 3 before slot 5";
    EXPECT_EQ(std::next(hits.begin())->second[0], -1.0);

    // Hiding a slot takes it out of queries but keeps what it has loaded, so it can be shown again
    // without a new initFromGrid().
    finder.visible[3] = false;
    ASSERT_TRUE(finder.queryAt(hits, point(0, 0, 0), 1.5, true));
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_TRUE(finder.isInited(3));
    finder.visible[5] = false;
    // A hit placed by hand shows that a query without a result empties the container instead of
    // leaving old hits in it.
    hits.emplace(0.0, point(9, 9, 9));
    EXPECT_FALSE(finder.queryAt(hits, point(0, 0, 0), 1.5, true));
    EXPECT_TRUE(hits.empty());
    // The overall box still spans both slots, from -2 to 2, although neither is visible now.
    EXPECT_EQ(finder.boundingBox->lower()[0], -2.0);
    EXPECT_EQ(finder.boundingBox->upper()[0], 2.0);
}

// Three slots hold the same field and a fourth holds equal points in another array. Sharing must
// go by the array, because equal content in different arrays still gives separate trees.
TEST_F(SnapFinderTest, SlotsOfTheSameDataShareAFragmentsTreeAndOthersBuildTheirOwn)
{
    Cloud cloud, other("other");
    cloud.add(lattice(0, 0, 10, 10, 1));
    cloud.add(lattice(20, 0, 10, 10, 1));
    other.add(lattice(0, 0, 10, 10, 1)); // the same points in an array of its own
    for (int slot : {0, 1, 2})
        initSlot(finder, slot, cloud, treeMutex);
    initSlot(finder, 3, other, treeMutex);
    ASSERT_TRUE(finder.queryAt(hits, point(4, 4, 0), 0.5, true));
    EXPECT_EQ(hits.size(), 4u) << "one point per slot";
    // Gives the first tree found in the slot's cache, or null if no item has one. The raw pointer
    // tells whether two slots hold the same tree and does not keep it alive.
    const auto treeOf = [&](int slot) -> const Eagle::OcTree<point>* {
        const auto& cache = finder.finders[slot].cache;
        for (const auto& item : cache)
            if (item.second.tree)
                return item.second.tree.get();
        return nullptr;
    };
    ASSERT_NE(treeOf(0), nullptr);
    EXPECT_EQ(treeOf(1), treeOf(0));
    EXPECT_EQ(treeOf(2), treeOf(0));
    EXPECT_NE(treeOf(3), treeOf(0));

    // A tree no slot holds any more is built anew when asked for.
    for (int slot : {0, 1, 2})
        finder.finders[slot].cache.clear();
    ASSERT_TRUE(finder.queryAt(hits, point(4, 4, 0), 0.5, true));
    EXPECT_EQ(hits.size(), 4u);
    EXPECT_EQ(treeOf(1), treeOf(0));
}

TEST_F(SnapFinderTest, AnUnfragmentedFieldIsOneItemUnderKeyZero)
{
    Cloud cloud;
    // Data stored under an empty fragment reference make a field without fragments, as opposed to
    // the creators that add() makes.
    cloud.positions->setPersistentData(pointArray(lattice(0, 0, 5, 5, 1.0)), Fiber::FragmentIDRef(),
                                       Kelbo::Cache::MemCache());
    Cloud::setCell(cloud.positions->getCreator(Fiber::FragmentIDRef()), Cell::Value, 0.5);
    initSlot(finder, 0, cloud, treeMutex);
    Snap::PositionPointFinder& slot = finder.finders[0];
    EXPECT_FALSE(slot.fragmented);
    ASSERT_TRUE(finder.queryAt(hits, point(2.1, 2, 0), 3.0, false));
    // The nearest node is 0.1 away and the next 0.9, so the cell size of 0.5 finds one point
    // although the caller asks for 3.0.
    EXPECT_EQ(hits.size(), 1u) << "its cell size 0.5 is the radius";
    ASSERT_EQ(slot.cache.size(), 1u);
    EXPECT_EQ(slot.cache.begin()->first, 0u);
    EXPECT_EQ(slot.cache.begin()->second.lastUse, 0u);
    // The single item refers to the field's own box object, not to an equal copy.
    EXPECT_EQ(slot.cache.begin()->second.boundingBox.rawptr(), slot.boundingBox.rawptr());
    // Forced, the caller's radius: the 21 nodes within 2.5 of (2.1, 2).
    EXPECT_TRUE(finder.queryAt(hits, point(2.1, 2, 0), 2.5, true));
    // Of the 25 nodes the four corners fall out: even the nearer ones, at x = 4, have a squared
    // distance of 1.9 * 1.9 + 4 = 7.61 against 6.25.
    EXPECT_EQ(hits.size(), 21u);
    EXPECT_FALSE(finder.queryAt(hits, point(20, 20, 0), 3.0, true)) << "outside the box grown by the radius";
}

TEST_F(SnapFinderTest, ReportsWhatIsMissingInOneLine)
{
    struct Case {
        const char* label;
        // Run later, inside the capture of standard output. The functions refer to the grids and
        // clouds of this test, which is why those are declared before the table.
        std::function<void()> run;
        std::string line;
    };
    Cloud cloud;
    cloud.add(lattice(0, 0, 3, 3, 1.0));
    Fiber::BundlePtr other(new Fiber::Bundle);
    const Fiber::Grid::Ref bare = (*(*other)[0.0])["bare"];
    // Has a skeleton and a chart but no positions field, so it gets past the check on which the
    // bare grid fails.
    const Fiber::Grid::Ref chartOnly = (*(*other)[0.0])["chartOnly"];
    chartOnly->makeSkeleton(Fiber::SkeletonID(0, 0));
    chartOnly->makeCartesianChart("");
    const Cloud empty("empty");
    const Case cases[] = {
        {"no skeleton", [&] { finder.initFromGrid("bare", bare, 1, cloud.chart(), treeMutex); },
         "bare: No skeleton found!!\n"},
        {"no positions",
         [&] { finder.initFromGrid("chartOnly", chartOnly, 1, *chartOnly->findCartesianChart(""), treeMutex); },
         "chartOnly: No positions field found!\n"},
        {"positions without points", [&] { finder.initFromGrid("empty", empty.grid, 1, empty.chart(), treeMutex); },
         "Snap: field Positions has no points to search\n"},
        {"no octree",
         [&] {
             // A finder that claims fragments without having been built from a field reaches the
             // message about the octree.
             Snap::PositionPointFinder f;
             f.fragmented = true;
             f.loadDataAndQuery(hits, point(0, 0, 0), 1, false);
         },
         "SelectPoints::getClosestData() no octree yet\n"},
        {"no positions field",
         [&] {
             Snap::PositionPointFinder f(cloud.positions, treeMutex);
             // Taking the field away after a valid construction leaves the finder with its boxes
             // but nothing to load points from.
             f.field.reset();
             f.loadDataAndQuery(hits, point(1, 1, 0), 1, false);
         },
         "SelectPoints::getClosestPositions() no positions\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The whole output is compared, so a second line or a repeated message fails too. Slot 1
        // must stay uninitialised after each attempt.
        EXPECT_EQ(stdoutOf(c.run), c.line);
        EXPECT_FALSE(finder.isInited(1));
    }
}

TEST_F(SnapFinderTest, BadFragmentsAreSkippedAndNeverBreakAQuery)
{
    Cloud cloud;
    // The one fragment without a defect, there to show that its neighbours do not spoil it.
    cloud.add(lattice(0, 0, 4, 4, 1.0));
    // Not a number among the points, an infinite point, and data that are no points.
    cloud.add({point(10, 0, 0), point(std::nan(""), 1, 0), point(11, 1, 0)});
    cloud.add({point(30, 0, 0), point(std::numeric_limits<double>::infinity(), 0, 0)});
    Fiber::MemBase::ArrayRef floats(new Fiber::MemArray<1, float>(Fiber::MultiIndex<1>(4), Fiber::CreatorLink()));
    cloud.positions->createCreator(floats, "floats", 0, Kelbo::Cache::MemCache());
    // The array of floats offers no points to the finder, so it is reported and skipped, while the
    // slot still becomes usable with the remaining fragments.
    std::string out = stdoutOf([&] { initSlot(finder, 0, cloud, treeMutex); });
    EXPECT_NE(out.find("has no points to search, skipped"), std::string::npos) << out;
    ASSERT_TRUE(finder.isInited(0));

    out = stdoutOf([&] { EXPECT_TRUE(finder.queryAt(hits, point(10.2, 0.2, 0), 2, true)); });
    // (10, 0) and (11, 1) are found; the point between them that is no number is reported and left
    // out of the tree.
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_NE(out.find("OcTreeStd::insert() ERROR out of bounds!"), std::string::npos) << out;
    EXPECT_TRUE(finder.queryAt(hits, point(1, 1, 0), 0.5, true));
    stdoutOf([&] { EXPECT_TRUE(finder.queryAt(hits, point(30.2, 0, 0), 1, true)); });
    EXPECT_EQ(hits.begin()->second[0], 30.0);
}

TEST_F(SnapFinderTest, ANewFieldInASlotReplacesEverythingBuiltForTheOldOne)
{
    Cloud first("first"), second("second");
    first.add(lattice(0, 0, 3, 3, 1.0));
    second.add(lattice(100, 100, 3, 3, 1.0));
    initSlot(finder, 0, first, treeMutex);
    ASSERT_TRUE(finder.queryAt(hits, point(1, 1, 0), 0.5, true));

    initSlot(finder, 0, second, treeMutex);
    // Initialising drops the old field's items and builds none for the new one; fragments enter
    // the cache when a query examines them.
    EXPECT_TRUE(finder.finders[0].cache.empty());
    EXPECT_FALSE(finder.queryAt(hits, point(1, 1, 0), 0.5, true));
    ASSERT_TRUE(finder.queryAt(hits, point(101, 101, 0), 0.5, true));
    EXPECT_EQ(hits.begin()->second[0], 101.0);
    EXPECT_EQ(finder.grids[0].rawptr(), second.grid.rawptr());
    // The overall box only grows.
    EXPECT_EQ(finder.boundingBox->lower()[0], 0.0);
    EXPECT_EQ(finder.boundingBox->upper()[0], 102.0);
}

TEST_F(SnapFinderTest, ManyIdenticalPointsAreAllFound)
{
    Cloud cloud;
    // An octree cannot separate identical points by dividing its cells, however deep it goes, so
    // this number of them has to end up in one place and still be found.
    cloud.add(std::vector<point>(10000, point(5, 5, 5)), Cell::Value, 1.0);
    // The identical points have a box without extent. This second fragment is 1 wide, which puts
    // the limit for centres at 1.5, and the other centre lies 0.5 from the query.
    cloud.add({point(0, 0, 0), point(1, 1, 1)});
    initSlot(finder, 0, cloud, treeMutex);
    ASSERT_TRUE(finder.queryAt(hits, point(5, 5, 5.5), 2, false));
    EXPECT_EQ(hits.size(), 10000u);
}

// The snapping rules, searched by brute force: fragments in order of their box centre's distance,
// at most eight of them and none whose centre lies beyond 1.5 times the largest box extent; a
// fragment takes part when the point lies in its box grown by the radius, and gives its points within
// its cell size (the radius where it has none, or when the radius is forced).
PointHits oracle(const Cloud& cloud, const std::vector<double>& cell, const point& at, double radius, bool force)
{
    struct Fragment {
        double centreD2;
        std::size_t index;
        point lo, hi;
    };
    std::vector<Fragment> fragments;
    double maxExtent = 0;
    for (std::size_t f = 0; f < cloud.fragments.size(); ++f) {
        // The box starts inside out, so the first point sets both of its ends.
        point lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
        for (const point& p : cloud.fragments[f])
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        for (int k = 0; k < 3; ++k)
            maxExtent = std::max(maxExtent, hi[k] - lo[k]);
        const point centre((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
        fragments.push_back({d2(centre, at), f, lo, hi});
    }
    // The order is needed twice below: for taking the nearest eight, and for stopping at the first
    // centre that is too far.
    std::sort(fragments.begin(), fragments.end(), [](auto& a, auto& b) { return a.centreD2 < b.centreD2; });
    PointHits found;
    int examined = 0;
    for (const Fragment& f : fragments) {
        // 2.25 is 1.5 squared, as the distances are squared. The count goes up for a fragment
        // within the limit even if the box test then rejects it, so such a fragment uses up one of
        // the eight places.
        if (f.centreD2 > 2.25 * maxExtent * maxExtent || examined++ == 8)
            break;
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside = inside && f.lo[k] - radius <= at[k] && at[k] <= f.hi[k] + radius;
        if (!inside)
            continue;
        // A cell size of 0 stands for none and falls back to the radius.
        const double r = cell[f.index] > 0 && !force ? cell[f.index] : radius;
        for (const point& p : cloud.fragments[f.index])
            if (d2(p, at) <= r * r)
                found.emplace(d2(p, at), p);
    }
    return found;
}

TEST_F(SnapFinderTest, AgreesWithABruteForceSearchUnderTheSameRules)
{
    // The fixed seed gives the same draws in every run, so a failing query can be found again by
    // its number.
    std::mt19937_64 random(20170505);
    std::uniform_real_distribution<double> unit(0, 1);
    Cloud cloud;
    std::vector<double> cell;
    for (int f = 0; f < 40; ++f) {
        const double x0 = 100 * unit(random), y0 = 100 * unit(random), size = 5 + 20 * unit(random);
        std::vector<point> pts;
        const int n = 20 + int(400 * unit(random));
        // The order in which the arguments draw their numbers is up to the compiler, so the points
        // may differ between compilers. The comparison holds all the same, since both searches get
        // the same points.
        for (int i = 0; i < n; ++i)
            pts.emplace_back(x0 + size * unit(random), y0 + size * unit(random), 10 * unit(random));
        const bool hasCell = unit(random) < 0.7;
        cell.push_back(hasCell ? 0.5 + 2 * unit(random) : 0);
        cloud.add(pts, hasCell ? Cell::Value : Cell::None, cell.back());
    }
    initSlot(finder, 0, cloud, treeMutex);
    for (int q = 0; q < 300; ++q) {
        // Positions run from -10 to 110, so some lie outside the fragments and must give the same
        // empty result in both searches.
        const point at(120 * unit(random) - 10, 120 * unit(random) - 10, 10 * unit(random));
        const double radius = 0.5 + 3 * unit(random);
        const bool force = unit(random) < 0.3;
        SCOPED_TRACE(q);
        finder.queryAt(hits, at, radius, force);
        const PointHits expected = oracle(cloud, cell, at, radius, force);
        ASSERT_EQ(hits.size(), expected.size());
        if (!hits.empty()) {
            // The nearest and farthest keys are compared exactly, without a tolerance, so both
            // searches have to form the squared distance in the same way.
            EXPECT_EQ(hits.begin()->first, expected.begin()->first);
            EXPECT_EQ(hits.rbegin()->first, expected.rbegin()->first);
        }
    }
}

} // namespace

TEST_F(SnapFinderTest, OnFlatDataTheRegionToleratesThePicksDepthErrorUpToTheRadius)
{
    // A level car park at 100 m, and a wall standing at x = 7: each has an axis without extent.
    const double z = 100, below = z - 2.4e-6, above = z + 2.4e-6;
    Cloud level("level"), wall("wall");
    level.add(lattice(0, 0, 5, 5, 1.0, z), Cell::Value, 1.0);
    std::vector<point> upright;
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
            upright.emplace_back(7, j, z + k);
    wall.add(upright);
    // The wall gets a finder of its own, since the region is that of a finder's overall box:
    // together with the level it would have an extent on every axis.
    Snap::SnapFinder walls;
    initSlot(finder, 0, level, treeMutex);
    initSlot(walls, 0, wall, treeMutex);

    struct Case {
        const char* what;
        const Snap::SnapFinder& region;
        point position;
        double radius;
        bool inside;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The radius widens just the axis without extent. At 2 below the level a point is still
    // inside, at 2.01 above it is not, while 1e-6 beyond the edge in x is outside despite the
    // radius of 2. The wall ends at z + 4, so z + 4.5 is outside as well.
    const Case cases[] = {
        {"picked just below", finder, point(2.2, 3.1, below), 2, true},
        {"picked just above", finder, point(2.2, 3.1, above), 2, true},
        {"the radius below, faces included", finder, point(2.2, 3.1, z - 2), 2, true},
        {"beyond the radius", finder, point(2.2, 3.1, z + 2.01), 2, false},
        {"no radius, no reach", finder, point(2.2, 3.1, below), 0, false},
        {"a radius that is no number", finder, point(2.2, 3.1, below), nan, false},
        {"off an axis with extent", finder, point(-1e-6, 3, z), 2, false},
        {"a corner", finder, point(4, 4, z), 2, true},
        {"a height that is no number", finder, point(2, 2, nan), 2, false},
        {"before the wall", walls, point(7 - 2.4e-6, 2, z + 1), 2, true},
        {"above the wall", walls, point(7, 2, z + 4.5), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.region.inRegion(c.position, c.radius), c.inside);
    }

    // From below the level the nearest point within the cell size is found.
    ASSERT_TRUE(finder.queryAt(hits, point(2.2, 3.1, below), 2, false));
    EXPECT_EQ(hits.begin()->second[0], 2.0);
    EXPECT_EQ(hits.begin()->second[1], 3.0);
    EXPECT_EQ(hits.begin()->second[2], z);
    EXPECT_TRUE(finder.inRegion(hits.begin()->second, 2));
}

TEST_F(SnapFinderTest, OffFlatDataTheRegionIsTheBoxAsBefore)
{
    // A slope: every axis has extent, so the region is the box itself, for any radius.
    Cloud slope;
    std::vector<point> pts;
    // The height rises with x from 100 to 100.5, which is enough to give the box an extent in z
    // and so to end the tolerance shown for flat data.
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            pts.emplace_back(i, j, 100 + 0.1 * i);
    slope.add(pts);
    initSlot(finder, 0, slope, treeMutex);
    const Eagle::BoundingBox& box = *finder.boundingBox;
    std::mt19937 random(53);
    // The ranges reach beyond the box on both sides, -1 to 6 against 0 to 5 and 99.9 to 100.6
    // against 100 to 100.5, so points inside and outside both occur.
    std::uniform_real_distribution<double> across(-1, 6), up(99.9, 100.6), radius(0, 3);
    for (int k = 0; k < 2000; ++k) {
        // Every fourth point lies just under the bottom of the box, the place where a tolerance
        // applied by mistake would show.
        const point p(across(random), across(random), k % 4 == 0 ? 100 - 2.4e-6 : up(random));
        SCOPED_TRACE(k);
        EXPECT_EQ(finder.inRegion(p, radius(random)), box.inside(p));
    }
}
