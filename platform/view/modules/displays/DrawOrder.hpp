#pragma once
// The order in which a display hands its dots to the GPU. Mesa's software renderer sorts every
// point into the tiles of the screen it covers; points that follow one another in the buffer and
// fall into the same tiles cost it about half as much as points in random order, as a point cloud
// comes from its scanner or converter. A frame shows the same in any order, but for which of two
// dots at exactly the same depth of a pixel shows.
#include <Hoxel/PhysicalSpace.hpp>

#include <vector>

namespace QuonTarnModules {

// Reorders the points cell by cell of a grid of `cells` x `cells` (at most 16 x 16) over their box
// seen from above, rows of cells from the south, in place, in linear time. Points must be finite.
void orderByCells(std::vector<Eagle::PhysicalSpace::point>& points, int cells = 16);

} // namespace QuonTarnModules
