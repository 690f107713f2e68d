#pragma once
// Grids of cells over vertices: line sets (polylines as index lists into the vertices) and
// triangular surfaces (triangles of three vertex indices). Constructing one on a grid writes it
// into the grid: the vertices' positions in the Cartesian chart, and the cells represented over
// the vertices (their field "Positions" holds the vertex indices).
#include <Lattix/Grid.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

class QTARN_API LineSet {
public:
    static const SkeletonID LinesSkeleton;    // (1, 0)
    static const char* const VectorFieldName; // the optional vectors of the vertices

    // positions: points; lines: index lists; vectors: may be null.
    LineSet(const Grid::Ref& grid, const MemBase::ArrayRef& positions, const MemBase::ArrayRef& lines,
            const MemBase::ArrayRef& vectors);
    ~LineSet();

    // The field of the lines of a grid's line set; null when it has none.
    static Field::Ref getLines(const Grid::Ref& grid);

    const Grid::Ref& getGrid() const { return grid_; }

private:
    Grid::Ref grid_;
};

class QTARN_API TriangularSurface {
public:
    static const SkeletonID TrianglesSkeleton; // (2, 0)
    static const char* const NormalVectorFieldName;

    // positions: points; triangles: triangle cells; normals: may be null.
    TriangularSurface(const Grid::Ref& grid, const MemBase::ArrayRef& positions, const MemBase::ArrayRef& triangles,
                      const MemBase::ArrayRef& normals);
    ~TriangularSurface();

    // The field of the triangles of a grid's surface; null when it has none.
    static Field::Ref getTriangles(const Grid::Ref& grid);

    const Grid::Ref& getGrid() const { return grid_; }

private:
    Grid::Ref grid_;
};

} // namespace Fiber
