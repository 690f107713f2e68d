// Arrays of bivectors, ranks 1 to 4: the terrain model's normals.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Eagle::PhysicalSpace::bivector)
FIBER_MEMARRAY_FUNCTIONS(template, Eagle::PhysicalSpace::bivector)
