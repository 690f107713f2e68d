// Neighbour counts per fragment: the counts themselves, what goes to standard output and to the
// console, the failures that store nothing, and the same answers at one and at four threads.
#include <Scanforge/ComputeNeighbours.hpp>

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
using Eagle::PhysicalSpace::point;
using Scanforge::ComputeNeighboursFragmentIterator;
using Scanforge::ComputeNeighboursParameterBox;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using ScanforgeTest::ConsoleCapture;

// Callers that pass a braced list name the element type, as in array<point>({...}), because a
// braced list gives the template nothing to deduce T from. A std::vector argument deduces it.
template <class T> MemBase::ArrayRef array(std::vector<T> const& values)
{
    return MemBase::ArrayRef(ScanforgeTest::memArray(values));
}

// A positions field and a neighbour-count field over the same fragments, and the iterator over them.
struct Cloud {
    // Members are initialised in the order they are declared, so ids has to stand before the two
    // fields that take it. Sharing one collection is what lets a fragment added to positions be
    // looked up by name when its counts are read from neighbours.
    FragmentIDCollectionRef ids{new FragmentIDCollection};
    Field::Ref positions{new Field("Positions", ids)};
    Field::Ref neighbours{new Field("Neighbours", ids)};
    ComputeNeighboursFragmentIterator counter;

    Cloud(double radius, int dimension)
    {
        // The counter gets its parameters and both fields here, before any points exist. Tests
        // that need a missing field clear it afterwards on the counter alone, so the Cloud still
        // holds the field and can inspect it.
        counter.parameters.radius = radius;
        counter.parameters.dimension = dimension;
        counter.m_neighbours = neighbours;
        counter.m_coordinates = positions;
    }

    void add(std::string const& fragment, MemBase::ArrayRef const& data)
    {
        positions->createCreator(data, fragment, 0, Kelbo::Cache::MemCache());
    }

    // The counts stored for a fragment; empty when there are none.
    std::vector<unsigned> counts(std::string const& fragment) const
    {
        // An unknown name, a fragment without data and data of another element type end alike, in
        // an empty vector. countAt turns that into a failure by comparing the size with the number
        // of points.
        const FragmentIDRef id = ids->findFragmentID(fragment);
        const MemBase::ArrayRef data = id ? neighbours->getData(id) : MemBase::ArrayRef();
        // Counts are accepted as unsigned short alone. Were they stored in another type, the cast
        // would give null and the result would look like no counts.
        auto const* a = data ? dynamic_cast<MemArray<1, unsigned short> const*>(data.getPtrValue()) : nullptr;
        if (!a)
            return {};
        // The values are widened so that tests can compare them with plain unsigned lists, and the
        // largest one still reads 65535.
        const std::vector<unsigned short> counts = ScanforgeTest::valuesOf(*a);
        return std::vector<unsigned>(counts.begin(), counts.end());
    }
};

// The counts of one fragment of points, at one and at four threads; both must agree.
std::vector<unsigned> countAt(std::vector<point> const& points, double radius, int dimension)
{
    // Holds the single-threaded answer. The loop has to run one thread before four, since the
    // second pass compares against what the first one left here.
    std::vector<unsigned> first;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        // A fresh Cloud for each thread count, so counts or a fragmentCounter left by the first
        // run cannot make the second one look right.
        Cloud cloud(radius, dimension);
        cloud.add("f", array(points));
        // Both outputs are captured just to keep them out of the test log. The text is thrown away
        // below, but the call that fetches it is needed, as it also ends the capture.
        ConsoleCapture console;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(cloud.positions->iterate(cloud.counter));
        testing::internal::GetCapturedStdout();
        const std::vector<unsigned> counts = cloud.counts("f");
        EXPECT_EQ(counts.size(), points.size());
        if (threads == 1)
            first = counts;
        else
            EXPECT_EQ(counts, first);
    }
    return first;
}

TEST(NeighbourCounts, WithinACircleOrASphere)
{
    // The expected counts stand in the order of the points. A point is not its own neighbour: with
    // points at x = 0, 0.5 and 3 and radius 1, the first two see each other and the third sees
    // none, giving 1, 1, 0.
    struct Case {
        const char* name;
        std::vector<point> points;
        double radius;
        int dimension;
        std::vector<unsigned> counts;
    };
    // The raised point shows what dimension does: its squared distance from the origin is 0.25 in
    // 2-D but 0.25 + 25 = 25.25 in 3-D, against a limit of 1. The nextafter radius is the largest
    // double below 3, so a distance of exactly 3 just misses. With the infinite radius, 1e300
    // squared overflows to infinity in double, and the far point must still count.
    const Case cases[] = {
        {"three points, 2-D", {point(0, 0, 0), point(0.5, 0, 0), point(3, 0, 0)}, 1.0, 2, {1, 1, 0}},
        {"three points, 3-D", {point(0, 0, 0), point(0.5, 0, 0), point(3, 0, 0)}, 1.0, 3, {1, 1, 0}},
        {"second raised, 2-D ignores z", {point(0, 0, 0), point(0.5, 0, 5), point(3, 0, 0)}, 1.0, 2, {1, 1, 0}},
        {"second raised, 3-D", {point(0, 0, 0), point(0.5, 0, 5), point(3, 0, 0)}, 1.0, 3, {0, 0, 0}},
        // 0.75² + 1² = 1.25² exactly, and 1² + 2² + 2² = 3²: a neighbour at the radius counts.
        {"at the radius, 2-D", {point(0, 0, 0), point(0.75, 1, 9)}, 1.25, 2, {1, 1}},
        {"at the radius, 3-D", {point(0, 0, 0), point(1, 2, 2)}, 3.0, 3, {1, 1}},
        {"just beyond the radius", {point(0, 0, 0), point(1, 2, 2)}, std::nextafter(3.0, 0.0), 3, {0, 0}},
        {"one point", {point(4, 5, 6)}, 10.0, 3, {0}},
        // Radius 0 counts exact duplicates, also at the lowest corner of the box.
        {"radius 0",
         {point(0, 0, 0), point(1, 1, 1), point(0, 0, 0), point(1, 1, 1), point(2, 1, 1)},
         0.0,
         3,
         {1, 1, 1, 1, 0}},
        // A point the index cannot take is no one's neighbour and has none.
        {"a coordinate not a number", {point(0, 0, 0), point(nan, 0, 0), point(0.5, 0, 0)}, 1.0, 3, {1, 0, 1}},
        {"z not a number in 2-D", {point(0, 0, 0), point(0.5, 0, nan)}, 1.0, 2, {1, 1}},
        {"a coordinate infinite", {point(0, 0, 0), point(inf, 0, 0), point(0.5, 0, 0)}, 1.0, 3, {1, 0, 1}},
        {"an infinite radius", {point(0, 0, 0), point(1e300, 0, 0), point(0.5, 0, 0)}, inf, 3, {2, 2, 2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countAt(c.points, c.radius, c.dimension), c.counts);
    }
}

TEST(NeighbourCounts, OnALattice)
{
    // 10 x 10 points of spacing 1, with a little height that 2-D ignores.
    std::vector<point> points;
    // y runs in the outer loop, so point (x, y) lands at index y * 10 + x, which the check below
    // relies on. Heights lie between 0 and 0.04; x = 1, y = 0 gives 7 % 5 = 2 and so 0.02.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            points.push_back(point(x, y, 0.01 * ((x * 7 + y * 3) % 5)));
    struct Case {
        double radius;
        unsigned inside, edge, corner;
    };
    // Radius 1 reaches the four axis neighbours. Radius 1.5 adds the diagonals at about 1.414 but
    // stops short of 2, giving 8 inside. An edge point loses three of those and a corner point
    // five.
    const Case cases[] = {{1.0, 4, 3, 2}, {1.5, 8, 5, 3}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.radius);
        const std::vector<unsigned> counts = countAt(points, c.radius, 2);
        // A fatal check, because the loops below index up to 99 and would read past the end of a
        // shorter result.
        ASSERT_EQ(counts.size(), 100u);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Counts the borders the point touches: 0 for an inner point, 1 on an edge and 2
                // in a corner, as at x = 0, y = 9.
                const int borders = (x == 0 || x == 9) + (y == 0 || y == 9);
                EXPECT_EQ(counts[y * 10 + x], borders == 0   ? c.inside
                                              : borders == 1 ? c.edge
                                                             : c.corner)
                    << x << "," << y;
            }
    }
}

TEST(NeighbourCounts, AboveTheLargestCountReadTheLargest)
{
    // Each of the 70000 coincident points has 69999 neighbours, more than an unsigned short holds.
    // The count must stop at 65535; a plain conversion would wrap to 69999 - 65536 = 4463.
    const std::vector<unsigned> counts = countAt(std::vector<point>(70000, point(3, 4, 5)), 1.0, 3);
    ASSERT_EQ(counts.size(), 70000u);
    EXPECT_EQ(counts.front(), 65535u);
    EXPECT_EQ(counts.back(), 65535u);
}

TEST(NeighbourCounts, AgreeWithEveryPairAtAnyThreadCount)
{
    // Several chunks of points, with clumps and exact duplicates; checked pair by pair on a sample.
    const std::vector<point> points = ScanforgeTest::randomCloud(120000, 60.0, 3.0, 7, 50);
    for (int dimension : {2, 3}) {
        SCOPED_TRACE(dimension);
        const double radius = 0.75;
        const std::vector<unsigned> counts = countAt(points, radius, dimension);
        ASSERT_EQ(counts.size(), points.size());
        // Comparing all pairs would take 120000 squared steps. A stride of 4999 picks 25 points,
        // from index 0 to 119976, and each is compared with the whole cloud.
        for (std::size_t i = 0; i < points.size(); i += 4999) {
            unsigned expected = 0;
            for (std::size_t j = 0; j < points.size(); ++j) {
                double d2 = 0;
                // Stopping at dimension leaves z out of the distance in 2-D.
                for (int k = 0; k < dimension; ++k)
                    d2 += (points[i][k] - points[j][k]) * (points[i][k] - points[j][k]);
                // The comparison adds 0 or 1. Excluding by index rather than by distance keeps
                // exact duplicates of the point in the count, and comparing squares avoids a root;
                // 0.75 squared is 0.5625 exactly.
                expected += j != i && d2 <= radius * radius;
            }
            EXPECT_EQ(counts[i], expected) << i;
        }
    }
}

TEST(NeighbourCounts, ProgressOnStandardOutputAndParametersOnTheConsole)
{
    // Four threads are set on purpose: the text compared below is exact, so fragment lines must
    // come out in order and unmixed even then.
    omp_set_num_threads(4);
    Cloud cloud(1.5, 2);
    // With radius 1.5 the ends of this row see just the middle point, as they are 2 apart, while
    // the middle one sees both. Hence the counts 1, 2, 1.
    cloud.add("a", array<point>({point(0, 0, 0), point(1, 0, 0), point(2, 0, 0)}));
    cloud.add("b", array<point>({point(10, 10, 0), point(10, 11, 0)}));
    ConsoleCapture console;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cloud.positions->iterate(cloud.counter));
    // Each fragment writes its position among the fragments, counted from 0, and then its number
    // of points. The parameters go to the console once per fragment, so they are expected twice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 / 2\nsize: 3\n1 / 2\nsize: 2\n");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"radius: 1.5", "dimension: 2", "radius: 1.5", "dimension: 2"}));
    EXPECT_EQ(cloud.counts("a"), (std::vector<unsigned>{1, 2, 1}));
    EXPECT_EQ(cloud.counts("b"), (std::vector<unsigned>{1, 1}));
    // One step per fragment. This is the state that carries the progress number from one fragment
    // to the next, which is why a counter used again would not start at 0.
    EXPECT_EQ(cloud.counter.fragmentCounter, 2);
    EXPECT_TRUE(cloud.positions->getData(cloud.ids->findFragmentID("a")).valid()) << "positions stay as they were";
}

TEST(NeighbourCounts, FailuresStoreNothing)
{
    const MemBase::ArrayRef three = array<point>({point(0, 0, 0), point(0.5, 0, 0), point(3, 0, 0)});
    struct Case {
        const char* name;
        int dimension;
        double radius;
        MemBase::ArrayRef data; // null: a creator without data
        bool withCoordinates, withNeighbours;
        std::string stdoutText;
        std::vector<std::string> console;
    };
    const std::string progress = "0 / 1\nsize: 3\n";
    const std::vector<std::string> parameters = {"radius: 1", "dimension: 2"};
    // Takes the lines by value and puts the earlier ones in front, so the expected console reads
    // in printing order: radius, dimension, then the error.
    auto with = [&](std::vector<std::string> lines, std::vector<std::string> const& before) {
        lines.insert(lines.begin(), before.begin(), before.end());
        return lines;
    };
    // The expected texts show how far the work gets before it stops. An unset field prints no
    // progress, missing or foreign data stops after "0 / 1", and an empty bounding box stops after
    // the size. The parameters are printed after that, so just the wrong dimension and wrong
    // radius cases show them.
    const Case cases[] = {
        {"dimension 4", 4, 1.0, three, true, true, progress,
         with({"ERROR, wrong dimension"}, {"radius: 1", "dimension: 4"})},
        {"dimension 1", 1, 1.0, three, true, true, progress,
         with({"ERROR, wrong dimension"}, {"radius: 1", "dimension: 1"})},
        {"negative radius", 2, -1.0, three, true, true, progress,
         with({"ERROR, wrong radius"}, {"radius: -1", "dimension: 2"})},
        {"radius not a number", 2, nan, three, true, true, progress,
         with({"ERROR, wrong radius"}, {"radius: nan", "dimension: 2"})},
        {"no positions data", 2, 1.0, MemBase::ArrayRef(), true, true, "0 / 1\n", {"ERROR, no m_coordinates"}},
        {"data not points", 2, 1.0, array<float>({1.f, 2.f}), true, true, "0 / 1\n", {"ERROR, no m_coordinates"}},
        {"no points", 2, 1.0, array<point>({}), true, true, "0 / 1\nsize: 0\n", {"ERROR, no fragment_bbox found"}},
        {"only points not a number",
         2,
         1.0,
         array<point>({point(nan, nan, nan)}),
         true,
         true,
         "0 / 1\nsize: 1\n",
         {"ERROR, no fragment_bbox found"}},
        {"positions field unset", 2, 1.0, three, false, true, "", {"ERROR, no m_coordinates"}},
        {"neighbour field unset", 2, 1.0, three, true, false, "", {"ERROR, no m_neighbours"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Cloud cloud(c.radius, c.dimension);
        // A null array stands for a creator that yields nothing. It still has to be set under the
        // name "f", because the call below looks that fragment up.
        if (c.data)
            cloud.add("f", c.data);
        else
            cloud.positions->setCreator(cloud.ids->getFragmentID("f"), CreatorRef(new CreativeArrayBase));
        // Cleared after the points are in place, so the fragment itself is complete and the unset
        // field is the sole cause of the failure.
        if (!c.withCoordinates)
            cloud.counter.m_coordinates = Field::Ref();
        if (!c.withNeighbours)
            cloud.counter.m_neighbours = Field::Ref();
        ConsoleCapture console;
        testing::internal::CaptureStdout();
        // Calling apply directly tests the answer for this one fragment, without what iterate
        // would make of it.
        EXPECT_FALSE(cloud.counter.apply(cloud.ids->findFragmentID("f"), cloud.positions->getCreator("f")));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);
        EXPECT_EQ(console.lines, c.console);
        // Counts could end up under a fragment or as the field's unfragmented data, so both places
        // are checked.
        EXPECT_EQ(cloud.neighbours->getNumberOfFragments(), 0u);
        EXPECT_FALSE(cloud.neighbours->getUnfragmentedCreator());
    }

    // A null creator has no positions either.
    Cloud cloud(1.0, 2);
    ConsoleCapture console;
    testing::internal::CaptureStdout();
    // Both fields are set here, so the call gets as far as its progress line. No fragment was ever
    // added, which makes the total 0.
    EXPECT_FALSE(cloud.counter.apply(FragmentIDRef(), CreatorRef()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 / 0\n");
    EXPECT_EQ(console.lines, std::vector<std::string>{"ERROR, no m_coordinates"});
}

TEST(NeighbourCounts, AnUnfragmentedFieldGetsUnfragmentedCounts)
{
    Cloud cloud(1.0, 3);
    // A null fragment ID stores the points as the field's unfragmented data. The total printed
    // below is then 0 although one array is worked on.
    cloud.positions->setPersistentData(array<point>({point(0, 0, 0), point(0, 0, 1)}), FragmentIDRef(),
                                       Kelbo::Cache::MemCache());
    ConsoleCapture console;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cloud.positions->iterate(cloud.counter));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 / 0\nsize: 2\n");
    // Read with the null ID, since counts() looks a fragment up by name and would find none here.
    const MemBase::ArrayRef data = cloud.neighbours->getData(FragmentIDRef());
    auto const* counts = data ? dynamic_cast<MemArray<1, unsigned short> const*>(data.getPtrValue()) : nullptr;
    ASSERT_TRUE(counts);
    // The two points are exactly 1 apart at radius 1, so each counts the other.
    EXPECT_EQ((*counts)[0], 1);
    EXPECT_EQ((*counts)[1], 1);
}

TEST(NeighbourCounts, ParameterBoxPrintsAndCompares)
{
    ConsoleCapture console;
    ComputeNeighboursParameterBox box;
    box.radius = 0.25;
    box.dimension = 3;
    box.print();
    EXPECT_EQ(console.lines, (std::vector<std::string>{"radius: 0.25", "dimension: 3"}));

    struct Case {
        double radius;
        int dimension;
        bool different;
    };
    // The radius is compared with a tolerance: 0.0009 away from 0.25 still passes as the same and
    // 0.0011 does not, in both directions. For the dimension a step of one already differs.
    const Case cases[] = {{0.25, 3, false},  {0.2509, 3, false}, {0.2491, 3, false},
                          {0.2511, 3, true}, {0.2489, 3, true},  {0.25, 2, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.radius);
        ComputeNeighboursParameterBox other;
        other.radius = c.radius;
        other.dimension = c.dimension;
        // Asked both ways round, so that the answer cannot depend on which box is compared with
        // which.
        EXPECT_EQ(box.different(other), c.different);
        EXPECT_EQ(other.different(box), c.different);
    }
}

} // namespace
