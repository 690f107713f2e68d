// Arrays of unsigned int, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, unsigned int)
FIBER_MEMARRAY_FUNCTIONS(template, unsigned int)
