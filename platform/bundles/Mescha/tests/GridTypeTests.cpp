// Typed views of grids, fragmented uniform rasters, line sets and triangular surfaces, in memory
// and through bundle files.
#include "TestArrays.hpp"

#include <fiberarrays/ArrayRef.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Mescha/CellGrids.hpp>
#include <Mescha/TypedGrids.hpp>

#include <gtest/gtest.h>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

namespace {

// Registers the array types before each test, because make returns null when no registered array
// can hold fragment references.
class GridTypes : public ::testing::Test {
protected:
    void SetUp() override { registerAll(); }

    static Grid::Ref raster()
    {
        // The counts differ between the axes, so swapped axes would show in the extents. The
        // spacings are powers of two, so the expected coordinates are exact in double and can be
        // compared with EXPECT_EQ.
        const uint64_t fragments[3] = {3, 2, 1};
        const uint64_t nodes[3] = {4, 5, 1};
        return FragmentedUniformGrid3D::make("DGM", point(1000, 2000, 0), vector(0.5, 0.25, 1), fragments, nodes);
    }

    // Saves the grid in a bundle at time 0 and loads it into a new one. ASSERT macros need a
    // function returning void, so this one uses EXPECT and returns a null grid on failure, which
    // the caller has to assert on.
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

// Checks a view of the grid from raster(), whether built in memory or loaded. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void expectRasterView(const FragmentedUniformGrid3D& view)
{
    ASSERT_TRUE(view.vertexRaster);
    EXPECT_EQ(view.vertexRaster->extent(0), 12u);
    EXPECT_EQ(view.vertexRaster->extent(1), 10u);
    EXPECT_EQ(view.vertexRaster->getOrigin()[0], 1000.0);
    ASSERT_TRUE(view.fragmentRaster);
    // Corners of neighbouring fragments are 4 nodes * 0.5 apart.
    EXPECT_EQ(view.fragmentRaster->getDelta()[0], 2.0);
    ASSERT_TRUE(view.regularPositions && view.cartesianVerticesRepresentation && view.cartesianFragmentsRepresentation);
    ASSERT_TRUE(view.layout);
    EXPECT_EQ(view.layout->Size()[0], 3u);
    EXPECT_EQ(view.layout->Size()[1], 2u);
    // The layout names each fragment; its raster starts where the fragment does.
    const FragmentIDRef id = (*view.layout)[MultiIndex<3>(2, 1, 0)];
    ASSERT_TRUE(id);
    EXPECT_EQ(id->name(), "2,1,0");
    // Pointers are compared, not names: the layout has to hold the very identifier of the grid's
    // collection, so a second one of equal name would fail here.
    EXPECT_EQ(id.getPtrValue(),
              view.grid->getFragmentIDCollection()->findFragmentID(std::string("2,1,0")).getPtrValue());
    Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable> part(view.regularPositions->getData(id));
    ASSERT_TRUE(part);
    // Fragment (2, 1, 0) starts at 1000 + 2 * 4 * 0.5 = 1004 and 2000 + 1 * 5 * 0.25 = 2001.25.
    // Its extent is that of one fragment, 4, not the 12 of the whole raster.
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
    // The box ends at the last of the 12 nodes, 1000 + 11 * 0.5 = 1005.5, not a full spacing
    // further at 1006.
    EXPECT_EQ(box->upper()[0], 1005.5);
}

// What the helpers answer for what is missing: null or false, never a dangling reference.
TEST_F(GridTypes, MissingPartsGiveNullOrFalse)
{
    // The checks are plain function pointers, so their lambdas can capture nothing and each case
    // builds its own grid. A failed ASSERT returns from its lambda only, and the remaining cases
    // still run.
    struct Case {
        const char* what;
        void (*check)();
    };
    const Case cases[] = {
        {"a representation without Positions gives the shared null field",
         [] {
             Grid::Ref g(new Grid("g"));
             const RepresentationRef r = g->makeCartesianRepresentation(3, "");
             const Field::Ref intensity((*r)["Intensity"]);
             EXPECT_FALSE(r->Positions());
             // Comparing addresses shows that the missing field is one shared object. Callers such
             // as the assign methods bind the result of Positions() to a reference, which must
             // outlive the call.
             EXPECT_EQ(&r->Positions(), &Field::NullPtrField());
         }},
        {"a field without array properties has the element type void",
         [] {
             Grid::Ref g(new Grid("g"));
             const Field::Ref f((*g->makeCartesianRepresentation(3, ""))["Empty"]);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->getElementType(), typeid(void));
         }},
        {"a bundle without a slice at the time gives a null grid",
         [] {
             BundlePtr b(new Bundle);
             (*b)[0.0]->newGrid("g");
             // This identifier is a separate object from the grid's own, so the hit below comes
             // from its content. A wrong time and a wrong name are then tried one at a time.
             const GridIDRef id(new GridID("g"));
             EXPECT_TRUE((*b)(0.0, id));
             EXPECT_FALSE((*b)(1.0, id));
             EXPECT_FALSE((*b)(0.0, GridIDRef(new GridID("other"))));
         }},
        {"assigning a null grid clears every part of the view and answers false",
         [] {
             FragmentedUniformGrid3D view(raster());
             // The view must be bound first, or the null checks below would hold without any
             // clearing.
             ASSERT_TRUE(view.vertexRaster && view.layout);
             // The Cartesian half fails first on a null grid, so the fragmented half is never
             // assigned; its references are emptied by the explicit clear() in that failure
             // branch.
             EXPECT_FALSE(view.assign(Grid::Ref()));
             EXPECT_FALSE(view.vertices || view.fragments || view.fragmentsOverVertices || view.layout);
             EXPECT_FALSE(view.vertexSkeleton || view.cartesianVertices || view.cartesianPositions);
             EXPECT_FALSE(view.cartesianVerticesRepresentation || view.cartesianFragmentsRepresentation);
             EXPECT_FALSE(view.regularPositions || view.vertexRaster || view.fragmentRaster);
         }},
        {"fragments without a layout field are regularly fragmented, with no layout",
         [] {
             // The representation over the vertices is made but gets no Positions field, which is
             // the one part RegularlyFragmentedGrid::assign tolerates missing.
             Grid::Ref bare(new Grid("bare"));
             const SkeletonRef v = bare->makeSkeleton(SkeletonID(0, 2));
             bare->makeSkeleton(SkeletonID(3, 2))->makeRepresentation(*v);
             RegularlyFragmentedGrid<3> regular;
             EXPECT_TRUE(regular.assign(bare));
             EXPECT_TRUE(regular.fragmentsOverVertices);
             EXPECT_FALSE(regular.layout);
         }},
        {"Cartesian vertices whose positions are not regularly fragmented",
         [] {
             Grid::Ref cloud(new Grid("cloud"));
             // The lookup is used for its side effect: it adds a Positions field without data,
             // which is enough for the Cartesian view to bind.
             Field::Ref((*cloud->makeCartesianRepresentation(3, ""))[FIBER_POSITIONS]);
             GridWithCartesianVertices vertices;
             EXPECT_TRUE(vertices.assign(cloud));
             RegularlyFragmentedGridWithCartesianVertices<3> both;
             // The grid has Cartesian vertices but no fragment skeleton, so the first half
             // succeeds and the second fails.
             EXPECT_FALSE(both.assign(cloud));
             EXPECT_TRUE(both.cartesianPositions); // its Cartesian part is bound
             EXPECT_FALSE(both.regularPositions);
         }},
        {"a field lookup by name finds an existing field and adds an empty one otherwise",
         [] {
             Grid::Ref g(new Grid("g"));
             const RepresentationRef r = g->makeCartesianRepresentation(3, "");
             const Field::Ref positions((*r)[FIBER_POSITIONS]);
             positions->setPersistentData(MemBase::ArrayRef(makePoints({point(1, 2, 3)})), FragmentIDRef(),
                                          Kelbo::Cache::MemCache());
             EXPECT_EQ(Field::Ref((*r)[FIBER_POSITIONS]).getPtrValue(), positions.getPtrValue());
             EXPECT_EQ(r->getNumberOfFields(), 1u);
             // Looking up a new name with [] changes the representation: its field count goes from
             // 1 to 2, and the new field has no fragments and no creator.
             const Field::Ref added((*r)["Classification"]);
             ASSERT_TRUE(added);
             EXPECT_EQ(r->getNumberOfFields(), 2u);
             EXPECT_EQ(r->findField("Classification").getPtrValue(), added.getPtrValue());
             EXPECT_EQ(added->getNumberOfFragments(), 0u);
             EXPECT_FALSE(added->getUnfragmentedCreator());
         }},
        {"an array handle of size 0 holds an empty array and an empty element vector",
         [] {
             const ArrayRef<MultiIndex<3>, 1> none(MultiIndex<1>(0));
             ASSERT_TRUE(none.getArray());
             EXPECT_EQ(none.size(), 0u);
             EXPECT_EQ(none.getArray()->nElements(), 0u);
             EXPECT_TRUE(none.elements().empty());
         }},
    };
    for (const Case& c : cases) {
        // The trace puts the case's description into its failure messages, since all cases run
        // from the same call below.
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// A handle's element vector and view show the elements of the one array it keeps alive.
TEST_F(GridTypes, ArrayHandlesWriteThroughTheirVectorAndView)
{
    ArrayRef<FragmentIDRef, 1> ids(MultiIndex<1>(3));
    ArrayRef<MultiIndex<3>, 1> cells(MultiIndex<1>(3));
    ASSERT_EQ(ids.elements().size(), 3u);
    EXPECT_FALSE(ids[2]); // value-initialised: null references, zero indices
    EXPECT_EQ(cells[1], MultiIndex<3>(0, 0, 0));

    const Grid::Ref grid = raster();
    // Each write goes in by one route and is read back by the other: ids through the vector and
    // then the view, cells through the view and then the vector. A private copy behind either
    // would show.
    ids.elements()[1] = grid->getFragmentIDCollection()->getFragmentID(std::string("1,0,0"));
    cells.view()[MultiIndex<1>(2)] = MultiIndex<3>(3, 4, 0);
    EXPECT_EQ(ids.view()[MultiIndex<1>(1)]->name(), "1,0,0");
    EXPECT_EQ(cells.elements()[2], MultiIndex<3>(3, 4, 0));

    // A copy shares the array; the last handle keeps it.
    const auto array = [&] {
        // The copy still refers to the three-element array when cells is pointed at a new one of
        // size 1, so index 2 remains valid in the returned handle.
        ArrayRef<MultiIndex<3>, 1> copy = cells;
        cells = ArrayRef<MultiIndex<3>, 1>(MultiIndex<1>(1));
        return copy;
    }();
    EXPECT_EQ(array[2], MultiIndex<3>(3, 4, 0));
    EXPECT_EQ(array.getArray()->first(), MultiIndex<3>(0, 0, 0));
    EXPECT_EQ(cells.size(), 1u);
}

TEST_F(GridTypes, LineSetsAndTriangularSurfacesComeBackFromAFile)
{
    TempDir dir;
    BundlePtr b(new Bundle);
    SliceRef slice = (*b)[0.0];
    // Only the last point has a height other than 0, so reading back 2.0 at index 3 shows that
    // order and coordinates survived.
    auto positions = makePoints({point(0, 0, 0), point(1, 0, 0), point(1, 1, 0), point(0, 1, 2)});
    // One polyline is one element of the array. Its five indices over four points repeat 0 at the
    // end, which closes the line.
    auto lines = makeArray<1, IndexList>(MultiIndex<1>(1));
    (*lines)[MultiIndex<1>(0)] = {0, 1, 2, 3, 0};
    // The LineSet is a temporary: its constructor writes into the grid, and the slice keeps that
    // grid after the object is gone. The null last argument means no vectors are written.
    LineSet(slice->newGrid("myLines"), MemBase::ArrayRef(positions), MemBase::ArrayRef(lines), MemBase::ArrayRef());
    auto triangles = makeArray<1, TriangleCell>(MultiIndex<1>(2));
    TriangleCell t0, t1;
    t0[0] = 0, t0[1] = 1, t0[2] = 2, t1[0] = 0, t1[1] = 2, t1[2] = 3;
    (*triangles)[MultiIndex<1>(0)] = t0;
    (*triangles)[MultiIndex<1>(1)] = t1;
    // Normals belong to the vertices, so there are four of them for two triangles.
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
    Kelbo::StrongPtr<MemArray<1, IndexList>, Kelbo::Cacheable> l(LineSet::getLines(lineGrid)->getData(FragmentIDRef()));
    ASSERT_TRUE(l);
    EXPECT_EQ((*l)[MultiIndex<1>(0)], (IndexList{0, 1, 2, 3, 0}));
    Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> p(lineGrid->CartesianPositions()->getData(FragmentIDRef()));
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[MultiIndex<1>(3)][2], 2.0);

    Grid::Ref surface = back->findMostRecentGrid(0, "surface");
    Kelbo::StrongPtr<MemArray<1, TriangleCell>, Kelbo::Cacheable> t(
        TriangularSurface::getTriangles(surface)->getData(FragmentIDRef()));
    ASSERT_TRUE(t);
    // The last index of the second triangle is the only one that refers to point 3.
    EXPECT_EQ((*t)[MultiIndex<1>(1)][2], 3u);
    // The normals are looked up in the Cartesian representation of the vertices, where the
    // constructor put them, not beside the triangles.
    const Field::Ref& n = surface->getCartesianRepresentation("")->findField(TriangularSurface::NormalVectorFieldName);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->getElementType(), typeid(vector));
}

} // namespace
