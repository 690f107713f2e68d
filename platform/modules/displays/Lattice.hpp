#pragma once
// A terrain model's points stand on the nodes of a square lattice whose spacing is their fragment's
// "CellSize": the surface through them is two triangles for every lattice square whose four corners
// are points, and one for a square with three (at the edge of missing data).
#include <Eagle/PhysicalSpace.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuonTarnModules {

// Where a fragment's points begin in the list of all points, and its lattice spacing (0: none).
struct FragmentSpacing {
    std::size_t first;
    double cellSize;
};

// Three indices into points a triangle. Fragments of one cell size share one lattice, anchored at
// the first of their points, so neighbouring tiles of one terrain join up. A point further than a
// quarter of the spacing from a lattice node, points of fragments without a positive spacing and a
// second point on a node take part in no triangle. Runs in O(n log n) time and O(n) memory.
std::vector<std::uint32_t> latticeTriangles(const std::vector<Eagle::PhysicalSpace::point>& points,
                                            const std::vector<FragmentSpacing>& fragments);

} // namespace QuonTarnModules
