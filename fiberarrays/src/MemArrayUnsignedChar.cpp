// Arrays of unsigned char, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, unsigned char)
FIBER_MEMARRAY_FUNCTIONS(template, unsigned char)
