#pragma once
// Cells of a grid as lists of vertex indices: an edge holds two, a triangle three.
#include <Hoxel/PhysicalSpace.hpp>
#include <Kelbo/ChunkParent.hpp>

#include <string>

namespace Fiber {

// Names of the vertex indices of a cell: "i" for the first, "j" for every later one.
struct IJ_CellNamingConvention {
    static constexpr char const* IJ[2] = {"i", "j"};
    static std::string ComponentName(int k) { return std::string(IJ[k > 0 ? 1 : 0]); }
};

// N vertex indices of type Index of a cell of dimension D. Made without arguments, the indices are
// unset: the maker of a cell list writes every cell.
template <int D, int N, class Index> struct Cell : Eagle::FixedArray<Index, N> {
    static constexpr int dims = D;

    Cell() {}
};

template <int D, class Index, class Naming> struct SimplexCell : Cell<D, D + 1, Index> {
    using naming_convention = Naming;

    SimplexCell() {}
};

using EdgeCell = SimplexCell<1, unsigned int, IJ_CellNamingConvention>;
using TriangleCell = SimplexCell<2, unsigned int, IJ_CellNamingConvention>;

static_assert(sizeof(EdgeCell) == 8, "an edge is two 32-bit indices");
static_assert(sizeof(TriangleCell) == 12, "a triangle is three 32-bit indices");

} // namespace Fiber

namespace Kelbo {

template <int D, class Index, class Naming> struct ChunkParent<Fiber::SimplexCell<D, Index, Naming>> {
    using type = Fiber::Cell<D, D + 1, Index>;
};
template <int D, int N, class Index> struct ChunkParent<Fiber::Cell<D, N, Index>> {
    using type = Eagle::FixedArray<Index, N>;
};

} // namespace Kelbo
