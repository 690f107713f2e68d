// Arrays of vectors, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Eagle::PhysicalSpace::vector)
FIBER_MEMARRAY_FUNCTIONS(template, Eagle::PhysicalSpace::vector)
