// Arrays of triangle cells: the building models' surfaces.
#include <fiberarrays/MemArrayImpl.hpp>
#include <fiberarrays/SimplexCell.hpp>

FIBER_MEMARRAY_CLASSES(template class, Fiber::TriangleCell)
