// Typed views of grids, fragmented uniform rasters, line sets and triangular surfaces, in memory
// and through bundle files.
#include "TestArrays.hpp"

#include <Fiber/BoundingBoxes.hpp>
#include <Fiber/CellGrids.hpp>
#include <Fiber/TypedGrids.hpp>

#include <gtest/gtest.h>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

namespace {

class GridTypes : public ::testing::Test {
protected:
    void SetUp() override { registerAll(); }

    // Three by two fragments of 4 by 5 nodes each. Neighbouring fragments share no nodes, so a
    // fragment spans 4 * 0.5 = 2.0 in x and 5 * 0.25 = 1.25 in y; the numbers expected below
    // follow from this.
    static Grid::Ref raster()
    {
        const uint64_t fragments[3] = {3, 2, 1};
        const uint64_t nodes[3] = {4, 5, 1};
        return FragmentedUniformGrid3D::make("DGM", point(1000, 2000, 0), vector(0.5, 0.25, 1), fragments, nodes);
    }

    // Stores the grid in the slice at time 0 of a new bundle, saves and loads the file, and finds
    // the grid again by its name. Failures are EXPECTs because ASSERT cannot be used in a function
    // that returns a value; a missing bundle or slice gives a null reference, which the caller has
    // to check.
    static Grid::Ref reloaded(const Grid::Ref& grid, const TempDir& dir)
    {
        BundlePtr b(new Bundle);
        (*b)[0.0]->setGrid(grid->name(), grid);
        EXPECT_TRUE(b->save(dir.file("grid.f5"))) << b->getLastError();
        bool ok = false;
        BundlePtr back = Bundle::load(ok, dir.file("grid.f5"), BundlePtr(), ProgressRef(), true);
        EXPECT_TRUE(ok);
        double t = 0;
        SliceRef s = back ? (*back)(t) : SliceRef();
        return s ? (*s)(grid->name()) : Grid::Ref();
    }
};

// Holds only for the grid of raster(), in memory or reloaded. A failing ASSERT leaves this helper
// alone; the calling test goes on.
void expectRasterView(const FragmentedUniformGrid3D& view)
{
    ASSERT_TRUE(view.vertexRaster);
    // 3 fragments of 4 nodes make 12 in x, 2 fragments of 5 nodes make 10 in y.
    EXPECT_EQ(view.vertexRaster->extent(0), 12u);
    EXPECT_EQ(view.vertexRaster->extent(1), 10u);
    EXPECT_EQ(view.vertexRaster->getOrigin()[0], 1000.0);
    ASSERT_TRUE(view.fragmentRaster);
    // One step of the fragment raster is a whole fragment: 4 nodes * 0.5 = 2.0.
    EXPECT_EQ(view.fragmentRaster->getDelta()[0], 2.0);
    ASSERT_TRUE(view.regularPositions && view.cartesianVerticesRepresentation && view.cartesianFragmentsRepresentation);
    ASSERT_TRUE(view.layout);
    EXPECT_EQ(view.layout->Size()[0], 3u);
    EXPECT_EQ(view.layout->Size()[1], 2u);
    // The layout names each fragment; its raster starts where the fragment does.
    const FragmentIDRef id = (*view.layout)[MultiIndex<3>(2, 1, 0)];
    ASSERT_TRUE(id);
    EXPECT_EQ(id->name(), "2,1,0");
    // Compared by pointer: the layout must hold the very ID object that the grid's collection
    // finds by name, not an equal one.
    EXPECT_EQ(id.getPtrValue(), view.grid->getFragmentIDCollection()->findFragmentID(std::string("2,1,0")).getPtrValue());
    Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable> part(view.regularPositions->getData(id));
    ASSERT_TRUE(part);
    // Fragment (2,1,0) starts at 1000 + 2 * 2.0 = 1004 in x and 2000 + 1 * 1.25 = 2001.25 in y.
    EXPECT_EQ(part->getOrigin()[0], 1004.0);
    EXPECT_EQ(part->getOrigin()[1], 2001.25);
    EXPECT_EQ(part->extent(0), 4u);
}

TEST_F(GridTypes, FragmentedUniformRasterViewInMemoryAndThroughAFile)
{
    TempDir dir;
    const Grid::Ref grid = raster();
    ASSERT_TRUE(grid);
    expectRasterView(FragmentedUniformGrid3D(grid));
    const Grid::Ref back = reloaded(grid, dir);
    ASSERT_TRUE(back);
    expectRasterView(FragmentedUniformGrid3D(back));
    BoundingBoxRef box = getBoundingBox(back->CartesianPositions());
    ASSERT_TRUE(box);
    // The last of the 12 nodes is 11 steps from the origin: 1000 + 11 * 0.5 = 1005.5.
    EXPECT_EQ(box->upper()[0], 1005.5);
}

TEST_F(GridTypes, AssigningNothingOrAnotherKindOfGridClearsTheView)
{
    FragmentedUniformGrid3D view(raster());
    ASSERT_TRUE(view.vertexRaster);
    // The view was bound to a raster just before, so the checks below show that a failed assign()
    // also drops the old bindings.
    EXPECT_FALSE(view.assign(Grid::Ref()));
    EXPECT_FALSE(view.vertices || view.fragments || view.fragmentsOverVertices || view.layout);
    EXPECT_FALSE(view.vertexSkeleton || view.cartesianVertices || view.cartesianPositions);
    EXPECT_FALSE(view.cartesianVerticesRepresentation || view.regularPositions || view.vertexRaster || view.fragmentRaster);

    // A point cloud: Cartesian vertices, but no regular fragments.
    Grid::Ref cloud(new Grid("cloud"));
    // Indexing is done for its effect, which is to put a positions field into the representation;
    // the temporary reference is dropped at once.
    Field::Ref((*cloud->makeCartesianRepresentation(3, ""))[FIBER_POSITIONS]);
    GridWithCartesianVertices vertices;
    EXPECT_TRUE(vertices.assign(cloud));
    RegularlyFragmentedGridWithCartesianVertices<3> both;
    // The answer is false although half of the view matches, so after a failed assign() some
    // members can still be set.
    EXPECT_FALSE(both.assign(cloud));
    EXPECT_TRUE(both.cartesianPositions); // its Cartesian part is bound
    EXPECT_FALSE(both.regularPositions);

    // Fragments without a layout field are still regularly fragmented, with no layout.
    Grid::Ref bare(new Grid("bare"));
    const SkeletonRef v = bare->makeSkeleton(SkeletonID(0, 2));
    bare->makeSkeleton(SkeletonID(3, 2))->makeRepresentation(*v);
    RegularlyFragmentedGrid<3> regular;
    EXPECT_TRUE(regular.assign(bare));
    EXPECT_FALSE(regular.layout);
}

TEST_F(GridTypes, LineSetsAndTriangularSurfacesComeBackFromAFile)
{
    TempDir dir;
    BundlePtr b(new Bundle);
    SliceRef slice = (*b)[0.0];
    auto positions = makePoints({point(0, 0, 0), point(1, 0, 0), point(1, 1, 0), point(0, 1, 2)});
    // One closed line: five indices over four points, the last leading back to point 0.
    auto lines = makeArray<1, IndexList>(MultiIndex<1>(1));
    (*lines)[MultiIndex<1>(0)] = {0, 1, 2, 3, 0};
    // The view object is a temporary. Constructing it fills the new grid, which stays reachable
    // through the slice.
    LineSet(slice->newGrid("myLines"), MemBase::ArrayRef(positions), MemBase::ArrayRef(lines), MemBase::ArrayRef());
    auto triangles = makeArray<1, TriangleCell>(MultiIndex<1>(2));
    TriangleCell t0, t1;
    // The triangles (0,1,2) and (0,2,3) share the edge from 0 to 2, so the four points of the line
    // serve here as well.
    t0[0] = 0, t0[1] = 1, t0[2] = 2, t1[0] = 0, t1[1] = 2, t1[2] = 3;
    (*triangles)[MultiIndex<1>(0)] = t0;
    (*triangles)[MultiIndex<1>(1)] = t1;
    auto normals = makeArray<1, vector>(MultiIndex<1>(4));
    for (uint64_t i = 0; i < 4; ++i)
        (*normals)[MultiIndex<1>(i)] = vector(0, 0, 1);
    TriangularSurface(slice->newGrid("surface"), MemBase::ArrayRef(positions), MemBase::ArrayRef(triangles),
                      MemBase::ArrayRef(normals));
    ASSERT_TRUE(b->save(dir.file("cells.f5"))) << b->getLastError();

    bool ok = false;
    BundlePtr back = Bundle::load(ok, dir.file("cells.f5"), BundlePtr(), ProgressRef(), true);
    ASSERT_TRUE(ok);
    Grid::Ref lineGrid = back->findMostRecentGrid(0, "myLines");
    // These grids have no fragments, so the data is asked for with a null fragment reference. The
    // typed pointer is null if the array came back with another element type, hence the check
    // before it is used.
    Kelbo::StrongPtr<MemArray<1, IndexList>, Kelbo::Cacheable> l(LineSet::getLines(lineGrid)->getData(FragmentIDRef()));
    ASSERT_TRUE(l);
    EXPECT_EQ((*l)[MultiIndex<1>(0)], (IndexList{0, 1, 2, 3, 0}));
    Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> p(lineGrid->CartesianPositions()->getData(FragmentIDRef()));
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[MultiIndex<1>(3)][2], 2.0);

    Grid::Ref surface = back->findMostRecentGrid(0, "surface");
    Kelbo::StrongPtr<MemArray<1, TriangleCell>, Kelbo::Cacheable> t(TriangularSurface::getTriangles(surface)->getData(FragmentIDRef()));
    ASSERT_TRUE(t);
    // The last corner of t1, the second triangle.
    EXPECT_EQ((*t)[MultiIndex<1>(1)][2], 3u);
    const Field::Ref& n = surface->getCartesianRepresentation("")->findField(TriangularSurface::NormalVectorFieldName);
    ASSERT_TRUE(n);
    // Checks the element type as well as the presence: the normals must return as vectors, not as
    // points or bare numbers.
    EXPECT_EQ(n->getElementType(), typeid(vector));
}

} // namespace
