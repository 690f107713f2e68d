// Arrays of triangle cells: the building models' surfaces.
#include <Fiber/MemArrayImpl.hpp>
#include <Fiber/SimplexCell.hpp>

FIBER_MEMARRAY_CLASSES(template class, Fiber::TriangleCell)
