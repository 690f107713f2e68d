// Arrays of unsigned long long, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, unsigned long long)
FIBER_MEMARRAY_FUNCTIONS(template, unsigned long long)
