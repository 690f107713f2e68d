/*
 * Binds the parts of a grid to typed references, and builds grids of the shape those views expect.
 * An assign drops its old references, then looks up skeletons, representations and fields one
 * after another and stops at the first required part that is missing, so after a false result the
 * parts found before it can stay bound. The combined view binds its Cartesian half first and its
 * fragmented half second, both over one shared TypedGrid base, and the raster view adds typed
 * arrays on top. Building goes the other way: make writes the same skeletons and fields that the
 * raster view later reads.
 */
#include <Ackra/MemBaseAllocator.hpp>
#include <Mescha/TypedGrids.hpp>

namespace Fiber {

TypedGrid::TypedGrid() = default;
TypedGrid::~TypedGrid() = default;

void TypedGrid::takeGrid(const Grid::Ref& g)
{
    // Both halves of a combined view call this on the one grid member of their virtual base, so
    // the second call finds the same object and leaves it alone.
    if (grid.getPtrValue() != g.getPtrValue())
        grid = g;
}

// ------------------------------------------------------------------------------------------------
template <int N> RegularlyFragmentedGrid<N>::RegularlyFragmentedGrid() = default;
template <int N> RegularlyFragmentedGrid<N>::~RegularlyFragmentedGrid() = default;

template <int N> void RegularlyFragmentedGrid<N>::clear()
{
    // References go in the reverse of the order in which assign binds them.
    layout.reset();
    fragmentsOverVertices.reset();
    fragments.reset();
    vertices.reset();
}

template <int N> bool RegularlyFragmentedGrid<N>::assign(const Grid::Ref& g)
{
    clear();
    if (!g)
        return false;
    this->takeGrid(g);
    vertices = g->getSkeleton(SkeletonID(0, 2));
    if (!vertices)
        return false;
    fragments = g->getSkeleton(SkeletonID(3, 2));
    if (!fragments)
        return false;
    // The layout is looked up over the skeleton that findVertices returns, not through the
    // vertices member, so the fragments' representation must have been made over that very
    // skeleton to be found.
    const SkeletonRef vertexSkeleton = g->findVertices(-1);
    if (!vertexSkeleton)
        return false;
    fragmentsOverVertices = (*fragments)(*vertexSkeleton);
    if (!fragmentsOverVertices)
        return false;
    // The layout is optional: without a Positions field it stays null and the result is still
    // true, so code that needs fragment identifiers must test it.
    if (const Field::Ref& positions = fragmentsOverVertices->Positions())
        layout = positions->getData(FragmentIDRef());
    return true;
}

// ------------------------------------------------------------------------------------------------
GridWithCartesianVertices::GridWithCartesianVertices() = default;
GridWithCartesianVertices::~GridWithCartesianVertices() = default;

void GridWithCartesianVertices::clear()
{
    cartesianPositions.reset();
    cartesianVertices.reset();
    vertexSkeleton.reset();
}

bool GridWithCartesianVertices::assign(const Grid::Ref& g)
{
    clear();
    if (!g)
        return false;
    takeGrid(g);
    vertexSkeleton = g->findVertices(-1);
    if (!vertexSkeleton)
        return false;
    cartesianVertices = g->getCartesianRepresentation(vertexSkeleton, "");
    if (!cartesianVertices)
        return false;
    // The positions decide the result, so a false answer is possible with vertexSkeleton and
    // cartesianVertices already bound.
    cartesianPositions = g->CartesianPositions();
    return bool(cartesianPositions);
}

// ------------------------------------------------------------------------------------------------
template <int N>
RegularlyFragmentedGridWithCartesianVertices<N>::RegularlyFragmentedGridWithCartesianVertices() = default;

// Members last first, then the part with Cartesian vertices, then the regularly fragmented part.
template <int N> RegularlyFragmentedGridWithCartesianVertices<N>::~RegularlyFragmentedGridWithCartesianVertices()
{
    regularPositions.reset();
    cartesianFragmentsRepresentation.reset();
    cartesianVerticesRepresentation.reset();
}

template <int N> bool RegularlyFragmentedGridWithCartesianVertices<N>::assign(const Grid::Ref& g)
{
    // Neither base class clears these three, so they are reset before the first early return.
    regularPositions.reset();
    cartesianFragmentsRepresentation.reset();
    cartesianVerticesRepresentation.reset();
    if (!GridWithCartesianVertices::assign(g)) {
        RegularlyFragmentedGrid<N>::clear(); // nothing of an earlier grid stays
        return false;
    }
    // When this half fails, the Cartesian half stays bound although the answer is false.
    if (!RegularlyFragmentedGrid<N>::assign(g) || !this->vertices)
        return false;
    const ChartRef chart = g->findCartesianChart("");
    if (!chart)
        return false;
    cartesianVerticesRepresentation = (*this->vertices)(BaseSpaceWeakRef(chart));
    if (!cartesianVerticesRepresentation)
        return false;
    // A missing representation of the fragments is no failure; FragmentedUniformGrid3D then leaves
    // fragmentRaster null.
    if (this->fragments)
        cartesianFragmentsRepresentation = (*this->fragments)(*g->findCartesianChart(""));
    // This is the field cartesianPositions already holds, taken as the narrower regularly
    // fragmented type; a null outcome makes the whole assign answer false.
    regularPositions = this->cartesianPositions;
    return bool(regularPositions);
}

// The template bodies live in this source file and the header declares these instantiations
// extern, so another rank needs its own pair of lines here or its users will not link.
template class RegularlyFragmentedGrid<3>;
template class RegularlyFragmentedGridWithCartesianVertices<3>;

// ------------------------------------------------------------------------------------------------
FragmentedUniformGrid3D::FragmentedUniformGrid3D(const Grid::Ref& g)
{
    // The result is dropped here, so whoever constructs a view from a grid has to test
    // vertexRaster.
    assign(g);
}

FragmentedUniformGrid3D::~FragmentedUniformGrid3D() = default;

bool FragmentedUniformGrid3D::assign(const Grid::Ref& g)
{
    vertexRaster.reset();
    fragmentRaster.reset();
    if (!RegularlyFragmentedGridWithCartesianVertices<3>::assign(g))
        return false;
    // The null fragment identifier asks for the unfragmented array, which make stores beside the
    // rasters of the single fragments.
    auto rasterOf = [](const RepresentationRef& r) {
        if (!r)
            return RasterRef();
        const Field::Ref& positions = r->Positions();
        return positions ? RasterRef(positions->getData(FragmentIDRef())) : RasterRef();
    };
    vertexRaster = rasterOf(cartesianVerticesRepresentation);
    fragmentRaster = rasterOf(cartesianFragmentsRepresentation);
    return bool(vertexRaster);
}

std::string FragmentedUniformGrid3D::fragmentName(uint64_t a, uint64_t b, uint64_t c)
{
    // make uses this text both for the identifier in the layout and for the fragment's own raster,
    // which ties the two together.
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c);
}

Grid::Ref FragmentedUniformGrid3D::make(const std::string& name, const Eagle::PhysicalSpace::point& origin,
                                        const Eagle::PhysicalSpace::vector& spacing, const uint64_t (&fragments)[3],
                                        const uint64_t (&nodes)[3])
{
    using Eagle::PhysicalSpace::point;
    using Eagle::PhysicalSpace::vector;
    // With 3 x 2 x 1 fragments of 4 x 5 x 1 nodes the whole raster has 12 x 10 x 1 nodes.
    // Fragments share no nodes, so their corners lie nodes times the spacing apart: 4 * 0.5 = 2
    // along the first axis.
    const uint64_t all[3] = {fragments[0] * nodes[0], fragments[1] * nodes[1], fragments[2] * nodes[2]};
    auto whole = UniformCartesianArray::create(origin, spacing, all);
    auto corners = UniformCartesianArray::create(
        origin, vector(spacing[0] * double(nodes[0]), spacing[1] * double(nodes[1]), spacing[2] * double(nodes[2])),
        fragments);
    MemBase::ArrayRef layout =
        createRegisteredArray(typeid(FragmentIDRef), DynamicSize{fragments[0], fragments[1], fragments[2]});
    // The arrays are made before the grid, so a failure here leaves no half-filled grid behind.
    if (!whole || !corners || !layout)
        return Grid::Ref();

    Grid::Ref grid(new Grid(name));
    const ChartRef chart = grid->makeCartesianChart("");
    const SkeletonRef vertexSkeleton = grid->makeSkeleton(SkeletonID(0, 2));
    vertexSkeleton->setRegularLayoutRank(3);
    const SkeletonRef fragmentSkeleton = grid->makeSkeleton(SkeletonID(3, 2));
    const RepresentationRef vertices = vertexSkeleton->makeRepresentation(*chart);
    const Field::Ref positions((*vertices)[FIBER_POSITIONS]);
    positions->setPersistentData(MemBase::ArrayRef(whole), FragmentIDRef(), Kelbo::Cache::MemCache());

    // The identifiers are written straight through memory, so the first index must run fastest.
    // With 3 x 2 x 1 fragments, (2, 1, 0) lands in element 2 + 1 * 3 = 5.
    auto* ids = static_cast<FragmentIDRef*>(layout->getPtr());
    for (uint64_t c = 0; c < fragments[2]; ++c)
        for (uint64_t b = 0; b < fragments[1]; ++b)
            for (uint64_t a = 0; a < fragments[0]; ++a) {
                const std::string fragment = fragmentName(a, b, c);
                *ids++ = grid->getFragmentIDCollection()->getFragmentID(fragment);
                // Fragment (2, 1, 0) with 4 x 5 x 1 nodes starts at node (8, 5, 0) of the whole
                // raster.
                auto part = UniformCartesianArray::create(whole->node(a * nodes[0], b * nodes[1], c * nodes[2]),
                                                          spacing, nodes);
                positions->createCreator(MemBase::ArrayRef(part), fragment, 2, Kelbo::Cache::MemCache());
            }
    const RepresentationRef layoutRep = fragmentSkeleton->makeRepresentation(*vertexSkeleton);
    Field::Ref((*layoutRep)[FIBER_POSITIONS])->setPersistentData(layout, FragmentIDRef(), Kelbo::Cache::MemCache());
    const RepresentationRef cornerRep = fragmentSkeleton->makeRepresentation(*chart);
    Field::Ref((*cornerRep)[FIBER_POSITIONS])
        ->setPersistentData(MemBase::ArrayRef(corners), FragmentIDRef(), Kelbo::Cache::MemCache());
    return grid;
}

} // namespace Fiber
