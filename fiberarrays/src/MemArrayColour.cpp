// Arrays of 8-bit colours, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Eagle::rgb8_t)
FIBER_MEMARRAY_FUNCTIONS(template, Eagle::rgb8_t)
