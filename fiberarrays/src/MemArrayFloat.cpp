// Arrays of float, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, float)
FIBER_MEMARRAY_FUNCTIONS(template, float)
