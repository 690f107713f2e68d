/*
 * Stores vertices and index-based cells in a grid and finds the cells again. Both constructors
 * hand their arrays to one helper, which puts positions and optional vertex vectors into the
 * Cartesian representation and the index lists into the representation of the cell skeleton over
 * the vertex skeleton. Both lookups follow that second path back, so writer and reader must agree
 * on the skeleton identifier and on the vertex skeleton. The data is stored unfragmented, under a
 * null fragment identifier.
 */
#include <Mescha/CellGrids.hpp>

namespace Fiber {

namespace {

// Writes vertices and cells into the grid; returns nothing, a grid that cannot take them is left as it is.
void writeCells(const Grid::Ref& grid, const SkeletonID& cells, const MemBase::ArrayRef& positions,
                const MemBase::ArrayRef& indices, const char* vectorField, const MemBase::ArrayRef& vectors)
{
    if (!grid)
        return;
    // The Cartesian representation is made before findVertices looks for the vertex skeleton,
    // which is then dereferenced as it comes, so these two calls must keep their order.
    const RepresentationRef vertices = grid->makeCartesianRepresentation(3, "");
    const SkeletonRef vertexSkeleton = grid->findVertices(-1);
    if (positions)
        Field::Ref((*vertices)[FIBER_POSITIONS])
            ->setPersistentData(positions, FragmentIDRef(), Kelbo::Cache::MemCache());
    if (vectors)
        Field::Ref((*vertices)[vectorField])->setPersistentData(vectors, FragmentIDRef(), Kelbo::Cache::MemCache());
    const RepresentationRef connectivity = grid->makeSkeleton(cells)->makeRepresentation(*vertexSkeleton);
    if (indices)
        Field::Ref((*connectivity)[FIBER_POSITIONS])
            ->setPersistentData(indices, FragmentIDRef(), Kelbo::Cache::MemCache());
}

Field::Ref cellsOf(const Grid::Ref& grid, const SkeletonID& cells)
{
    if (!grid)
        return Field::Ref();
    // The second lookup runs only when both skeletons were found, so a grid with vertices but no
    // cells of this kind yields a null field.
    const SkeletonRef vertices = grid->findVertices(-1);
    const SkeletonRef skeleton = grid->getSkeleton(cells);
    const RepresentationRef r = vertices && skeleton ? (*skeleton)(*vertices) : RepresentationRef();
    return r ? Field::Ref(r->Positions()) : Field::Ref();
}

} // namespace

const SkeletonID LineSet::LinesSkeleton(1, 0);
const char* const LineSet::VectorFieldName = "Vectors";

LineSet::LineSet(const Grid::Ref& grid, const MemBase::ArrayRef& positions, const MemBase::ArrayRef& lines,
                 const MemBase::ArrayRef& vectors)
    : grid_(grid)
{
    writeCells(grid, LinesSkeleton, positions, lines, VectorFieldName, vectors);
}

LineSet::~LineSet() = default;

Field::Ref LineSet::getLines(const Grid::Ref& grid)
{
    return cellsOf(grid, LinesSkeleton);
}

const SkeletonID TriangularSurface::TrianglesSkeleton(2, 0);
const char* const TriangularSurface::NormalVectorFieldName = "NormalVector";

TriangularSurface::TriangularSurface(const Grid::Ref& grid, const MemBase::ArrayRef& positions,
                                     const MemBase::ArrayRef& triangles, const MemBase::ArrayRef& normals)
    : grid_(grid)
{
    writeCells(grid, TrianglesSkeleton, positions, triangles, NormalVectorFieldName, normals);
}

TriangularSurface::~TriangularSurface() = default;

Field::Ref TriangularSurface::getTriangles(const Grid::Ref& grid)
{
    return cellsOf(grid, TrianglesSkeleton);
}

} // namespace Fiber
