// Heights of a raster interpolated onto the positions of a grid: bilinear between the nodes, across
// fragment borders, in float or double, from a whole raster too; points outside or next to a node
// without a height keep their z.
#include <Kordel/HeightfieldInterpolation.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Fiber;
using Eagle::PhysicalSpace::point;

namespace {

// A raster of 2 x 1 fragments of 2 x 3 nodes, spacing (2, 1) from (0, 0), heights h(x, y) in T
// per fragment, or (whole) one array for the whole raster.
template <class T> Grid::Ref raster(double (*h)(double, double), bool whole = false)
{
    const uint64_t fragments[3] = {2, 1, 1}, nodes[3] = {2, 3, 1};
    Grid::Ref grid = FragmentedUniformGrid3D::make("raster", point(0, 0, 0), Eagle::PhysicalSpace::vector(2, 1, 1),
                                                   fragments, nodes);
    const Field::Ref heights((*grid->getCartesianRepresentation(""))["Height"]);
    auto fill = [&](uint64_t ni, uint64_t i0) {
        auto* a = new MemArray<3, T>(MultiIndex<3>(ni, 3, 1), CreatorLink());
        for (uint64_t j = 0; j < 3; ++j)
            for (uint64_t i = 0; i < ni; ++i)
                (*a)[MultiIndex<3>(i, j, 0)] = T(h(2.0 * double(i0 + i), double(j)));
        return MemBase::ArrayRef(a);
    };
    if (whole)
        heights->setPersistentData(fill(4, 0), FragmentIDRef(), Kelbo::Cache::MemCache());
    else
        for (uint64_t a = 0; a < 2; ++a)
            heights->createCreator(fill(2, 2 * a), FragmentedUniformGrid3D::fragmentName(a, 0, 0), 0,
                                   Kelbo::Cache::MemCache());
    return grid;
}

Grid::Ref targets(const std::vector<point>& list)
{
    Grid::Ref grid(new Grid("targets"));
    const Field::Ref positions((*grid->makeCartesianRepresentation(3, ""))[FIBER_POSITIONS]);
    auto* a = new MemArray<1, point>(MultiIndex<1>(list.size()), CreatorLink());
    for (std::size_t i = 0; i < list.size(); ++i)
        (*a)[MultiIndex<1>(i)] = list[i];
    positions->createCreator(MemBase::ArrayRef(a), "f", 0, Kelbo::Cache::MemCache());
    return grid;
}

std::vector<double> heightsOf(const Grid::Ref& grid)
{
    const Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> a(
        grid->CartesianPositions()->getData(grid->CartesianPositions()->getFragmentIDs().at(0)));
    std::vector<double> z;
    for (uint64_t i = 0; i < a->Size()[0]; ++i)
        z.push_back((*a)[MultiIndex<1>(i)][2]);
    return z;
}

double plane(double x, double y)
{
    return 0.5 * x + 4 * y + 1;
}

TEST(HeightfieldInterpolation, BilinearAcrossFragmentsInEveryElementType)
{
    // Nodes at x = 0, 2 | 4, 6 and y = 0, 1, 2; the raster ends at (6, 2).
    const std::vector<point> list = {point(0, 0, -9), point(3, 0.5, -9),  point(6, 2, -9),   point(5, 1.25, -9),
                                     point(2, 2, -9), point(-0.5, 1, -9), point(6.5, 1, -9), point(3, 2.25, -9)};
    const std::vector<double> want = {1, 4.5, 12, 8.5, 10, -9, -9, -9};
    struct Case {
        const char* what;
        Grid::Ref grid;
    };
    const Case cases[] = {{"double fragments", raster<double>(plane)},
                          {"float fragments", raster<float>(plane)},
                          {"one double array", raster<double>(plane, true)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Grid::Ref target = targets(list);
        const FragmentedUniformGrid3D view(k.grid);
        const uint64_t before = target->CartesianPositions()->getCreator("f")->dataChanges();
        ASSERT_TRUE(InterpolateUniformHeightfieldOnGrid(
            target, view, view.grid->getCartesianRepresentation("")->findField("Height"), 2));
        EXPECT_EQ(heightsOf(target), want);
        EXPECT_GT(target->CartesianPositions()->getCreator("f")->dataChanges(), before);
    }
}

TEST(HeightfieldInterpolation, MissingHeightsAndOtherMethodsChangeNothing)
{
    // A node without a number spoils only the cells around it.
    const Grid::Ref holed = raster<double>(
        [](double x, double y) { return x == 2 && y == 1 ? std::numeric_limits<double>::quiet_NaN() : 7.0; });
    const FragmentedUniformGrid3D view(holed);
    const Field::Ref heights = holed->getCartesianRepresentation("")->findField("Height");
    Grid::Ref target = targets({point(1, 0.5, -9), point(2, 1, -9), point(5, 0.5, -9), point(4, 2, -9)});
    ASSERT_TRUE(InterpolateUniformHeightfieldOnGrid(target, view, heights, 2));
    EXPECT_EQ(heightsOf(target), (std::vector<double>{-9, -9, 7, 7}));

    target = targets({point(1, 0.5, -9)});
    EXPECT_FALSE(InterpolateUniformHeightfieldOnGrid(target, view, heights, 1));
    EXPECT_FALSE(InterpolateUniformHeightfieldOnGrid(target, view, Field::Ref(), 2));
    EXPECT_FALSE(InterpolateUniformHeightfieldOnGrid(target, FragmentedUniformGrid3D(), heights, 2));
    EXPECT_FALSE(InterpolateUniformHeightfieldOnGrid(Grid::Ref(new Grid("bare")), view, heights, 2));
    // Heights that are not numbers per node: the positions themselves.
    EXPECT_TRUE(InterpolateUniformHeightfieldOnGrid(target, view, holed->CartesianPositions(), 2));
    EXPECT_EQ(heightsOf(target), std::vector<double>{-9});
}

} // namespace
