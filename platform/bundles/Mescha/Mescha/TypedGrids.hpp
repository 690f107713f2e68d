#pragma once
// Views of a grid through its type: regularly fragmented, with Cartesian vertices, and both as a
// fragmented uniform raster. A view holds strong references into one grid; all are null until
// assign succeeds. A failed assign leaves nothing of an earlier grid in the parts it could not
// bind: assign with a null grid clears the whole view.
#include <Lattix/Grid.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Ackra/UniformCartesianArray.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

class QTARN_API TypedGrid {
public:
    TypedGrid();
    virtual ~TypedGrid();

    Grid::Ref grid;

protected:
    // Takes over the grid when it is another object.
    void takeGrid(const Grid::Ref& g);
};

template <int N> class QTARN_API RegularlyFragmentedGrid : public virtual TypedGrid {
public:
    using Layout = MemArray<N, FragmentIDRef>;
    using LayoutRef = Kelbo::StrongPtr<Layout, Kelbo::Cacheable>;

    RegularlyFragmentedGrid();
    ~RegularlyFragmentedGrid() override;

    bool assign(const Grid::Ref& g);
    void clear();

    SkeletonRef vertices;  // skeleton (0, 2)
    SkeletonRef fragments; // skeleton (3, 2)
    RepresentationRef fragmentsOverVertices;
    LayoutRef layout; // fragment identifiers of the layout of fragments
};

class QTARN_API GridWithCartesianVertices : public virtual TypedGrid {
public:
    GridWithCartesianVertices();
    ~GridWithCartesianVertices() override;

    bool assign(const Grid::Ref& g);
    void clear();

    SkeletonRef vertexSkeleton;
    RepresentationRef cartesianVertices;
    Field::Ref cartesianPositions;
};

template <int N> class QTARN_API RegularlyFragmentedGridWithCartesianVertices : public RegularlyFragmentedGrid<N>,
                                                                                public GridWithCartesianVertices,
                                                                                public virtual TypedGrid {
public:
    RegularlyFragmentedGridWithCartesianVertices();
    ~RegularlyFragmentedGridWithCartesianVertices() override;

    bool assign(const Grid::Ref& g);

    RepresentationRef cartesianVerticesRepresentation;  // skeleton (0, 2) in the Cartesian chart
    RepresentationRef cartesianFragmentsRepresentation; // skeleton (3, 2) in the Cartesian chart
    Kelbo::StrongPtr<RegularlyFragmentedField<N>, Ownable<CreativeArrayBase>::Container> regularPositions;
};

class QTARN_API FragmentedUniformGrid3D : public RegularlyFragmentedGridWithCartesianVertices<3> {
public:
    using RasterRef = Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable>;

    explicit FragmentedUniformGrid3D(const Grid::Ref& g = Grid::Ref());
    ~FragmentedUniformGrid3D() override;

    bool assign(const Grid::Ref& g);

    RasterRef vertexRaster;   // the whole raster of vertices
    RasterRef fragmentRaster; // the corners of the fragments

    // Makes a grid of a raster cut into fragments: nodes x nodes per fragment, fragments x
    // fragments of them, node (i, j, k) of fragment (a, b, c) at origin + ((a nodes + i) dx, ...).
    // Vertices are skeleton (0, 2) with the raster's positions per fragment and whole; fragments
    // are skeleton (3, 2) with their layout over the vertices and their corners in the chart.
    // Null when no module stores points or fragment references.
    static Grid::Ref make(const std::string& name, const Eagle::PhysicalSpace::point& origin,
                          const Eagle::PhysicalSpace::vector& spacing, const uint64_t (&fragments)[3],
                          const uint64_t (&nodesPerFragment)[3]);
    // The name of fragment (a, b, c).
    static std::string fragmentName(uint64_t a, uint64_t b, uint64_t c);
};

extern template class RegularlyFragmentedGrid<3>;
extern template class RegularlyFragmentedGridWithCartesianVertices<3>;

} // namespace Fiber
