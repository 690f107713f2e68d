// Arrays of double, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, double)
FIBER_MEMARRAY_FUNCTIONS(template, double)
