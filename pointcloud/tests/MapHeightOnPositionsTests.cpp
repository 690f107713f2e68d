// Height mapping onto positions: from a cloud of source points (nearest point in x and y, or in
// space, within a doubling radius) and from a height raster, with the output file read back, every
// message, and files that are missing or damaged leaving the earlier output as it was.
#include <Scanforge/MapHeightOnPositions.hpp>

#include "ScanforgeTestSupport.hpp"

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Mescha/TypedGrids.hpp>
#include <Kelbo/Cache.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Eagle::PhysicalSpace::point;
using Fragments = std::vector<std::vector<point>>;
using ScanforgeTest::ConsoleCapture;

// The console keeps a line without its line end.
const char NoHeights[] = "\n      Warning: For some points we have no heights! ";

// A grid of the bundle at the time whose positions are the fragments "f0", "f1", ...
void addGrid(const Fiber::BundlePtr& bundle, const std::string& grid, const Fragments& fragments, double time = 0)
{
    // The square brackets make the time slice, the grid and the positions field where they don't
    // exist yet, so a grid can be added to an empty bundle or beside grids already there. The call
    // operator used in positionsOf, by contrast, looks things up and may return null.
    const Fiber::RepresentationRef rep = (*(*bundle)[time])[grid]->makeCartesianRepresentation(3, "");
    const Fiber::Field::Ref positions((*rep)[Fiber::FIBER_POSITIONS]);
    // With no fragments the loop does nothing, but the positions field has already been made
    // above. The test of grids without fragments needs exactly this state for its source grid "b".
    for (size_t f = 0; f < fragments.size(); ++f)
        positions->createCreator(Fiber::MemBase::ArrayRef(ScanforgeTest::memArray(fragments[f])),
                                 "f" + std::to_string(f), 0, Kelbo::Cache::MemCache());
}

// The grid is put at time 0, the time at which positionsOf looks.
Fiber::BundlePtr bundleOf(const std::string& grid, const Fragments& fragments)
{
    Fiber::BundlePtr bundle(new Fiber::Bundle);
    addGrid(bundle, grid, fragments);
    return bundle;
}

// The positions of a grid at time 0, fragment by fragment.
Fragments positionsOf(const Fiber::BundlePtr& bundle, const std::string& grid)
{
    // Each lookup stage can come back null: no slice, no grid or no positions all give an empty
    // list. A caller that indexes the result with [0] therefore relies on the grid and a fragment
    // being there.
    Fragments out;
    double t = 0;
    const auto slice = (*bundle)(t);
    const Fiber::Grid::Ref g = slice ? (*slice)(grid) : Fiber::Grid::Ref();
    const Fiber::Field::Ref positions = g ? g->CartesianPositions() : Fiber::Field::Ref();
    if (!positions)
        return out;
    for (const Fiber::FragmentIDRef& id : positions->getFragmentIDs()) {
        const Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> a(positions->getData(id));
        // A fragment whose data is not a one-dimensional array of points still gets an empty
        // entry, so the position in the list keeps matching the order of the fragment IDs.
        out.push_back(a ? ScanforgeTest::valuesOf(*a) : std::vector<point>());
    }
    return out;
}

// The lattice x, y = 0 ... n - 1 with z = x + 2y.
std::vector<point> lattice(int n)
{
    // Row by row with x running fastest, so node (x, y) is point number y * n + x. The heights are
    // small whole numbers, which a float holds exactly; the tests can compare them without a
    // tolerance.
    std::vector<point> list;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            list.emplace_back(x, y, x + 2.0 * y);
    return list;
}

// The tests fill this by position, as in {cloud, 1, 0.5, 4, true}, so a member inserted in the
// middle shifts the values after it, often without a compile error. New members belong at the end.
struct Params {
    std::string cloud;
    // 0 searches in x and y with the quadtree, 1 searches in space with the octree; other values
    // are answered with "Broken Modus".
    int modus = 0;
    double search = 0.5;
    // Bounds the doubling, not the first query: a first radius above it is still tried once.
    double max = 4;
    bool removeDuplicates = false;
    bool initialize = false;
    // Takes effect with initialize set. It then replaces the target's own z before the search, so
    // in 3D it also decides where the query lies.
    double initial = 0;
    // When empty, the grids of the source file are taken whatever their names; a name that matches
    // none ends in "Have no source points".
    std::string gridSource = "";
    std::string raster = "";
    std::string rasterField = "";
};

// The constructor wants the members in another order than Params has them, with four neighbouring
// strings: raster, raster field, cloud, source grid. Swapping two of them would still compile, so
// this is the one place where the order is spelled out.
std::unique_ptr<Scanforge::MapHeightOnPositions> converter(const Params& p)
{
    return std::make_unique<Scanforge::MapHeightOnPositions>(p.raster, p.rasterField, p.cloud, p.gridSource,
                                                             p.removeDuplicates, p.modus, p.search, p.max, p.initialize,
                                                             p.initial);
}

// Records each report as one string, such as "... Search tree #1/2", so a test can compare the
// whole sequence of texts, positions and totals at once.
class Progress : public Kelbo::LoaderProgress {
public:
    bool progress(const std::string& text, int current, int total) override
    {
        reports.push_back(text + std::to_string(current) + "/" + std::to_string(total));
        return true;
    }
    std::vector<std::string> reports;
};

// googletest builds a new fixture for each test, so each one works in a folder of its own. Within
// a test the folder is shared: a second save to "out.f5" replaces the first, and a file left by
// one case is still there for the next.
class MapHeights : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X in place, which is why this is a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/heights-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir = folder;
    }
    // Removes the folder with all its contents, so the tests need not delete the files they write.
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return dir + "/" + name; }

    // A source file of one grid "cloud" holding the fragments.
    std::string source(const Fragments& fragments, const std::string& name = "source.f5")
    {
        const Fiber::BundlePtr b = bundleOf("cloud", fragments);
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a string.
        EXPECT_TRUE(b->save(file(name))) << b->getLastError();
        return file(name);
    }

    // Maps onto targets of one fragment; the mapped positions, or the converter's message.
    std::vector<point> mapped(const Params& p, const std::vector<point>& targets, std::string* message = nullptr)
    {
        auto c = converter(p);
        c->setBundle(bundleOf("target", {targets}));
        c->setOutputFileName(file("out.f5"));
        // The upper fragment number 1000 lies far beyond the single fragment the sources here
        // have; a range past the end just takes what exists.
        const std::string m = c->mapWithPointCloud(0, 1000);
        // A caller that passes no message pointer expects success, so an unexpected message fails
        // the test here.
        if (message)
            *message = m;
        else
            EXPECT_EQ(m, "");
        // Read from the bundle in memory, not from the saved file. at(0) throws if the target grid
        // or its fragment is gone, where [0] would be undefined behaviour.
        return positionsOf(c->getBundle(), "target").at(0);
    }

    static std::string bytesOf(const std::string& path)
    {
        // Binary mode and the unformatted stream iterator keep each byte, white space included. A
        // file that can't be opened gives an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir;
};

TEST_F(MapHeights, TargetsTakeTheHeightOfTheNearestSourcePointAndTheFileHoldsThem)
{
    // 64 nodes with spacing 1. A target at 0.3, 0.3 from its node is sqrt(0.18), about 0.42, away,
    // which is inside the default first radius of 0.5.
    const std::string cloud = source({lattice(8)});
    std::vector<point> targets;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            targets.emplace_back(x + 0.3, y + 0.3, x + 2.0 * y); // mode 1 finds the node of equal z
    for (int modus : {0, 1}) {
        SCOPED_TRACE(modus);
        ConsoleCapture console;
        auto c = converter({cloud, modus});
        // The plain pointer is kept to read the reports later, while ownership goes to the
        // reference handed to the converter. It must not be used after c is gone, which here is
        // the end of the loop body.
        auto* progress = new Progress;
        c->setProgress(Fiber::ProgressRef(progress));
        // The second fragment makes the search report two steps. Its point lies beside node (3,
        // 3), whose height is 3 + 2 * 3 = 9.
        c->setBundle(bundleOf("target", {targets, {point(3.3, 3.3, 9)}}));
        c->setOutputFileName(file("out.f5"));
        ASSERT_EQ(c->mapWithPointCloud(0, 0), "");
        EXPECT_TRUE(console.lines.empty());
        // The total counts source fragments while the tree is filled, here one, and target
        // fragments while it is searched, here two. The current number starts from 0.
        EXPECT_EQ(progress->reports, (std::vector<std::string>{"MapHeightsOnPositions, Fill tree #0/1",
                                                               "MapHeightsOnPositions, Search tree #0/2",
                                                               "MapHeightsOnPositions, Search tree #1/2"}));
        EXPECT_EQ(modus == 0 ? c->SourceQuadTree->getSize() : c->SourceOcTree->getSize(), 64u);
        // Just the tree of the chosen modus is built; the pointer to the other one must stay null.
        EXPECT_FALSE(modus == 0 ? bool(c->SourceOcTree) : bool(c->SourceQuadTree));

        bool ok = false;
        // Loading into a bundle of its own checks what was written to disk, independent of the
        // bundle the converter still holds in memory.
        const Fiber::BundlePtr back =
            Fiber::Bundle::load(ok, file("out.f5"), Fiber::BundlePtr(), Fiber::ProgressRef(), true);
        ASSERT_TRUE(ok);
        const Fragments stored = positionsOf(back, "target");
        ASSERT_EQ(stored.size(), 2u);
        ASSERT_EQ(stored[0].size(), targets.size());
        for (size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(stored[0][i][0], targets[i][0]);
            EXPECT_EQ(stored[0][i][1], targets[i][1]);
            // Rounding down gives back the node the target was placed beside: (3.3, 2.3) belongs
            // to (3, 2) with height 3 + 2 * 2 = 7. x and y are compared above because mapping may
            // change z alone.
            EXPECT_EQ(stored[0][i][2], std::floor(targets[i][0]) + 2 * std::floor(targets[i][1])) << i;
        }
        EXPECT_EQ(stored[1][0][2], 9.0);
    }
}

TEST_F(MapHeights, RadiusDoublesWhileBelowTheMaximum)
{
    // One source point at the origin, a target at each distance along x at the same height; radii
    // 1, 2 and 4 are tried under a maximum of 8; with 10 over 5, only 10. The source's height 0.1 is
    // mapped as its float, so a target that kept its own 0.1 tells.
    const std::string cloud = source({{point(0, 0, 0.1)}});
    struct Case {
        double search, max, distance;
        bool found;
    };
    // The radius is inclusive: distances 1 and 4 are found at radii 1 and 4. Distance 4.5 would
    // need radius 8, which is not below the maximum of 8 and so is not tried. Likewise a maximum
    // of 1.5 stops the search after radius 1, as 2 is above it.
    const Case cases[] = {
        {1, 8, 0.75, true}, {1, 8, 1, true},   {1, 8, 4, true},    {1, 8, 4.5, false},
        {1, 8, 6, false},   {10, 5, 10, true}, {10, 5, 15, false}, {1, 1.5, 1, true},
    };
    for (const Case& k : cases)
        for (int modus : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "radius " << k.search << " max " << k.max << " distance " << k.distance
                                            << " modus " << modus);
            ConsoleCapture console;
            // The target has the source's height, so the distance in space equals the distance
            // along x and one table serves both modes.
            const auto after = mapped({cloud, modus, k.search, k.max}, {point(k.distance, 0, 0.1)});
            // double(0.1f) is about 0.1000000015, so an exact comparison separates a mapped height
            // from the target's untouched 0.1.
            EXPECT_EQ(after[0][2], k.found ? double(0.1f) : 0.1);
            EXPECT_EQ(console.lines, k.found ? std::vector<std::string>{} : std::vector<std::string>{NoHeights});
        }
}

TEST_F(MapHeights, RadiiThatCannotGrowEndTheSearchAfterTheFirstQuery)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string cloud = source({{point(0, 0, 7), point(5, 5, 3)}});
    struct Case {
        double search, max;
        double onPoint, nearby; // heights after at the point and 0.5 from it
    };
    // Zero still finds a point at exactly the same place, but doubling it stays at zero. A
    // negative or NaN radius finds nothing, not even there. A NaN maximum fails the comparison
    // that allows doubling, so one query is made: 0.25 misses the target 0.5 away, 1 reaches it. A
    // value of 1 in the last two columns is the target's own height.
    const Case cases[] = {
        {0, 8, 7, 1}, {-1, 8, 1, 1}, {nan, 8, 1, 1}, {0.25, nan, 7, 1}, {1, nan, 7, 7}, {inf, inf, 7, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << k.search << " max " << k.max);
        ConsoleCapture console;
        const auto after = mapped({cloud, 0, k.search, k.max}, {point(0, 0, 1), point(0.5, 0, 1)});
        EXPECT_EQ(after[0][2], k.onPoint);
        EXPECT_EQ(after[1][2], k.nearby);
    }
}

TEST_F(MapHeights, DuplicatesFloatHeightsAndInitialHeights)
{
    // Two points at (1, 1) with z 1 and 5, a point of z 0.1 at (4, 4).
    const std::string cloud = source({{point(1, 1, 1), point(1, 1, 5), point(4, 4, 0.1)}});
    struct Case {
        const char* what;
        Params params;
        point target;
        double z;
        // The number of points the tree holds afterwards, which shows whether duplicates were
        // dropped.
        unsigned long long indexed;
    };
    // Default radii here are 0.5, 1 and 2. The target at (9, 9) is about 7.07 from (4, 4), so it
    // keeps the initial -3. In 3D a query at z 0.3 is 0.2 from the point at 0.1 and finds it,
    // while z 20 or 50 is out of reach and stays. At z 4.9 the twin at 5 is nearer than the one at
    // 1, which is why 3D must keep both.
    const Case cases[] = {
        {"duplicates removed, the first stays", {cloud, 0, 0.5, 4, true}, point(1.2, 1, 9), 1, 2},
        {"duplicates kept, the first found", {cloud, 0, 0.5, 4, false}, point(1.2, 1, 9), 1, 3},
        {"never removed in 3D", {cloud, 1, 0.5, 4, true}, point(1, 1, 4.9), 5, 3},
        {"a float height", {cloud, 0, 0.5, 4}, point(4, 4, 0), double(0.1f), 3},
        {"initial height where nothing is found", {cloud, 0, 0.5, 4, false, true, -3}, point(9, 9, 0), -3, 3},
        {"initial height in 3D, far from everything", {cloud, 1, 0.5, 4, false, true, 20}, point(4, 4, 0), 20, 3},
        {"the initial height is the 3D query's z",
         {cloud, 1, 0.5, 4, false, true, 0.3},
         point(4, 4, 50),
         double(0.1f),
         3},
        {"without it the query is far", {cloud, 1, 0.5, 4}, point(4, 4, 50), 50, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = converter(k.params);
        c->setBundle(bundleOf("target", {{k.target}}));
        c->setOutputFileName(file("out.f5"));
        ASSERT_EQ(c->mapWithPointCloud(0, 0), "");
        EXPECT_EQ(positionsOf(c->getBundle(), "target")[0][0][2], k.z);
        EXPECT_EQ(k.params.modus == 0 ? c->SourceQuadTree->getSize() : c->SourceOcTree->getSize(), k.indexed);
    }
    // Guards the rows above: if the float and the double were equal, they could not show that
    // heights pass through a float.
    EXPECT_NE(double(0.1f), 0.1);
}

TEST_F(MapHeights, OnlyTheFragmentsFirstToLastAreIndexedNumberedFromZero)
{
    // Five fragments of two points each, fragment f at x = 10 f; targets beside each.
    Fragments fragments;
    std::vector<point> targets;
    for (int f = 0; f < 5; ++f) {
        fragments.push_back({point(10 * f, 0, 100 + f), point(10 * f, 1, 200 + f)});
        // The target is 0.25 from the first point of its fragment and over 1 from the second, so
        // it takes 100 + f and not 200 + f. Neighbouring fragments are 10 apart, beyond the
        // maximum of 2, and can't stand in for one that was left out.
        targets.emplace_back(10 * f + 0.25, 0, -1);
    }
    const std::string cloud = source(fragments);
    auto c = converter({cloud, 0, 0.5, 2});
    c->setBundle(bundleOf("target", {targets}));
    c->setOutputFileName(file("out.f5"));
    // Both ends of the range are included: fragments 2 and 3 are indexed.
    ASSERT_EQ(c->mapWithPointCloud(2, 3), "");
    const auto after = positionsOf(c->getBundle(), "target")[0];
    // Targets beside fragments 0, 1 and 4 keep their own -1, as those fragments are not in the
    // tree.
    const double z[] = {-1, -1, 102, 103, -1};
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(after[f][2], z[f]) << f;
    std::vector<unsigned long long> numbers;
    // Radius 100 around (25, 0) covers the whole cloud, so all indexed points are returned: two
    // fragments of two points. Their numbers 0 to 3 count from the first indexed point, not from
    // the start of the file. Sorting makes the comparison independent of the order in which the
    // tree reports them.
    c->SourceQuadTree->getEuclideanRangeFine(point(25, 0, 0), 100, numbers);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<unsigned long long>{0, 1, 2, 3}));
}

TEST_F(MapHeights, ManyTargetsOfAFragmentInAnyOrderTakeTheHeightsOfOneSearchEach)
{
    // Source points at random over 40 m by 40 m, some twice; the converter's own tree then answers
    // each target alone. Targets enough for the search to take them in its own order, which must
    // not change any height: a lattice in rows, shuffled, on one line, on one point, and with
    // targets without finite coordinates among them.
    std::mt19937_64 rng(11);
    // The heights are random doubles, which a float seldom holds exactly; the expected value below
    // must be rounded the same way.
    std::uniform_real_distribution<double> at(0, 40), height(0, 5);
    std::vector<point> cloudPoints;
    for (int i = 0; i < 4000; ++i)
        cloudPoints.emplace_back(at(rng), at(rng), height(rng));
    // Copies points 0, 7, 14 up to 1393 to the end, where they get the numbers 4000 to 4199. Equal
    // distances then occur, and both ways of searching must settle them alike.
    for (int i = 0; i < 200; ++i)
        cloudPoints.push_back(cloudPoints[std::size_t(i) * 7]);
    const std::string cloud = source({cloudPoints});
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;

    // 8100 targets from -2 to 42.5 in both directions, so the outer rows lie beyond the cloud and
    // some targets find nothing.
    std::vector<point> rows;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 90; ++x)
            rows.emplace_back(-2 + 0.5 * x, -2 + 0.5 * y, height(rng));
    std::vector<point> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::vector<point> line, one(3000, point(20.1, 19.9, 2)), unusual = shuffled;
    // Runs along x from -1 to 48.99. With radii 0.25 to 2, the far end is out of reach of a cloud
    // that ends at 40.
    for (int i = 0; i < 5000; ++i)
        line.emplace_back(-1 + 0.01 * i, 13.3, height(rng));
    // The step 97 is odd, so i alternates between even and odd: odd ones get a NaN x, even ones an
    // infinite y. Their height 1 is what they must still have afterwards.
    for (std::size_t i = 0; i < unusual.size(); i += 97)
        unusual[i] = i % 2 ? point(nan, unusual[i][1], 1) : point(unusual[i][0], inf, 1);
    struct Case {
        const char* name;
        // A reference, so the vectors named in the table must outlive it; a temporary must not be
        // put here.
        const std::vector<point>& targets;
    };
    const Case cases[] = {
        {"rows", rows}, {"shuffled", shuffled}, {"line", line}, {"one point", one}, {"not finite", unusual}};
    for (const Case& k : cases)
        for (int modus : {0, 1}) {
            SCOPED_TRACE(testing::Message() << k.name << ", Modus " << modus);
            // Radius 0.25 and maximum 4 are repeated in the single queries below and must be
            // changed together with them.
            auto c = converter({cloud, modus, 0.25, 4});
            c->setBundle(bundleOf("target", {k.targets}));
            c->setOutputFileName(file("out.f5"));
            ASSERT_EQ(c->mapWithPointCloud(0, 0), "");
            const std::vector<point> after = positionsOf(c->getBundle(), "target").at(0);
            ASSERT_EQ(after.size(), k.targets.size());
            for (std::size_t i = 0; i < after.size(); ++i) {
                // Taken from the list as it was before the mapping, since in 3D the target's
                // original z is part of the distance.
                const point& q = k.targets[i];
                unsigned long long number = 0;
                const bool found = modus == 0 ? c->SourceQuadTree->getEuclideanNearestDoubling(q, 0.25, 4, number)
                                              : c->SourceOcTree->getEuclideanNearestDoubling(q, 0.25, 4, number);
                // The number can index cloudPoints directly because the cloud is a single
                // fragment, counted from 0, with duplicates kept. With duplicates removed or a
                // later first fragment the two would no longer line up.
                const double want = found ? double(float(cloudPoints.at(number)[2])) : q[2];
                // ASSERT ends the test at the first wrong target instead of printing thousands of
                // failures.
                ASSERT_EQ(after[i][2], want) << "target " << i;
            }
        }
}

TEST_F(MapHeights, ParameterTextAndModusChecks)
{
    // Empty names leave no line in the text, nor do the two options that are off. Numbers are
    // printed with six decimals.
    Params plain{"", 0, 1, 10};
    EXPECT_EQ(converter(plain)->printSecondary(),
              "\nModus is quadtree (2.5D-search): \nSearchRadius: 1.000000 \nMaxRadius: 10.000000 ");
    Params all{"c.f5", 1, 0.25, 8, true, true, -2.5, "cloud", "r.f5", "Height"};
    EXPECT_EQ(
        converter(all)->printSecondary(),
        "\nSourceRasterName: r.f5 \nSourceRasterFieldName: Height \nSourcePoinCloudName: c.f5 \nGridNameSource: cloud "
        "\nModus is octree (3D-search): \nSearchRadius: 0.250000 \nMaxRadius: 8.000000 "
        "\nInitialize entire heights to: -2.500000 \nRemove duplicated points (slow) ");
    EXPECT_EQ(converter(all)->Run(), 1);

    // A broken Modus is answered before the (missing) file is read; no name before anything.
    struct Case {
        std::string cloud;
        int modus;
        const char* message;
    };
    // The rows fix the order of the checks: names first, as modus 7 without a name still gives
    // "Have no names", then the modus, then the file. An empty message stands for the load
    // failure, whose text includes the path.
    const Case cases[] = {{file("missing.f5"), 2, "Broken Modus"},
                          {file("missing.f5"), -1, "Broken Modus"},
                          {"", 0, "Have no names"},
                          {"", 7, "Have no names"},
                          {file("missing.f5"), 0, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.modus);
        Params p{k.cloud, k.modus, 1, 10};
        // A raster and a source grid are named in each case, yet an empty cloud name is still
        // "Have no names": neither can replace it for mapWithPointCloud.
        p.raster = "r.f5";
        p.gridSource = "cloud";
        auto c = converter(p);
        if (k.modus != 0 && k.modus != 1) {
            EXPECT_EQ(c->printSecondary().find("Modus"), std::string::npos);
        }
        c->setBundle(bundleOf("target", {{point(0, 0, 0)}}));
        c->setOutputFileName(file("out.f5"));
        const std::string expected = *k.message ? k.message : "Can not load source point cloud: " + k.cloud;
        EXPECT_EQ(c->mapWithPointCloud(0, 10), expected);
        EXPECT_FALSE(fs::exists(file("out.f5")));
    }
}

TEST_F(MapHeights, FailuresChangeNothingAndSaveNothing)
{
    const std::string cloud = source({lattice(4)});
    const std::string earlier = file("out.f5");
    {
        const Fiber::BundlePtr b = bundleOf("earlier", {{point(1, 2, 3)}});
        ASSERT_TRUE(b->save(earlier));
    }
    const std::string before = bytesOf(earlier);
    std::ofstream(file("damaged.f5")) << "not a bundle at all";
    std::ofstream(file("foreign.f5")) << "x y z\n1 2 3\n";
    {
        // The inner block closes the stream, so the half file is complete on disk before a case
        // reads it. Unlike the two text files, it begins as a real bundle does.
        std::ofstream cut(file("cut.f5"), std::ios::binary);
        const std::string whole = bytesOf(cloud);
        cut << whole.substr(0, whole.size() / 2);
    }

    struct Case {
        const char* what;
        Params params;
        bool withBundle;
        std::string message;
    };
    const Case cases[] = {
        {"missing source", {file("none.f5")}, true, "Can not load source point cloud: " + file("none.f5")},
        {"damaged source", {file("damaged.f5")}, true, "Can not load source point cloud: " + file("damaged.f5")},
        {"cut source", {file("cut.f5")}, true, "Can not load source point cloud: " + file("cut.f5")},
        {"column text as source", {file("foreign.f5")}, true, "Can not load source point cloud: " + file("foreign.f5")},
        {"a folder as source", {dir}, true, "Can not load source point cloud: " + dir},
        {"no source grid taken", {cloud, 0, 0.5, 4, false, false, 0, "elsewhere"}, true, "Have no source points"},
        {"no source grid taken, 3D", {cloud, 1, 0.5, 4, false, false, 0, "elsewhere"}, true, "Have no source points"},
        {"no bundle", {cloud}, false, "null bundle ptr"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = converter(k.params);
        // Held outside the converter so its heights can be checked after the call. The nearest
        // lattice node to (1.2, 1) is (1, 1) with height 3, so a z of 9 shows that nothing was
        // mapped.
        const Fiber::BundlePtr target = bundleOf("target", {{point(1.2, 1, 9)}});
        if (k.withBundle) {
            if (k.params.gridSource == "elsewhere")
                c->useGrid("target");
            c->setBundle(target);
        }
        c->setOutputFileName(earlier);
        EXPECT_EQ(c->mapWithPointCloud(0, 10), k.message);
        EXPECT_EQ(positionsOf(target, "target")[0][0][2], 9.0);
        EXPECT_EQ(bytesOf(earlier), before);
    }

    // A tree left from an earlier call does not serve a call that built none.
    Params p{cloud};
    auto c = converter(p);
    c->setBundle(bundleOf("target", {{point(1.2, 1, 9)}}));
    c->setOutputFileName(file("first.f5"));
    ASSERT_EQ(c->mapWithPointCloud(0, 10), "");
    // One fragment without any points: the file loads, but there is nothing to index.
    c->SourcePoinCloudName = source({{}}, "empty.f5");
    EXPECT_EQ(c->mapWithPointCloud(0, 10), "Have no source points");
    // The quadtree of the first call is still set, so a non-null pointer does not show that the
    // latest call built a tree. The message has to come from what that call itself indexed.
    EXPECT_TRUE(c->SourceQuadTree);

    // A failed save is told, and the earlier file stays whole.
    c->SourcePoinCloudName = cloud;
    c->setOutputFileName(dir + "/no-folder/out.f5");
    const std::string message = c->mapWithPointCloud(0, 10);
    // rfind with start 0 tests for a prefix. The reason after the colon depends on the system, so
    // it is not compared.
    EXPECT_EQ(message.rfind("Cannot write " + dir + "/no-folder/out.f5: ", 0), 0u) << message;
    c->setOutputFileName(dir);
    EXPECT_EQ(c->mapWithPointCloud(0, 10).rfind("Cannot write " + dir + ": ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(dir));

    // A save that fails part way over the earlier output file is told with its reason, and that
    // file stays as it was; the target fragment without data was passed over.
    const Fiber::BundlePtr unwritable = bundleOf("target", {{point(1.2, 1, 9)}});
    const Fiber::Field::Ref positions = (*(*unwritable)[0.0])["target"]->CartesianPositions();
    // Adds a fragment whose creator is the plain base class and delivers no array. Mapping passes
    // over it, but saving the bundle can't write it.
    positions->setCreator(positions->getFragmentIDCollection()->getFragmentID(std::string("no data")),
                          Fiber::CreatorRef(new Fiber::CreativeArrayBase));
    c->setBundle(unwritable);
    c->setOutputFileName(earlier);
    const std::string failed = c->mapWithPointCloud(0, 10);
    EXPECT_EQ(failed.rfind("Cannot write " + earlier + ": ", 0), 0u) << failed;
    EXPECT_NE(failed.find("has no data to write"), std::string::npos) << failed;
    EXPECT_EQ(bytesOf(earlier), before);
    // The heights are mapped in memory before the save, so after a failed save the bundle already
    // holds the new height 3 while the file has the old content. A caller must not take the
    // message to mean that the bundle is unchanged.
    EXPECT_EQ(positionsOf(unwritable, "target")[0][0][2], 3.0);
}

TEST_F(MapHeights, GridsWithoutPositionsOrFragmentsAreToldAndPassedOver)
{
    const std::string cloud = source({lattice(4)});
    Fiber::BundlePtr target = bundleOf("target", {{point(1.2, 1, 9)}});
    (*(*target)[0.0])["bare"];                                      // no positions
    (*(*target)[0.0])["empty"]->makeCartesianRepresentation(3, ""); // no positions field
    // Asking the representation for the field creates it; it then exists without any fragment,
    // which gives a different message from a missing field.
    Fiber::Field::Ref((*(*(*target)[0.0])["nofragments"]->makeCartesianRepresentation(3, ""))[Fiber::FIBER_POSITIONS]);
    ConsoleCapture console;
    auto c = converter({cloud});
    c->setBundle(target);
    c->setOutputFileName(file("out.f5"));
    ASSERT_EQ(c->mapWithPointCloud(0, 10), "");
    // One line for each of the three odd grids, in the order "bare", "empty", "nofragments"; the
    // good grid "target" adds none, and the call as a whole still succeeds.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"no positions", "no positions", "no fragment data"}));
    EXPECT_EQ(positionsOf(target, "target")[0][0][2], 3.0);

    // The same for source grids: the grid that is taken last is searched.
    const Fiber::BundlePtr sources = bundleOf("a", {{point(1, 1, 42)}});
    addGrid(sources, "b", {});
    ASSERT_TRUE(sources->save(file("two.f5")));
    // The capture keeps collecting across calls, so it is emptied to compare the lines of the next
    // call alone.
    console.lines.clear();
    c->SourcePoinCloudName = file("two.f5");
    EXPECT_EQ(c->mapWithPointCloud(0, 10), "");
    // The source grid "b" has no fragments; the target's grids are told again.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"no fragment data", "no positions", "no positions",
                                                       "no fragment data", NoHeights}));
    // Still 3 from the first call, not 42: the empty grid "b" took the place of "a", so nothing
    // was found and the warning was given.
    EXPECT_EQ(positionsOf(target, "target")[0][0][2], 3.0);

    // A source grid with a chart but no vertices, and one with vertices but no chart, are told and
    // leave the tree of the grid before them.
    const Fiber::BundlePtr odd = bundleOf("a", {{point(1, 1, 42)}});
    (*(*odd)[0.0])["b"]->makeCartesianChart("");
    (*(*odd)[0.0])["c"]->makeSkeleton(Fiber::SkeletonID(0, 0));
    ASSERT_TRUE(odd->save(file("odd.f5")));
    console.lines.clear();
    c->SourcePoinCloudName = file("odd.f5");
    EXPECT_EQ(c->mapWithPointCloud(0, 10), "");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"No representation", "No Cartesian Chart", "no positions",
                                                       "no positions", "no fragment data"}));
    // Grids "b" and "c" fail before they replace the tree, so the point of "a" is searched and its
    // 42 arrives. This is the opposite of a grid with a positions field but no fragments, as
    // above.
    EXPECT_EQ(positionsOf(target, "target")[0][0][2], 42.0);
}

// A uniform raster of 2 x 2 fragments of 3 x 3 nodes, spacing 1 from (10, 20), with a height field.
Fiber::Grid::Ref raster(const std::string& field, double (*height)(double x, double y))
{
    // Six nodes in each direction, x from 10 to 15 and y from 20 to 25. Fragments don't share
    // nodes: one ends at x = 12 and the next begins at 13, so the cell between them needs data
    // from both.
    const uint64_t fragments[3] = {2, 2, 1}, nodes[3] = {3, 3, 1};
    Fiber::Grid::Ref grid = Fiber::FragmentedUniformGrid3D::make(
        "raster", point(10, 20, 0), Eagle::PhysicalSpace::vector(1, 1, 1), fragments, nodes);
    const Fiber::Field::Ref heights((*grid->getCartesianRepresentation(""))[field]);
    for (uint64_t b = 0; b < 2; ++b)
        for (uint64_t a = 0; a < 2; ++a) {
            // The plain pointer is for writing the values; the reference made from it in the next
            // line owns the array.
            auto* h = new Fiber::MemArray<3, double>(Fiber::MultiIndex<3>(3, 3, 1), Fiber::CreatorLink());
            const Fiber::MemBase::ArrayRef array(h);
            for (uint64_t j = 0; j < 3; ++j)
                for (uint64_t i = 0; i < 3; ++i)
                    (*h)[Fiber::MultiIndex<3>(i, j, 0)] = height(10.0 + 3 * a + i, 20.0 + 3 * b + j);
            // The name ties the array to its block of the grid, so it comes from the same class
            // that made the grid. For a = 1 and i = 2 the node filled above is x = 10 + 3 + 2 =
            // 15.
            heights->createCreator(array, Fiber::FragmentedUniformGrid3D::fragmentName(a, b, 0), 0,
                                   Kelbo::Cache::MemCache());
        }
    return grid;
}

TEST_F(MapHeights, RasterHeightsAreInterpolatedOntoTheLastTargetGrid)
{
    {
        Fiber::BundlePtr b(new Fiber::Bundle);
        (*b)[0.0]->setGrid("flat", raster("Height", [](double, double) { return 5.0; }));
        ASSERT_TRUE(b->save(file("flat.f5")));
        Fiber::BundlePtr tilted(new Fiber::Bundle);
        (*tilted)[0.0]->setGrid("tilted", raster("Height", [](double x, double y) { return x + 2 * y; }));
        ASSERT_TRUE(tilted->save(file("tilted.f5")));
    }
    // Nodes, corners of the raster, and points between the nodes of two and of four fragments.
    const std::vector<point> inside = {point(10, 20, -1), point(12.5, 21.25, -1), point(15, 25, -1),
                                       point(13, 23.5, -1), point(12.5, 22.5, -1)};
    // Each lies outside through one side only: left of x = 10, right of x = 15 and above y = 25.
    // They must keep their -1.
    const std::vector<point> outside = {point(9.5, 21, -1), point(15.5, 21, -1), point(12, 26, -1)};
    for (const char* name : {"flat.f5", "tilted.f5"}) {
        SCOPED_TRACE(name);
        Params p;
        p.raster = file(name);
        p.rasterField = "Height";
        auto c = converter(p);
        Fiber::BundlePtr target = bundleOf("a", {inside});
        // Grid "b" gets points inside and outside as separate fragments, so each fragment has one
        // expected result.
        addGrid(target, "b", {inside, outside});
        c->setBundle(target);
        c->setOutputFileName(file("out.f5"));
        ASSERT_EQ(c->mapWithRaster(), "");
        bool ok = false;
        const Fiber::BundlePtr back =
            Fiber::Bundle::load(ok, file("out.f5"), Fiber::BundlePtr(), Fiber::ProgressRef(), true);
        ASSERT_TRUE(ok);
        const Fragments b = positionsOf(back, "b");
        ASSERT_EQ(b.size(), 2u);
        // Linear interpolation reproduces a plane, and these coordinates are multiples of a
        // quarter, so exact equality holds: (12.5, 21.25) gives 12.5 + 42.5 = 55.
        for (const point& q : b[0])
            EXPECT_EQ(q[2], std::string(name) == "flat.f5" ? 5.0 : q[0] + 2 * q[1]);
        for (const point& q : b[1])
            EXPECT_EQ(q[2], -1.0);
        EXPECT_EQ(positionsOf(back, "a")[0][1][2], -1.0); // only the last grid taken
    }
}

TEST_F(MapHeights, RasterFailuresAreAnsweredWithTheirMessages)
{
    {
        Fiber::BundlePtr b(new Fiber::Bundle);
        (*b)[0.0]->setGrid("raster", raster("Height", [](double, double) { return 5.0; }));
        ASSERT_TRUE(b->save(file("raster.f5")));
    }
    const std::string cloud = source({lattice(3)}, "cloud.f5");
    std::ofstream(file("damaged.f5")) << "garbage";
    struct Case {
        const char* what;
        std::string raster, field, grid;
        bool withBundle;
        std::string message;
    };
    // Loading a raster fails with the same text as loading a cloud, and a missing target grid is
    // called a source grid. Naming the positions as the height field gives no message: the file is
    // saved and the target keeps its height.
    const Case cases[] = {
        {"no bundle", file("raster.f5"), "Height", "", false, "null bundle ptr"},
        {"no target grid taken", file("raster.f5"), "Height", "other", true, "Have no source grid"},
        {"missing raster", file("none.f5"), "Height", "", true, "Can not load source point cloud: " + file("none.f5")},
        {"damaged raster", file("damaged.f5"), "Height", "", true,
         "Can not load source point cloud: " + file("damaged.f5")},
        {"a cloud, no raster", cloud, "Height", "", true, "Have no uniform grid"},
        {"no such field", file("raster.f5"), "Elevation", "", true,
         "PointCloudToUniform--> No height field with nameElevation"},
        {"the positions are no heights", file("raster.f5"), "Positions", "", true, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Params p;
        p.raster = k.raster;
        p.rasterField = k.field;
        auto c = converter(p);
        // (11, 21) is a node of the raster with height 5, so an unchanged 9 shows that no height
        // was mapped.
        const Fiber::BundlePtr target = bundleOf("target", {{point(11, 21, 9)}});
        if (!k.grid.empty())
            c->useGrid(k.grid);
        if (k.withBundle)
            c->setBundle(target);
        c->setOutputFileName(file("out.f5"));
        EXPECT_EQ(c->mapWithRaster(), k.message);
        EXPECT_EQ(positionsOf(target, "target")[0][0][2], 9.0);
        // "out.f5" is not deleted between the cases, so the one that succeeds has to stay last in
        // the table; a failing case after it would find its file.
        EXPECT_EQ(fs::exists(file("out.f5")), k.message.empty());
    }
}

} // namespace
