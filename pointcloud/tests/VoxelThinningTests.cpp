// Voxel thinning: the voxel map and its keys, the kept points and their normals, and the entry on
// bundle files, its output read back from the file (voxel order is not fixed, so kept points are
// compared as sets).
#include "ScanforgeTestSupport.hpp"

#include <Scanforge/VoxelThinning.hpp>

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>

#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;
namespace fs = std::filesystem;
using Triple = std::array<double, 3>;

// The array form brings comparison operators, so points and normals can be members of std::set and
// be compared whole with EXPECT_EQ. A Triple holding a NaN is unequal even to itself, so such
// expectations have to be checked component by component.
Triple tripleOf(const point& p)
{
    return {p[0], p[1], p[2]};
}
Triple tripleOf(const vector& v)
{
    return {v[0], v[1], v[2]};
}

// It serves in two roles: as a damaged coordinate in input points, and in tables of expected
// values as the mark for a component that is left unchecked.
const double nan = std::nan("");
const double inf = HUGE_VAL;

// With voxel size 1 the first three points share a voxel and the fourth is alone. The shared
// voxel's heights are 0.25, 0.75 and 0.5, so its median point is (0.75, 0.25, 0.5). The
// coordinates are exact binary fractions, which lets tests compare them with equality.
const std::vector<point> fourPoints = {point(0, 0, 0.25), point(0.5, 0.5, 0.75), point(0.75, 0.25, 0.5),
                                       point(1.5, 0.25, 0.125)};

// The n x n x layers lattice of the spacing from the origin, x fastest.
std::vector<point> lattice(int n, int layers, double spacing, double slope = 0)
{
    std::vector<point> list;
    // The loops run with x innermost, giving n * n * layers points. The slope tilts each layer
    // along x: with spacing 0.25 and slope 0.5, the point at i = 4 lies at x = 1 and is raised by
    // 0.5.
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                list.emplace_back(i * spacing, j * spacing, k * spacing + slope * i * spacing);
    return list;
}

// Creators take the untyped array reference, so the typed array is wrapped here before it is
// handed to createCreator.
Fiber::MemBase::ArrayRef arrayOf(const std::vector<point>& list)
{
    return Fiber::MemBase::ArrayRef(ScanforgeTest::memArray(list));
}

// The name is the key under which the fragment's kept points are found again in the output, so the
// names of grids that are thinned together should differ.
struct Fragment {
    std::string name;
    std::vector<point> points;
};

// Adds fields to a fragment of a grid being saved.
using MoreFields = std::function<void(const Fiber::RepresentationRef&, const Fragment&)>;

// Saves the grids at time 0, each with its fragments' positions and what more adds.
void saveGrids(const std::string& file, const std::map<std::string, std::vector<Fragment>>& grids,
               const MoreFields& more = {})
{
    // The function returns void because ASSERT_TRUE needs that. A failed save ends just this
    // helper and marks the test as failed, while the caller goes on. A grid with an empty fragment
    // list still gets its representation, and an empty more is never called.
    Fiber::BundlePtr bundle(new Fiber::Bundle);
    for (const auto& g : grids) {
        const Fiber::RepresentationRef rep = (*(*bundle)[0.0])[g.first]->makeCartesianRepresentation(3, "");
        const Fiber::Field::Ref positions = Fiber::Representation::lookup(rep, Fiber::FIBER_POSITIONS);
        for (const Fragment& f : g.second) {
            positions->createCreator(arrayOf(f.points), f.name, 0, Kelbo::Cache::MemCache());
            if (more)
                more(rep, f);
        }
    }
    ASSERT_TRUE(bundle->save(file)) << bundle->getLastError();
}

// The output's Cartesian vertex representation of a grid, null when missing.
Fiber::RepresentationRef outputOf(const std::string& file, const std::string& grid, Fiber::BundlePtr& keep)
{
    // The loaded bundle goes out through keep, so the caller holds it for as long as it reads from
    // the returned representation.
    bool ok = false;
    keep = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), Fiber::ProgressRef(), true);
    double t = 0;
    // A failed load is caught before the bundle is used. A file without time 0 is also answered
    // with a null reference, so callers test the result instead of handling errors.
    if (!ok || !(*keep)(t))
        return Fiber::RepresentationRef();
    const Fiber::Grid::Ref g = (*(*keep)(t))(grid);
    return g ? g->getCartesianRepresentation("") : Fiber::RepresentationRef();
}

// A field's values per fragment name.
template <class T> std::map<std::string, std::vector<T>> valuesIn(const Fiber::Field::Ref& field)
{
    std::map<std::string, std::vector<T>> result;
    if (!field)
        return result;
    // A fragment without a creator, or whose data does not convert to a one-dimensional array of
    // T, gets no entry. Callers can therefore tell absent data from an array of length 0, which
    // does get an entry.
    for (const Fiber::FragmentIDRef& id : field->getFragmentIDs()) {
        const Fiber::CreatorRef creator = field->getCreator(id);
        const Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable> data(creator ? creator->create(false)
                                                                                     : Fiber::MemBase::ArrayRef());
        if (data)
            result[id->name()] = ScanforgeTest::valuesOf(*data);
    }
    return result;
}

// The kept points of the output with their normals, per fragment, as sets.
using Kept = std::map<std::string, std::set<std::pair<Triple, Triple>>>;

// Joins the positions and normals of a fragment by index. Points sort by x, then y, then z, so
// begin() is the kept point of lowest x and rbegin() the one of highest x. Two entries equal in
// both point and normal would count once. A missing output grid gives an empty map.
Kept keptIn(const std::string& file, const std::string& grid = "g_reducedSize")
{
    Fiber::BundlePtr bundle;
    const Fiber::RepresentationRef rep = outputOf(file, grid, bundle);
    Kept kept;
    if (!rep)
        return kept;
    const auto points = valuesIn<point>(rep->findField(Fiber::FIBER_POSITIONS));
    const auto normals = valuesIn<vector>(rep->findField("NormalVector"));
    for (const auto& f : points) {
        // The entry is made before the points are read, so a fragment whose position array is
        // empty still appears, with an empty set.
        auto& set = kept[f.first];
        // One operand of the conditional is a temporary, so the result is a new vector in either
        // case, and binding it to the const reference keeps it alive through the loop.
        const std::vector<vector>& n = normals.count(f.first) ? normals.at(f.first) : std::vector<vector>();
        // Where the normals run short the point is paired with a triple of NaN, which fails a
        // later comparison instead of reading past the end of the array.
        for (size_t k = 0; k < f.second.size(); ++k)
            set.emplace(tripleOf(f.second[k]), k < n.size() ? tripleOf(n[k]) : Triple{nan, nan, nan});
    }
    return kept;
}

using ScanforgeTest::bytesOf;

// Folders are listed as well as files, with paths relative to dir. Tests take this set before and
// after a call to show that nothing was added or removed; a change in a file's bytes does not show
// here.
std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// Gives each test its own folder, runs the entry there and keeps what it prints and logs. The
// folder and the console capture live as long as the test, so files saved by one run can be read
// or overwritten by the next.
class VoxelThinning : public ::testing::Test {
protected:
    // An empty path means the folder could not be made. file() would then build names directly
    // under the root, so the test must not go on.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    std::string file(const std::string& name) const { return folder.file(name); }
    static Kelbo::StringListPtr list(std::initializer_list<std::string> names)
    {
        return ScanforgeTest::fileList(names);
    }

    // Runs the entry with the arguments that matter; standard output lands in printed.
    std::string run(const Kelbo::StringListPtr& files, const vector& voxel, const std::string& grid = "g",
                    const std::vector<std::string>& fields = {}, const char* output = nullptr,
                    const std::string& prefix = "", int storage = 0)
    {
        // printed is replaced at each run, whereas console.lines keeps growing over the test, so
        // tests that run the entry in a loop and check the console clear it themselves.
        testing::internal::CaptureStdout();
        // A null output stands for out.f5 in the test's folder, while an empty string is passed on
        // as it is; the case without an output name depends on that difference.
        const std::string message = Scanforge::reduceSizeOfPointCloud(
            files, fields, voxel, 7, grid, 0.5, output ? std::string(output) : file("out.f5"), storage, prefix,
            Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>());
        printed = testing::internal::GetCapturedStdout();
        return message;
    }

    // The folder has to be declared before dir, since members are initialised in order of
    // declaration and dir refers to the folder's path.
    ScanforgeTest::TempFolder folder{"voxels"};
    const std::string& dir = folder.path;
    std::string printed;
    ScanforgeTest::ConsoleCapture console;
};

TEST(VoxelMap, CountsOriginAndKeysOfTheFourPointExample)
{
    // The box measures 1.5 x 0.5 x 0.625. The expected origin lies one and a half voxels below the
    // box's lower corner on each axis, for example 0.125 - 1.5 = -1.375 in z, and 5 * 4 * 4 gives
    // the 80 voxels.
    const Scanforge::VoxelGrid grid(Eagle::BoundingBox(point(0, 0, 0.125), point(1.5, 0.5, 0.75)), vector(1, 1, 1));
    ASSERT_TRUE(grid.fits());
    EXPECT_EQ(grid.count(0), 5u);
    EXPECT_EQ(grid.count(1), 4u);
    EXPECT_EQ(grid.count(2), 4u);
    EXPECT_EQ(grid.size(), 80u);
    EXPECT_EQ(tripleOf(grid.origin()), (Triple{-1.5, -1.5, -1.375}));
    std::vector<uint64_t> keys;
    for (const point& p : fourPoints) {
        uint64_t key = 0;
        EXPECT_TRUE(grid.key(p, key));
        keys.push_back(key);
    }
    // The expected keys follow from rounding the offset from the origin. The first point is at
    // offset (1.5, 1.5, 1.625), so its indices are (2, 2, 2) and its key is 2 + 5 * (2 + 4 * 2) =
    // 52. The fourth is at (3, 1.75, 1.5), so its indices are (3, 2, 2) and its key is 53.
    EXPECT_EQ(keys, (std::vector<uint64_t>{52, 52, 52, 53}));
    // The first member alone decides: 0.25 comes before 0.5 although 9 is larger than 1, and with
    // equal first members the second does not break the tie.
    EXPECT_TRUE(Scanforge::myComparison({0.25, 9}, {0.5, 1}));
    EXPECT_FALSE(Scanforge::myComparison({0.5, 1}, {0.5, 9}));
}

TEST(VoxelMap, APointOutsideTheMapOnAnyAxisIsOutOfRangeAndSkipped)
{
    // n = (5, 4, 4): the point at x 4.6 has voxel indices (6, 2, 2), whose product 24 lies below
    // the 80 voxels but whose x index lies past the map.
    const Scanforge::VoxelGrid grid(Eagle::BoundingBox(point(0, 0, 0.125), point(1.5, 0.5, 0.75)), vector(1, 1, 1));
    // The point at index 1 is the one inside. The others leave the map past its upper end in x,
    // below its lower end in x, through a NaN, and through an infinite height.
    const std::vector<point> points = {point(4.6, 0, 0.25), point(0, 0, 0.25), point(-3, 0, 0.25), point(nan, 0, 0.25),
                                       point(0, 0, inf)};
    const auto array = ScanforgeTest::memArray(points);
    testing::internal::CaptureStdout();
    const Scanforge::ThinnedPoints thinned = Scanforge::thinOnVoxelMap(array->view(), points.size(), grid);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The selection holds indices into the input array, not into the kept points, so the inside
    // point appears as 1 although it is the single result.
    EXPECT_EQ(thinned.selection, std::vector<unsigned int>{1});
    EXPECT_EQ(thinned.outOfRange, 4u);
    EXPECT_EQ(printed, "out of range\nout of range\nout of range\nout of range\n");
    ASSERT_EQ(thinned.positions->Size()[0], 1u);
    EXPECT_EQ(tripleOf(thinned.positions->view()[Fiber::MultiIndex<1>(0)]), (Triple{0, 0, 0.25}));
}

TEST(VoxelMap, AnAxisOfVoxelSizeNotAbove0IsNotBinned)
{
    // A column of five heights at two places, a point far off in x, and two at infinity, which lie
    // off the map also along an axis that is not binned.
    std::vector<point> points;
    // The columns have heights 0 to 4 and 10 to 14, so their medians are 2 and 12 when z does not
    // separate the points.
    for (int k = 0; k < 5; ++k) {
        points.emplace_back(0.1, 0.1, k);
        points.emplace_back(3.1, 0.1, 10 + k);
    }
    points.emplace_back(40, 0.2, 0);
    points.emplace_back(0.1, 0.1, -inf);
    points.emplace_back(inf, 0.1, 1);
    const auto array = ScanforgeTest::memArray(points);
    const Eagle::BoundingBox box(point(0.1, 0.1, 0), point(40, 0.2, 14));
    struct Case {
        const char* label;
        vector voxel;
        std::set<Triple> kept;
    };
    // In the third case the voxel is 100 high and both y values share a voxel, so all eleven
    // finite points fall together. Their sorted heights are 0, 0, 1, 2, 3, 4, 10, 11, 12, 13, 14,
    // and the middle one is 4. With nothing binned the same eleven points share the single voxel.
    const Case cases[] = {
        {"z not binned", vector(1, 1, 0), {{0.1, 0.1, 2}, {3.1, 0.1, 12}, {40, 0.2, 0}}},
        {"z negative", vector(1, 1, -2), {{0.1, 0.1, 2}, {3.1, 0.1, 12}, {40, 0.2, 0}}},
        {"x not binned", vector(0, 1, 100), {{0.1, 0.1, 4}}},
        {"nothing binned", vector(0, 0, 0), {{0.1, 0.1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Scanforge::VoxelGrid grid(box, c.voxel);
        ASSERT_TRUE(grid.fits());
        testing::internal::CaptureStdout();
        const Scanforge::ThinnedPoints thinned = Scanforge::thinOnVoxelMap(array->view(), points.size(), grid);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "out of range\nout of range\n");
        std::set<Triple> kept;
        for (const point& p : ScanforgeTest::valuesOf(*thinned.positions))
            kept.insert(tripleOf(p));
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(thinned.outOfRange, 2u);
    }
}

TEST(VoxelMap, VoxelsOfFewPointsOrNoPlaneGetTheNormalStraightDown)
{
    // A NaN in kept marks a coordinate that is not checked, used where points of equal height tie
    // for the median and either may be kept.
    struct Case {
        const char* label;
        std::vector<point> points;
        Triple kept;
        Triple normal;
    };
    // The plane z = y has the unit normal (0, 1, -1) / sqrt(2). Its sign is chosen so that z is
    // negative, in keeping with the straight down normal of the other cases.
    const double r = 1 / std::sqrt(2.0);
    // With an even count the upper of the two middle heights is kept, so 0.4 wins over 0.3. With
    // three points on a line the heights are 0.1, 0.4 and 0.2, and the point at 0.2 is kept
    // although it comes last in the input.
    const Case cases[] = {
        {"one point", {point(0.1, 0.1, 0.3)}, {0.1, 0.1, 0.3}, {0, 0, -1}},
        {"two points keep the higher", {point(0.1, 0.1, 0.3), point(0.2, 0.1, 0.4)}, {0.2, 0.1, 0.4}, {0, 0, -1}},
        {"two of equal height", {point(0.1, 0.1, 0.3), point(0.2, 0.1, 0.3)}, {nan, nan, 0.3}, {0, 0, -1}},
        {"three on a line",
         {point(0.1, 0.1, 0.1), point(0.2, 0.2, 0.4), point(0.3, 0.3, 0.2)},
         {0.3, 0.3, 0.2},
         {0, 0, -1}},
        {"three on one place",
         {point(0.1, 0.1, 0.1), point(0.1, 0.1, 0.2), point(0.1, 0.1, 0.3)},
         {0.1, 0.1, 0.2},
         {0, 0, -1}},
        {"a plane rising in y",
         {point(0.1, 0.1, 0.1), point(0.3, 0.1, 0.1), point(0.1, 0.3, 0.3)},
         {nan, 0.1, 0.1},
         {0, r, -r}},
        // The fits are taken about the first point with a place, not about a damaged first record.
        {"a plane after a first point not a number",
         {point(nan, 0.2, 0.2), point(inf, 0.1, 0.1), point(0.1, 0.1, 0.1), point(0.3, 0.1, 0.1), point(0.1, 0.3, 0.3)},
         {nan, 0.1, 0.1},
         {0, r, -r}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto array = ScanforgeTest::memArray(c.points);
        // The finite coordinates run from 0.1 to 0.4. Offset by 1.5 they become 1.6 to 1.9 and
        // round to 2 on each axis, so each case fills exactly one voxel.
        const Scanforge::VoxelGrid grid(Eagle::BoundingBox(point(0, 0, 0), point(0.5, 0.5, 0.5)), vector(1, 1, 1));
        testing::internal::CaptureStdout();
        const Scanforge::ThinnedPoints thinned = Scanforge::thinOnVoxelMap(array->view(), c.points.size(), grid);
        // The text is taken and dropped because the last case prints lines for its two damaged
        // points; other tests check those lines.
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(thinned.selection.size(), 1u);
        const point p = thinned.positions->view()[Fiber::MultiIndex<1>(0)];
        const vector n = thinned.normals->view()[Fiber::MultiIndex<1>(0)];
        for (int a = 0; a < 3; ++a) {
            // Kept coordinates are copied from the input and compared exactly, while the normals
            // come out of a calculation and get a tolerance.
            if (!std::isnan(c.kept[a])) {
                EXPECT_EQ(p[a], c.kept[a]) << a;
            }
            EXPECT_NEAR(n[a], c.normal[a], 1e-12) << a;
        }
    }
}

TEST_F(VoxelThinning, TheFourPointExampleReadBackFromTheFile)
{
    saveGrids(file("in.f5"), {{"g", {{"f0", fourPoints}}}});
    ASSERT_EQ(run(list({file("in.f5")}), vector(1, 1, 1)), "");
    // The four points fall into two voxels, hence the two twos.
    EXPECT_EQ(printed, "have size: 2--->VoxelMap 2\n");
    const double r = 1 / std::sqrt(2.0);
    const Kept kept = keptIn(file("out.f5"));
    ASSERT_EQ(kept.size(), 1u);
    const auto& set = kept.at("f0");
    // The size must be settled first, since begin() and rbegin() below are taken to be two
    // different entries.
    ASSERT_EQ(set.size(), 2u);
    // The plane through the first voxel's three points is z = 0.25 + y.
    const auto first = *set.begin(), second = *set.rbegin();
    // The set is sorted by x, so the shared voxel's point at 0.75 comes before the lone point at
    // 1.5.
    EXPECT_EQ(first.first, (Triple{0.75, 0.25, 0.5}));
    EXPECT_NEAR(first.second[0], 0, 1e-12);
    EXPECT_NEAR(first.second[1], r, 1e-12);
    EXPECT_NEAR(first.second[2], -r, 1e-12);
    // The second voxel holds a single point, which fixes no plane, so its normal is exactly
    // straight down and needs no tolerance.
    EXPECT_EQ(second, std::make_pair(Triple{1.5, 0.25, 0.125}, Triple{0, 0, -1}));
}

TEST_F(VoxelThinning, ALatticeKeepsTheMedianOfEachVoxelWithTheNormalOfItsPlane)
{
    // Spacing 0.25, voxel 1: the coordinates 0 to 0.75, 1 to 1.75 and 2 to 2.25 of each axis share
    // a voxel, so voxels hold 64, 32, 16 or 8 points.
    const double down = 1 / std::sqrt(1.25);
    struct Case {
        const char* label;
        std::vector<point> points;
        std::set<double> heights; // of the kept points, relative to the plane z = slope x
        double slope;
        size_t voxels;
    };
    // Ten coordinates per axis split into groups of 4, 4 and 2, so there are 3 voxels per axis: 27
    // for the block and 9 for a layer. A full voxel has 16 points at each of 0, 0.25, 0.5 and
    // 0.75, and the upper middle one is at 0.5; the top voxels hold 2 and 2.25 equally often and
    // keep 2.25. The rising layer reaches height 1 only at x = 2, where x changes voxel as well,
    // so it still has 9.
    const Case cases[] = {
        {"10 x 10 x 10", lattice(10, 10, 0.25), {0.5, 1.5, 2.25}, 0, 27},
        {"a flat layer", lattice(10, 1, 0.25), {0}, 0, 9},
        {"a layer rising in x", lattice(10, 1, 0.25, 0.5), {0}, 0.5, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        saveGrids(file("in.f5"), {{"g", {{"f0", c.points}}}});
        ASSERT_EQ(run(list({file("in.f5")}), vector(1, 1, 1)), "");
        const Kept kept = keptIn(file("out.f5"));
        ASSERT_EQ(kept.at("f0").size(), c.voxels);
        std::set<double> heights;
        for (const auto& k : kept.at("f0")) {
            const Triple& p = k.first;
            // Taking off the slope leaves 0 for points on the plane. The spacing and slope are
            // exact in binary, so the set of doubles can be compared with equality.
            heights.insert(p[2] - c.slope * p[0]);
            // Every kept point is one of the lattice's.
            EXPECT_NE(std::find_if(c.points.begin(), c.points.end(), [&](const point& q) { return tripleOf(q) == p; }),
                      c.points.end());
            const Triple expected = c.slope ? Triple{c.slope * down, 0, -down} : Triple{0, 0, -1};
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(k.second[a], expected[a], 1e-9) << a;
        }
        EXPECT_EQ(heights, c.heights);
    }
}

TEST_F(VoxelThinning, AnswersEachFailureWithItsMessageAndLeavesTheInputs)
{
    saveGrids(file("one.f5"), {{"g", {{"f0", fourPoints}}}});
    saveGrids(file("two.f5"), {{"a", {{"f0", fourPoints}}}, {"b", {{"f1", fourPoints}}}});
    saveGrids(file("bare.f5"), {{"g", {}}});
    // The bytes are kept for two purposes: half of them make the damaged file, and all of them are
    // compared at the end to show that the input was not rewritten.
    const std::string whole = bytesOf(file("one.f5"));
    std::ofstream(file("cut.f5"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(file("foreign.f5"), std::ios::binary) << "x y z\n1 2 3\n";
    // Taken after the last input is written and before the first call, so an output left behind by
    // a failing call would show up as an extra name.
    const std::set<std::string> inputs = filesIn(dir);
    struct Case {
        const char* label;
        Kelbo::StringListPtr files;
        vector voxel;
        std::string grid;
        const char* output;
        std::string expected;
        std::vector<std::string> lines;
    };
    const vector unit(1, 1, 1);
    // The case with a NaN voxel size names a file that does not exist and still expects the voxel
    // message, which pins the order: the voxel size is checked before the files are loaded. An
    // empty file list without a grid name gets the same message as two grids, but lists no grids.
    const Case cases[] = {
        {"no list", Kelbo::StringListPtr(), unit, "g", nullptr, "Refragment--> no bundle", {}},
        {"missing file", list({file("one.f5"), file("missing.f5")}), unit, "g", nullptr, "Refragment--> no bundle", {}},
        {"damaged file", list({file("cut.f5")}), unit, "g", nullptr, "Refragment--> no bundle", {}},
        {"foreign file", list({file("foreign.f5")}), unit, "g", nullptr, "Refragment--> no bundle", {}},
        {"voxel size not a number",
         list({file("missing.f5")}),
         vector(1, nan, 1),
         "g",
         nullptr,
         "Wrong voxel size",
         {}},
        {"voxel size infinite", list({file("one.f5")}), vector(1, 1, -inf), "g", nullptr, "Wrong voxel size", {}},
        {"unknown grid", list({file("one.f5")}), unit, "nope", nullptr, "Gridnope does not exist", {}},
        {"two grids, no name",
         list({file("two.f5")}),
         unit,
         "",
         nullptr,
         "need to have a grid name. There is more than one grid available",
         {"Have grids: a", "Have grids: b"}},
        {"no grid, no name",
         list({}),
         unit,
         "",
         nullptr,
         "need to have a grid name. There is more than one grid available",
         {}},
        {"no output name", list({file("one.f5")}), unit, "g", "", "no bundle", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The lines of the previous case would otherwise be counted again for this one.
        console.lines.clear();
        EXPECT_EQ(run(c.files, c.voxel, c.grid, {}, c.output), c.expected);
        // The whole console is compared just for cases that expect lines; for the others, the
        // count below makes sure that no grid was listed, whatever else was logged.
        if (!c.lines.empty()) {
            EXPECT_EQ(console.lines, c.lines);
        }
        // rfind with start position 0 can match at the beginning alone, so this counts lines with
        // that prefix. count_if returns a signed number, hence the cast of the size.
        EXPECT_EQ(std::count_if(console.lines.begin(), console.lines.end(),
                                [](const std::string& l) { return l.rfind("Have grids: ", 0) == 0; }),
                  long(c.lines.size()));
        EXPECT_EQ(filesIn(dir), inputs);
    }
    // The list of names would not show a file rewritten in place, so the content is compared too.
    EXPECT_EQ(bytesOf(file("one.f5")), whole);
    // A grid without fragments ends the call; the output holds the empty reduced grid.
    EXPECT_EQ(run(list({file("bare.f5")}), unit), "No fragments");
    EXPECT_TRUE(keptIn(file("out.f5")).empty());
}

TEST_F(VoxelThinning, TwoGridsGoIntoOneReducedGridUnderTheirFragmentNames)
{
    // The shift by 10 in x tells the second file's points from the first's: the lone point at 1.5
    // becomes 11.5.
    std::vector<point> shifted = fourPoints;
    for (point& p : shifted)
        p[0] += 10;
    saveGrids(file("a.f5"), {{"a", {{"fa", fourPoints}}}});
    saveGrids(file("b.f5"), {{"b", {{"fb", shifted}, {"empty", {}}}}});
    // The grid argument names the reduced grid, b_reducedSize, yet grid a from the other file
    // contributes its fragment as well.
    ASSERT_EQ(run(list({file("a.f5"), file("b.f5")}), vector(1, 1, 1), "b"), "");
    const Kept kept = keptIn(file("out.f5"), "b_reducedSize");
    // The fragment without points has no positions to read back, so two of the three are found.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.at("fa").size(), 2u);
    EXPECT_EQ(kept.at("fb").size(), 2u);
    EXPECT_EQ(kept.at("fb").rbegin()->first, (Triple{11.5, 0.25, 0.125}));
    // The empty fragment has a place in the grid but no points.
    EXPECT_NE(printed.find("have size: 0--->VoxelMap 0\nno points for this fragment !\n"), std::string::npos);
    // The two filled fragments print one line each, and the empty one prints its count line and
    // the notice about missing points.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4);
}

TEST_F(VoxelThinning, GridsWithoutPositionsAtTime0AndPositionsThatAreNotPointsArePassedOver)
{
    // Grid h lies only at time 1, grid p has no positions, and fragment "floats" of grid g holds
    // numbers where its points should be.
    {
        // The block ends the bundle's life before the entry opens the file that was saved from it.
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        const Fiber::RepresentationRef g = (*(*bundle)[0.0])["g"]->makeCartesianRepresentation(3, "");
        const Fiber::Field::Ref positions = Fiber::Representation::lookup(g, Fiber::FIBER_POSITIONS);
        positions->createCreator(arrayOf(fourPoints), "f0", 0, Kelbo::Cache::MemCache());
        // The fragment lies in the positions field but holds floats, so passing over it takes a
        // check of the element type and not just of the field's name.
        positions->createCreator(Fiber::MemBase::ArrayRef(ScanforgeTest::memArray(std::vector<float>{1, 2, 3})),
                                 "floats", 0, Kelbo::Cache::MemCache());
        const Fiber::RepresentationRef p = (*(*bundle)[0.0])["p"]->makeCartesianRepresentation(3, "");
        // The Intensity field gives grid p some content at time 0, so it is passed over for its
        // lack of positions and not for being empty.
        Fiber::Representation::lookup(p, "Intensity")
            ->createCreator(Fiber::MemBase::ArrayRef(ScanforgeTest::memArray(std::vector<float>{1, 2})), "f0", 0,
                            Kelbo::Cache::MemCache());
        const Fiber::RepresentationRef h = (*(*bundle)[1.0])["h"]->makeCartesianRepresentation(3, "");
        Fiber::Representation::lookup(h, Fiber::FIBER_POSITIONS)
            ->createCreator(arrayOf(fourPoints), "f0", 0, Kelbo::Cache::MemCache());
        ASSERT_TRUE(bundle->save(file("in.f5"))) << bundle->getLastError();
    }
    ASSERT_EQ(run(list({file("in.f5")}), vector(1, 1, 1)), "");
    // One line shows that the fragment of floats is skipped before any count is printed.
    EXPECT_EQ(printed, "have size: 2--->VoxelMap 2\n");
    // Collected into a set, the two messages may come in either order.
    std::set<std::string> lines(console.lines.begin(), console.lines.end());
    EXPECT_EQ(lines, (std::set<std::string>{"Grid h has no positions at time 0", "Grid p has no positions at time 0"}));
    const Kept kept = keptIn(file("out.f5"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.at("f0").size(), 2u);
}

// Values of field i of the element type: distinct per point, within the type's range.
template <class T> T valueFor(unsigned int i)
{
    // The branches are chosen at compile time, since most would not compile for the other types.
    // In the last one even i are halved: floats get 0.5, 2, 1.5 for i = 0, 1, 2, and integer types
    // truncate to 0, 2, 1. The largest value is 100, at i = 99, which fits an unsigned char.
    if constexpr (std::is_same<T, point>::value)
        return point(i, 2.0 * i, 0.5 + i);
    else if constexpr (std::is_same<T, vector>::value)
        return vector(-1.0 * i, 3.0 * i, 0.25);
    else if constexpr (std::is_same<T, Eagle::rgb8_t>::value) {
        Eagle::rgb8_t c;
        c[0] = (unsigned char)(i);
        c[1] = (unsigned char)(i + 1);
        c[2] = (unsigned char)(255 - i);
        return c;
    } else
        return T(i % 100 + 1) / T(i % 2 ? 1 : 2);
}

// The general template would end in a division that suits numbers, so multi-indices get their own
// version. It has to be declared before addField is instantiated for this type.
template <> Fiber::MultiIndex<3> valueFor<Fiber::MultiIndex<3>>(unsigned int i)
{
    return Fiber::MultiIndex<3>(i, i, i);
}

// Arithmetic types are compared directly; the rest are taken to have three components and are
// compared one by one without needing an operator== of their own.
template <class T> bool sameValue(const T& a, const T& b)
{
    if constexpr (std::is_arithmetic<T>::value)
        return a == b;
    else
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

using Carried = std::tuple<float, double, long double, unsigned char, unsigned short, unsigned int, unsigned long long,
                           int, point, vector, Eagle::rgb8_t>;
// The names run in step with the types of Carried, eleven of each. A type added or moved there
// needs its name at the same position, since the two are matched by a running index alone.
const char* const carriedNames[] = {"float",  "double", "long double", "uint8",  "Intensity", "uint32",
                                    "uint64", "int",    "point",       "vector", "rgb"};

template <class T> void addField(const Fiber::RepresentationRef& rep, const std::string& name, const Fragment& f)
{
    // A value depends on the point's index within its fragment and not on the fragment, which is
    // how expectCarried can work out the expected value from the source list alone.
    std::vector<T> values;
    for (unsigned int i = 0; i < f.points.size(); ++i)
        values.push_back(valueFor<T>(i));
    Fiber::Representation::lookup(rep, name)->createCreator(Fiber::MemBase::ArrayRef(ScanforgeTest::memArray(values)),
                                                            f.name, 0, Kelbo::Cache::MemCache());
}

// Every carried field holds, at each kept point, the value of the source point there.
template <class T> void expectCarried(const Fiber::RepresentationRef& rep, const std::string& name,
                                      const std::vector<point>& source, const std::string& fragment)
{
    SCOPED_TRACE(name);
    const auto kept = valuesIn<point>(rep->findField(Fiber::FIBER_POSITIONS)).at(fragment);
    const auto values = valuesIn<T>(rep->findField(name));
    ASSERT_EQ(values.count(fragment), 1u);
    const std::vector<T>& v = values.at(fragment);
    ASSERT_EQ(v.size(), kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        // The kept point is traced back to its source index by exact coordinates. This needs
        // sources without repeated places, as the lattice and the four points are, because the
        // first match is taken.
        const auto at = std::find_if(source.begin(), source.end(),
                                     [&](const point& p) { return tripleOf(p) == tripleOf(kept[k]); });
        ASSERT_NE(at, source.end());
        EXPECT_TRUE(sameValue(v[k], valueFor<T>(unsigned(at - source.begin())))) << k;
    }
}

class VoxelFields : public VoxelThinning {
protected:
    // Every carried type, a field of 3-D multi-indices, over three fragments: a lattice, the four
    // points and an empty one.
    void SetUp() override
    {
        VoxelThinning::SetUp();
        source = lattice(6, 3, 0.4);
        saveGrids(file("in.f5"), {{"g", {{"f0", source}, {"f1", fourPoints}, {"f2", {}}}}},
                  [](const Fiber::RepresentationRef& rep, const Fragment& f) {
                      // The tuple is there for its types; the values of t are not used. The comma
                      // fold runs from left to right, so k++ gives each type the name at its own
                      // position.
                      std::apply(
                          [&](auto... t) {
                              int k = 0;
                              (addField<decltype(t)>(rep, carriedNames[k++], f), ...);
                          },
                          Carried());
                      addField<Fiber::MultiIndex<3>>(rep, "cells", f);
                  });
    }
    std::vector<point> source;
};

TEST_F(VoxelFields, EveryCarriedTypeIsCopiedAtTheKeptPointsAndMultiIndicesLeaveAnEmptyField)
{
    ASSERT_EQ(run(list({file("in.f5")}), vector(1, 1, 1), "g", {}, nullptr, "", 6), "");
    Fiber::BundlePtr bundle;
    const Fiber::RepresentationRef rep = outputOf(file("out.f5"), "g_reducedSize", bundle);
    ASSERT_TRUE(rep);
    // Both filled fragments are checked, so a field whose values were taken from the wrong
    // fragment would fail at one of them.
    std::apply(
        [&](auto... t) {
            int k = 0;
            (expectCarried<decltype(t)>(rep, carriedNames[k++], source, "f0"), ...);
        },
        Carried());
    std::apply(
        [&](auto... t) {
            int k = 0;
            (expectCarried<decltype(t)>(rep, carriedNames[k++], fourPoints, "f1"), ...);
        },
        Carried());
    // The field of multi-indices is created by name in the output but gets no data, so it still
    // counts among the fields below.
    ASSERT_TRUE(rep->findField("cells"));
    EXPECT_EQ(rep->findField("cells")->getNumberOfFragments(), 0u);
    // The empty fragment has data in no field.
    for (const auto& f : rep->getFields())
        EXPECT_FALSE(f.second->getCreator(std::string("f2"))) << f.first;
    // Positions and NormalVector make 2, the carried types 11 and the cells field 1, so 14 in all.
    EXPECT_EQ(rep->getNumberOfFields(), 2u + std::tuple_size<Carried>::value + 1);
}

TEST_F(VoxelFields, AFieldListCarriesOnlyTheNamedFields)
{
    // A listed name that matches no field is not an error: the answer stays empty and no field is
    // made for it.
    ASSERT_EQ(run(list({file("in.f5")}), vector(1, 1, 1), "g", {"Intensity", "nothing of that name"}), "");
    Fiber::BundlePtr bundle;
    const Fiber::RepresentationRef rep = outputOf(file("out.f5"), "g_reducedSize", bundle);
    ASSERT_TRUE(rep);
    std::vector<std::string> names;
    for (const auto& f : rep->getFields())
        names.push_back(f.first);
    // The comparison covers the order too: positions first, then normals, then the carried field.
    EXPECT_EQ(names, (std::vector<std::string>{"Positions", "NormalVector", "Intensity"}));
    expectCarried<unsigned short>(rep, "Intensity", source, "f0");
}

// The target of an HDF5 external link: its file and its object path.
std::pair<std::string, std::string> externalLink(const std::string& file, const std::string& link)
{
    // The pair stays empty when the file does not open, when the link does not exist and when it
    // is not external, so an empty pair can be expected for a field stored in the file itself.
    std::pair<std::string, std::string> target;
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0)
        return target;
    H5L_info_t info;
    if (H5Lget_info(f, link.c_str(), &info, H5P_DEFAULT) >= 0 && info.type == H5L_TYPE_EXTERNAL) {
        // The info gives the size of the link's value, which the buffer must have before the value
        // is read.
        std::vector<char> buffer(info.u.val_size);
        const char* name = nullptr;
        const char* path = nullptr;
        unsigned flags = 0;
        // Unpacking sets name and path to point into the buffer, so they are copied into strings
        // while the buffer still exists.
        if (H5Lget_val(f, link.c_str(), buffer.data(), buffer.size(), H5P_DEFAULT) >= 0 &&
            H5Lunpack_elink_val(buffer.data(), buffer.size(), &flags, &name, &path) >= 0)
            target = {name, path};
    }
    H5Fclose(f);
    return target;
}

TEST_F(VoxelFields, APrefixSendsEveryFieldButThePositionsToItsOwnFile)
{
    // The folder for the prefix is made beforehand, and filesIn lists it as an entry of its own.
    fs::create_directory(file("ext"));
    ASSERT_EQ(run(list({file("in.f5")}), vector(1, 1, 1), "g", {"Intensity"}, nullptr, file("ext")), "");
    // The normals get a file although the field list names just Intensity, and there is none for
    // the positions.
    EXPECT_EQ(filesIn(dir),
              (std::set<std::string>{"in.f5", "out.f5", "ext", "ext/Intensity.f5", "ext/NormalVector.f5"}));
    const std::string field = "/T=0/g_reducedSize/Skeleton_0_0/Cartesian/";
    // The link names its file relative to the folder of the output. Inside the target file the
    // time group is called 0.000000, while the output itself calls it T=0.
    EXPECT_EQ(externalLink(file("out.f5"), field + "Intensity"),
              std::make_pair(std::string("ext/Intensity.f5"),
                             std::string("/0.000000/g_reducedSize/Skeleton_0_0/Cartesian/Intensity")));
    EXPECT_EQ(externalLink(file("out.f5"), field + "Positions"), std::make_pair(std::string(), std::string()));
    // The files open: the fields read back through the links.
    Fiber::BundlePtr bundle;
    const Fiber::RepresentationRef rep = outputOf(file("out.f5"), "g_reducedSize", bundle);
    ASSERT_TRUE(rep);
    expectCarried<unsigned short>(rep, "Intensity", source, "f0");
    EXPECT_EQ(keptIn(file("out.f5")).at("f1").size(), 2u);
}

TEST_F(VoxelThinning, PointsAtInfinityAreOutOfRangeAndTheOthersThinned)
{
    std::vector<point> points = fourPoints;
    points.emplace_back(inf, 0, 0);
    points.emplace_back(0.1, nan, 0);
    saveGrids(file("in.f5"), {{"g", {{"f0", points}}}});
    ASSERT_EQ(run(list({file("in.f5")}), vector(1, 1, 1)), "");
    // The notices for the two bad points come before the count, and the count is the same as for
    // the four good points alone.
    EXPECT_EQ(printed, "out of range\nout of range\nhave size: 2--->VoxelMap 2\n");
    EXPECT_EQ(keptIn(file("out.f5")).at("f0").size(), 2u);
}

TEST_F(VoxelThinning, VoxelsTooSmallToNumberAreAWrongVoxelSize)
{
    saveGrids(file("in.f5"), {{"g", {{"f0", {point(0, 0, 0), point(1e6, 1e6, 1e6)}}}}});
    // A side of 1e6 cut into 1e-9 gives about 1e15 voxels per axis and 1e45 in all, far beyond the
    // 1.8e19 values of a 64-bit key.
    EXPECT_EQ(run(list({file("in.f5")}), vector(1e-9, 1e-9, 1e-9)), "Wrong voxel size");
    // With z not binned there are about 1e9 by 1e9 voxels. That is 1e18, which a 64-bit key can
    // still number, so the same points are thinned.
    EXPECT_EQ(run(list({file("in.f5")}), vector(1e-3, 1e-3, 0)), "");
    EXPECT_EQ(keptIn(file("out.f5")).at("f0").size(), 2u);
}

TEST_F(VoxelThinning, AFailedWriteIsAnsweredAndLeavesNoOutput)
{
    saveGrids(file("in.f5"), {{"g", {{"f0", fourPoints}}}});
    // A regular file where the prefix should name a folder makes writing the field files fail,
    // although the output's own name could be written.
    std::ofstream(file("plain")) << "not a folder\n";
    const std::set<std::string> before = filesIn(dir);
    struct Case {
        const char* label;
        std::string output;
        std::string prefix;
    };
    const Case cases[] = {
        {"output in a missing folder", file("missing/out.f5"), ""},
        {"output is a folder", dir, ""},
        {"prefix is a file", file("out.f5"), file("plain")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The check below expects exactly one line per case.
        console.lines.clear();
        // The answer names the output in the third case too, where the prefix is the cause.
        EXPECT_EQ(run(list({file("in.f5")}), vector(1, 1, 1), "g", {}, c.output.c_str(), c.prefix),
                  "could not write " + c.output);
        // The reason goes to the console.
        ASSERT_EQ(console.lines.size(), 1u);
        // Only the beginning is fixed; the reason that follows is left open, and the line is shown
        // if the check fails.
        EXPECT_EQ(console.lines[0].rfind("Writing " + c.output + " failed: ", 0), 0u) << console.lines[0];
        // In the third case this also shows that no out.f5 remains after the field files could not
        // be written.
        EXPECT_EQ(filesIn(dir), before);
    }
}

} // namespace
