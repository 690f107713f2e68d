// Arrays of unsigned short, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, unsigned short)
FIBER_MEMARRAY_FUNCTIONS(template, unsigned short)
