#pragma once
// What the displays draw of a grid: its vertices' positions (every fragment, in order) and, for a
// surface, its triangles as indices into those positions. A grid they cannot use answers a problem
// in words and no data; reading never throws, whatever the bundle holds.
#include "Lattice.hpp"

#include <Hoxel/PhysicalSpace.hpp>
#include <Garbix/GridSelector.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace QuonTarnModules {

struct GridPoints {
    std::vector<Eagle::PhysicalSpace::point> points; // finite ones only
    std::vector<FragmentSpacing> spacing;            // per fragment, its "CellSize" (0: none)
    std::string problem;                             // empty when the grid is usable
};

struct GridSurface {
    std::vector<Eagle::PhysicalSpace::point> points;
    std::vector<std::uint32_t> triangles; // three indices into points each, of finite points only
    std::string problem;
};

// The grid's points in the slice at or before the time. Points that are not finite are left out.
GridPoints readPoints(const Fiber::GridSelector& grid, double time);

// The grid's surface; triangles that name a point the fragment lacks, or a point that is not
// finite, are left out and told as the problem (the others are drawn).
GridSurface readSurface(const Fiber::GridSelector& grid, double time);

} // namespace QuonTarnModules
