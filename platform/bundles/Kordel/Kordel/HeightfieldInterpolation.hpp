#pragma once
// Heights of a raster written into the positions of another grid.
#include <Ackra/Field.hpp>
#include <Lattix/Grid.hpp>
#include <Mescha/TypedGrids.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

// Sets the z of every Cartesian position of target (each fragment, and unfragmented positions) to
// the height of the raster at its x and y, and touches the changed fragments so that saving writes
// them. The raster is the view's vertex raster (its lowest layer); heights holds one double or
// float per node, fragment by fragment like the raster's positions (or unfragmented, for the
// whole raster). Method 2 interpolates bilinearly between the four nodes around a point; a point
// on a node or an edge takes only the nodes with a weight. A point outside the raster, or next to
// a node without a height or whose height is not a number, keeps its z.
//
// False, with nothing changed, for another method, a view without a raster, a null height field or
// a target without positions. Fragments whose height data do not match their raster are left out.
QTARN_API bool InterpolateUniformHeightfieldOnGrid(const Grid::Ref& target, const FragmentedUniformGrid3D& raster,
                                                   const Field::Ref& heights, int method);

} // namespace Fiber
